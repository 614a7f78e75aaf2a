"""velloran odds: the chance and price of a session for every chip, estimated by
Velloran_Percentage and exact by Velloran_Exact_Odds, and the chips the searches pick."""

import contextlib
import math
import os

from .. import host, money
from ..files import is_png
from ..options import (CommandError, add_chip_options, add_mode_option, add_money_options,
                       CURRENCY, check_amounts, count, needs, player_group, table_group)
from ..table import PaperTable, TableSettings

ESTIMATE_SESSIONS = 10000      # the sample behind one Velloran_Percentage
# Spins that one odds row may simulate (10000 sessions): about ten seconds.
ESTIMATE_SPINS = 20_000_000


def add_parser(subcommands):
    parser = subcommands.add_parser("odds", help="the chance and price of a session for every "
                                                 "chip: estimated and exact")
    player = player_group(parser)
    add_money_options(player)
    add_mode_option(player, None, "also show the exact figures under the live-session rules "
                                  "with this mode, Conservative or Normal in any letter case "
                                  "(also shown, as Conservative, when --street-limit is "
                                  "given; default: not shown)")
    add_chip_options(table_group(parser), None)
    parser.add_argument("--seed", type=count, default=1,
                        help="seed of the wheel of the estimates, 0 or more "
                             "(default: %(default)s)")
    parser.add_argument("--chart", nargs="?", const="odds.png", default=None, metavar="PNG",
                        help="write the exact chance and expected profit against the goal for "
                             "the chosen chip to this PNG file (odds.png when no file is "
                             "named; default: no chart)")
    return parser


