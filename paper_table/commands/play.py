"""velloran play: live sessions through Velloran_Strategy on seeded wheels."""

from .. import runs
from ..options import count, needs


def add_parser(subcommands):
    parser = subcommands.add_parser("play", help="play live sessions through "
                                                 "Velloran_Strategy on seeded wheels")
    runs.add_session_options(parser, default_sessions=5, out="paper-sessions")
    parser.add_argument("--seed", type=count, default=1,
                        help="seed of the first session's wheel, 0 or more; each next "
                             "session adds 1")
    return parser


def run(args, velloran, out, err):
    needs("matplotlib", "tqdm")
    settings, table_settings = runs.settings_of(args)
    runs.writable_folder(args.out)
    sessions = ((args.seed + i, f"session-{i + 1:03d}-seed-{args.seed + i}", None)
                for i in range(args.sessions))
    results = runs.play_all(args, velloran, settings, table_settings, sessions, out, err)
    return runs.report(args, velloran, settings, table_settings, results, out,
                       runs.title(settings, table_settings,
                                  f"on seeded wheels from seed {args.seed}"))
