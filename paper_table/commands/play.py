"""velloran play: live sessions through Velloran_Strategy on seeded wheels."""

import argparse

from paper_table.commands import session_runs as runs
from paper_table.commands.libraries import needs
from paper_table.commands.option_types import count
from paper_table.table.wheel import bias_words, parse_bias


def _bias(text):
    try:
        return parse_bias(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def add_parser(subcommands):
    parser = subcommands.add_parser("play", help="play live sessions through "
                                                 "Velloran_Strategy on seeded wheels")
    run = runs.add_session_options(parser, default_sessions=5)
    run.add_argument("--seed", type=count, default=1,
                     help="seed of the first session's wheel, 0 or more; each next session "
                          "adds 1 (default: %(default)s)")
    run.add_argument("--bias", type=_bias, default=None, metavar="N:W[,N:W...]",
                     help="a wheel that favours numbers: number N comes up W times as "
                          "often as any other, for example 17:5,32:5 (default: a fair wheel)")
    return parser


def run(args, velloran, out, err):
    needs("matplotlib", "numpy", "plotly", "scipy", "tqdm")
    setting = runs.setting_of(args)
    views = runs.views_of(setting, args)
    from paper_table.show import choice_report     # numpy, scipy: once the settings pass
    wheels = f"on seeded wheels from seed {args.seed}"
    if args.bias:
        wheels += f" biased {bias_words(args.bias)}"

    def sessions(folder):
        for i in range(args.sessions):
            seed = args.seed + i
            yield seed, runs.session_name("session", i + 1, args.sessions, seed), None

    record = runs.play_run(args, velloran, setting, views,
                           f"play-{{stamp}}-seed-{args.seed}",
                           wheels, sessions, out, err,
                           lambda record: choice_report.of_play(velloran, record))
    return runs.report(record, out, args.json)
