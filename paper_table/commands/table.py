"""velloran table: would Velloran make money at this table, and how sure can a
recording make us?

From a recording (--spins): a posterior over the wheel (fair, or a Dirichlet wheel
whose spread the recording weighs), many wheels drawn from it and Velloran's
sessions simulated on each, giving its expected profit per session with a 90%
credible band beside the fair wheel's figure, the chance that it is above zero, the
same for random streets and for flat betting on 24 numbers, and a plain verdict. Then, for
the bias the recording suggests (its posterior mean wheel) or for one the player
names (--bias), how many spins the choice test needs to see it, with a chart of
power against spins (--chart)."""

import argparse
import os

from paper_table.analysis import posterior_defaults as defaults
from paper_table.commands.json_output import print_json
from paper_table.commands.libraries import needs
from paper_table.commands.option_groups import (add_chart_option, add_chips_option, add_json_option,
                                                add_session_player_options, add_street_limit_option,
                                                table_group)
from paper_table.commands.option_types import count
from paper_table.commands.output_files import check_chart_target
from paper_table.commands.progress import still_working
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document
from paper_table.table.checks import CURRENCY
from paper_table.table.recording import read_spins
from paper_table.table.setting import Setting
from paper_table.table.table import TableSettings
from paper_table.table.wheel import parse_bias, show_bias

MOST_WHEELS = 10_000
MOST_SESSIONS_PER_WHEEL = 1_000_000


def _bias(text):
    try:
        return parse_bias(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _fair_prior(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not 0 <= value < 1:
        raise argparse.ArgumentTypeError(f"the prior chance of a fair wheel must be a "
                                         f"number from 0 to below 1, not {text!r}")
    return value


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "table", help="from a recording, Velloran's expected profit at that table with a "
                      "credible band and a verdict; and the spins needed to see a bias")
    parser.add_argument("--spins", metavar="FILE",
                        help="the recorded results, as replay reads them; the whole "
                             "recording counts towards the posterior (default: none, then "
                             "give --bias)")
    parser.add_argument("--column", type=lambda text: count(text, 1), metavar="N",
                        help="read column N (from 1) of a table of comma-separated columns "
                             "(default: the file is a list of results)")
    parser.add_argument("--bias", type=_bias, metavar="N:W[,N:W...]",
                        help="a bias to measure the spins needed for, for example "
                             "7:1.5,17:1.5,32:1.5 (default: the recording's posterior mean "
                             "wheel)")
    # Without the option, the posterior's own default, read when the command runs (the
    # defaults shown come from posterior_defaults, which does not load numpy).
    parser.add_argument("--fair-prior", type=_fair_prior, metavar="P",
                        help="the chance that the wheel is fair before the recording; "
                             "otherwise its spread is weighed by the recording "
                             f"(default: {defaults.FAIR_PRIOR:g})")
    parser.add_argument("--wheels", type=lambda text: count(text, 10, MOST_WHEELS),
                        metavar="K",
                        help=f"wheels drawn from the posterior (default: {defaults.WHEELS})")
    parser.add_argument("--sessions-per-wheel",
                        type=lambda text: count(text, 10, MOST_SESSIONS_PER_WHEEL), metavar="N",
                        help="sessions simulated on each drawn wheel (default: "
                             f"{defaults.SESSIONS_PER_WHEEL})")
    parser.add_argument("--seed", type=count,
                        help="seed of the drawn wheels and their sessions (default: "
                             f"{defaults.SEED})")
    add_chart_option(parser, "the power of the choice test against the spins recorded")
    add_json_option(parser, "the figures")
    add_session_player_options(parser)
    table = table_group(parser)
    add_chips_option(table)
    add_street_limit_option(table, TableSettings().street_limit)
    return parser


def setting_of(args):
    """The command's `Setting`, read and refused as every command reads and refuses
    its options (the wait is judged on the named bias's wheel when there is one)."""
    setting = Setting.of_options(args)
    if setting.max_minutes is not None:
        # Its sessions are simulated without a time limit: a cap given would be ignored.
        raise CommandError("table simulates sessions without a time limit: --max-minutes is "
                           "for play, replay, odds, compare and advise")
    return setting


def run(args, velloran, out, err):
    if args.spins is None and args.bias is None:
        raise CommandError("give a recording (--spins FILE), a bias (--bias N:W,...) or both")
    needs("numpy", "scipy", *(["matplotlib"] if args.chart else []))
    if args.chart:
        check_chart_target(args.chart)
    setting = setting_of(args)
    from paper_table.analysis import posterior, power     # numpy and scipy: only once it runs
    for name, default in (("fair_prior", posterior.FAIR_PRIOR), ("wheels", posterior.WHEELS),
                          ("sessions_per_wheel", posterior.SESSIONS_PER_WHEEL),
                          ("seed", posterior.SEED)):
        if getattr(args, name) is None:
            setattr(args, name, default)
    recorded = read_spins(args.spins, args.column) if args.spins else None
    answer, text = {}, []
    post = None
    if recorded is not None:
        with still_working(err, f"simulating sessions on {args.wheels:,} wheels drawn from "
                                "the recording"):
            post = posterior.posterior(velloran, recorded, setting, args.wheels,
                                       args.sessions_per_wheel, args.seed,
                                       fair_prior=args.fair_prior)
        answer["posterior"] = post.as_json()
        text += posterior.lines(post, CURRENCY)
    if args.bias is not None:
        what, wheel = f"the wheel {show_bias(args.bias)}", power.wheel_of_bias(args.bias)
    else:
        what, wheel = "the recording's posterior mean wheel", list(post.mean_wheel)
    with still_working(err, "measuring how many spins the choice test needs"):
        figures = power.of_wheel(velloran, wheel, setting, seed=args.seed)
    answer["power"] = {"wheel": what, **figures.as_json()}
    text += power.lines(figures, what, CURRENCY)
    if args.chart:
        from paper_table.show import power_chart

        with still_working(err, "drawing the chart"):
            power_chart.write_chart(args.chart, figures, what,
                                    None if recorded is None else len(recorded))
        answer["chart"] = args.chart
        text.append(f"chart: {args.chart}")
    if args.json:
        words = post.verdict if post is not None else " ".join(power.lines(figures, what,
                                                                           CURRENCY)[:2])
        print_json(answer_document(_settings(args, setting), words, **answer), out)
    else:
        for line in text:
            print(line, file=out)
    return 0


def _settings(args, setting):
    """The settings `table` answered, as its JSON document gives them."""
    amount = setting.amount
    return {"spins": None if args.spins is None else os.path.abspath(args.spins),
            "column": args.column, "bias": args.bias and show_bias(args.bias),
            "base_unit": amount("base_unit"), "chips": list(args.chips),
            "balance": amount("balance"), "goal": amount("goal"),
            "max_loss": amount("max_loss"), "wait": setting.wait, "mode": setting.mode,
            "street_limit": amount("street_limit"), "fair_prior": args.fair_prior,
            "wheels": args.wheels,
            "sessions_per_wheel": args.sessions_per_wheel, "seed": args.seed}