def _chart_target(path):
    """Refuses a --chart path that would fail late or replace anything but a chart."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise CommandError(f"cannot write the chart {path!r}: no such folder")
    if os.path.lexists(path) and not is_png(path):
        raise CommandError(f"--chart {path!r} exists and is not a PNG chart; it is left "
                           "alone: choose another file name")
    if not os.access(folder, os.W_OK):
        raise CommandError(f"cannot write the chart {path!r}: the folder is not writable")


def _eligible(chip, args):
    """Why the optimal-chip search passes over `chip`, or None when it considers it."""
    for limit, what in ((args.goal, "goal"), (args.balance, "balance"),
                        (args.max_loss, "max loss")):
        if money.to_cents(chip) > money.to_cents(limit):
            return f"above the {what}"
    return None


def _interval(percentage):
    p = percentage / 100
    half = 100 * 1.96 * math.sqrt(p * (1 - p) / ESTIMATE_SESSIONS)
    return max(0.0, percentage - half), min(100.0, percentage + half)


def _exact(solve, chip, args, **rules):
    """(the exact odds of `chip`, None) or (None, why they were not solved)."""
    if solve is None:
        return None, "this build of Velloran has no Velloran_Exact_Odds"
    try:
        return solve(chip, args.balance, args.goal, args.max_loss, **rules), None
    except ValueError as error:
        return None, str(error)


def _exact_cells(figures, why_not):
    if figures is None:
        return f"not solved: {why_not}"
    return (f"{figures['percentage']:8.3f}%  {figures['expected_profit']:15.2f}  "
            f"{figures['expected_spins']:13.1f}")


def _too_long_to_sample(figures):
    """Why 10000 simulated sessions would take far too long, or None. Without the
    exact expected length (a chain too large to solve is itself a sign of long
    sessions) the estimate is not tried."""
    if figures is None:
        return "sessions too long to simulate"
    spins = figures["expected_spins"] * ESTIMATE_SESSIONS
    if spins > ESTIMATE_SPINS:
        return f"about {spins:,.0f} spins to simulate, too long"
    return None


def _pick(search, args):
    try:
        return search(args.casino, "Paper Roulette", CURRENCY, args.balance, args.goal,
                      args.max_loss), None
    except ValueError as error:
        return None, str(error)


def run(args, velloran, out, err):
    if args.chart:
        needs("matplotlib")
    check_amounts(args.balance, args.goal, args.max_loss)
    eligible = [chip for chip in args.chips if not _eligible(chip, args)]
    if not eligible:
        raise CommandError(f"none of the chips {', '.join(map(str, args.chips))} can be "
                           "staked: each is above the goal, the balance or the max loss")
    limit = TableSettings().street_limit if args.street_limit is None else args.street_limit
    live = args.mode is not None or args.street_limit is not None
    mode = "Conservative" if args.mode is None else args.mode
    solve = getattr(velloran, "Velloran_Exact_Odds", None)
    exact_best = getattr(velloran, "Velloran_Exact_Optimal_Base_Unit", None)
    if args.chart and solve is None:
        raise CommandError("odds --chart needs Velloran_Exact_Odds, which this build of "
                           "Velloran lacks")
    if args.chart:
        _chart_target(args.chart)
    table = PaperTable(TableSettings(chips=args.chips, street_limit=limit), args.seed,
                       args.balance)
    print(f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}; estimates "
          f"from {ESTIMATE_SESSIONS} simulated sessions with their 95% interval", file=out)
    print(f"{'chip':>8}  {'estimate (95% interval)':<26}  {'exact':>9}  "
          f"{'expected profit':>15}  {'staked spins':>13}", file=out)
    live_rows, too_long = [], False
    with host.bound(velloran, host.modules_for(table), velloran.time), \
            contextlib.redirect_stdout(err):
        for chip in args.chips:
            why = _eligible(chip, args)
            if why:
                print(f"{chip:>8}  not considered: {why}", file=out)
                continue
            figures, why_not = _exact(solve, chip, args)
            # Only the exact figures tell how long the sampled sessions would take.
            slow = _too_long_to_sample(figures) if solve is not None else None
            too_long = too_long or slow is not None
            if slow:
                row = f"{chip:>8}  not estimated: {slow}"
            else:
                estimate = velloran.Velloran_Percentage(chip, args.balance, args.goal,
                                                        args.max_loss, True)
                low, high = _interval(estimate)
                row = f"{chip:>8}  {estimate:6.2f}% ({low:5.2f}-{high:5.2f}%)"
            if solve is not None:
                row = f"{row:<36}  {_exact_cells(figures, why_not)}"
                if live:
                    live_rows.append(f"{chip:>8}  {'':<26}  " + _exact_cells(
                        *_exact(solve, chip, args, mode=mode, street_limit=limit)))
            print(row, file=out)
        picks = []
        if too_long:
            picks.append(("Velloran_Optimal_Base_Unit", None,
                          "not run: it would simulate sessions too long to sample"))
        else:
            picks.append(("Velloran_Optimal_Base_Unit",
                          *_pick(velloran.Velloran_Optimal_Base_Unit, args)))
        if exact_best is not None:
            picks.append(("Velloran_Exact_Optimal_Base_Unit", *_pick(exact_best, args)))
    if live_rows:
        print(f"live-session rules, mode {mode}, street limit {limit}:", file=out)
        for row in live_rows:
            print(row, file=out)
    if solve is None:
        print("exact figures not shown: this build of Velloran has no Velloran_Exact_Odds",
              file=out)
    for (name, pick, why_not), kind in zip(picks, ("estimated from samples of its own",
                                                   "exact")):
        if pick is None:
            print(f"{name}: {why_not}", file=out)
        else:
            print(f"{name} picks {pick[0]} ({pick[1]:.3f}%, {kind})", file=out)
    if args.chart:
        pick = picks[-1][1]
        if pick is None:
            raise CommandError("no chart drawn: the exact pick was not solved")
        path = _odds_chart(args, solve, pick[0], live and (mode, limit))
        print(f"chart for chip {pick[0]}: {os.path.abspath(path)}", file=out)
    return 0


def _odds_chart(args, solve, chip, live):
    from .. import charts

    start = money.to_cents(args.balance)
    goals = [money.from_cents(round(start * k / 20)) for k in range(1, 21)]
    rules = {"simulator rules": {}}
    if live:
        rules[f"live-session rules ({live[0]}, street limit {live[1]})"] = \
            {"mode": live[0], "street_limit": live[1]}
    lines = {}
    for label, extra in rules.items():
        chances, profits = [], []
        for goal in goals:
            try:
                figures = solve(chip, args.balance, goal, args.max_loss, **extra)
                chances.append(figures["percentage"])
                profits.append(figures["expected_profit"])
            except ValueError:          # a chain too large to solve: a gap in the line
                chances.append(math.nan)
                profits.append(math.nan)
        lines[label] = (chances, profits)
    figure = charts.odds_figure(
        goals, lines, CURRENCY, f"chip {chip}, balance {args.balance}, max loss "
                                f"{args.max_loss} ({CURRENCY}): exact odds against the goal")
    return charts.save(figure, args.chart)
