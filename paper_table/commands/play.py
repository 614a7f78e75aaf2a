"""velloran play: live sessions through Velloran_Strategy on seeded wheels."""

import argparse
import dataclasses

from .. import choice_report, runs
from ..options import count, needs
from ..wheel import parse_bias, show_bias


def _bias(text):
    try:
        return parse_bias(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def add_parser(subcommands):
    parser = subcommands.add_parser("play", help="play live sessions through "
                                                 "Velloran_Strategy on seeded wheels")
    runs.add_session_options(parser, default_sessions=5, out="paper-sessions")
    parser.add_argument("--seed", type=count, default=1,
                        help="seed of the first session's wheel, 0 or more; each next "
                             "session adds 1")
    parser.add_argument("--bias", type=_bias, default=None, metavar="N:W[,N:W...]",
                        help="a wheel that favours numbers: number N comes up W times as "
                             "often as any other (for example 17:5,32:5)")
    return parser


def run(args, velloran, out, err):
    needs("matplotlib", "tqdm")
    settings, table_settings = runs.settings_of(args)
    table_settings = dataclasses.replace(table_settings, bias=args.bias)
    runs.writable_folder(args.out)
    sessions = ((args.seed + i, f"session-{i + 1:03d}-seed-{args.seed + i}", None)
                for i in range(args.sessions))
    results = runs.play_all(args, velloran, settings, table_settings, sessions, out, err)
    wheels = f"on seeded wheels from seed {args.seed}"
    if args.bias:
        wheels += f" biased {show_bias(args.bias)}"
    choice = choice_report.of_play(velloran, results, settings, table_settings) \
        if results else None
    return runs.report(args, velloran, settings, table_settings, results, out,
                       runs.title(settings, table_settings, wheels), choice)
