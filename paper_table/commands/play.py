"""velloran play: live sessions through Velloran_Strategy on seeded wheels."""

from .. import runs
from ..options import count, needs


def add_parser(subcommands):
    parser = subcommands.add_parser("play", help="play live sessions through "
                                                 "Velloran_Strategy on seeded wheels")
    run = runs.add_session_options(parser, default_sessions=5)
    run.add_argument("--seed", type=count, default=1,
                     help="seed of the first session's wheel, 0 or more; each next session "
                          "adds 1 (default: %(default)s)")
    return parser


def run(args, velloran, out, err):
    needs("matplotlib", "plotly", "tqdm")
    settings, table_settings = runs.settings_of(args)

    def sessions(folder):
        for i in range(args.sessions):
            seed = args.seed + i
            yield seed, runs.session_name("session", i + 1, args.sessions, seed), None

    record = runs.play_run(args, velloran, settings, table_settings,
                           f"play-{{stamp}}-seed-{args.seed}",
                           f"on seeded wheels from seed {args.seed}", sessions, out, err)
    return runs.report(record, out)
