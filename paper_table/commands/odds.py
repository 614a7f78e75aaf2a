"""velloran odds: a session's chance and price for every chip.

First the plain answer, exact, under the rules `play` plays (the live-session rules
with play's defaults): for each chip the chance of the goal, the expected profit per
session and per hour, the expected minutes at the table, the largest possible loss
and the largest stake, then the chip the exact search picks under those rules.
Below it, the sampled estimate of Velloran_Percentage with its 95% interval, which
follows the simulator's own model (no mode, no street limit, no waiting), beside the
exact figures of that same model and the chips both searches pick in it."""

import contextlib
import math
import os

from paper_table.analysis import advisor
from paper_table.table import host
from paper_table.table import money
from paper_table.commands.options import (CURRENCY, CommandError, add_chip_options, add_mode_option,
                       add_money_options, add_pace_option, add_wait_option, check_amounts,
                       check_chart_target, count, needs, player_group, table_group)
from paper_table.table.table import PaperTable, TableSettings

ESTIMATE_SESSIONS = 10000      # the sample behind one Velloran_Percentage
# Spins that one odds row may simulate (10000 sessions): about ten seconds.
ESTIMATE_SPINS = 20_000_000
TABLE = "Paper Roulette"


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "odds", help="every chip's exact chance, price and time under the rules play plays, "
                     "the chip the exact search picks, and the sampled estimate")
    player = player_group(parser)
    add_money_options(player)
    add_mode_option(player, help_text="the strategy's level rules of the exact answer: "
                                      "Conservative or Normal, any letter case (default: "
                                      "%(default)s, as play)")
    add_wait_option(player)
    table = table_group(parser)
    add_chip_options(table, TableSettings().street_limit)
    add_pace_option(table)
    parser.add_argument("--seed", type=count, default=1,
                        help="seed of the wheel of the sampled estimates, 0 or more "
                             "(default: %(default)s)")
    parser.add_argument("--chart", nargs="?", const="odds.png", default=None, metavar="PNG",
                        help="write the exact chance and expected profit against the goal for "
                             "the chip the exact search picks to this PNG file (odds.png when "
                             "no file is named; default: no chart)")
    return parser


def _eligible(chip, args):
    """Why the chip searches pass over `chip`, or None when they consider it."""
    for limit, what in ((args.goal, "goal"), (args.balance, "balance"),
                        (args.max_loss, "max loss")):
        if money.to_cents(chip) > money.to_cents(limit):
            return f"above the {what}"
    return None


def _check(args):
    check_amounts(args.balance, args.goal, args.max_loss)
    if not any(_eligible(chip, args) is None for chip in args.chips):
        raise CommandError(f"none of the chips {', '.join(map(str, args.chips))} can be "
                           "staked: each is above the goal, the balance or the max loss")
    if args.chart:
        needs("matplotlib")
        check_chart_target(args.chart)


# -- the plain answer: the rules play plays -------------------------------------------
def _cells(args, velloran):
    """The exact cell of every chip the search considers, by chip."""
    return {chip: advisor.solve_cell(velloran, args.balance, args.goal, args.max_loss, chip,
                                     args.mode, args.wait, street_limit=args.street_limit,
                                     seconds_per_spin=args.seconds_per_spin)
            for chip in args.chips if _eligible(chip, args) is None}


def _plain_rows(args, cells):
    yield (f"{'chip':>8}  {'chance':>8}  {'profit/session':>14}  {'profit/hour':>11}  "
           f"{'minutes':>8}  {'largest loss':>12}  {'largest stake':>13}")
    for chip in args.chips:
        cell = cells.get(chip)
        if cell is None:
            yield f"{chip:>8}  not considered: {_eligible(chip, args)}"
        elif not cell.solved:
            yield f"{chip:>8}  not solved: {cell.refusal}"
        else:
            yield (f"{chip:>8}  {cell.chance:7.3f}%  {cell.expected_profit:14.2f}  "
                   f"{cell.profit_per_hour:11.2f}  {cell.minutes:8.1f}  "
                   f"{cell.largest_loss:12.2f}  {cell.largest_stake:13.2f}")


def _live_pick(args, velloran):
    """((chip, %), None) that Velloran_Exact_Optimal_Base_Unit picks under the rules
    played, or (None, why not)."""
    try:
        return velloran.Velloran_Exact_Optimal_Base_Unit(
            args.casino, TABLE, CURRENCY, args.balance, args.goal, args.max_loss,
            mode=args.mode, street_limit=args.street_limit), None
    except ValueError as error:
        return None, " ".join(str(error).split())


def _pick_in_words(chip, percentage, cell, currency):
    if percentage <= 0 or cell is None or not cell.solved:
        return (f"The exact search picks chip {chip}, but no chip reaches the goal under "
                "these rules.")
    direction = "gain" if cell.expected_profit >= 0 else "loss"
    return (f"The exact search picks chip {chip}: it reaches the goal in {percentage:.3f}% "
            f"of sessions, for an expected {direction} of {abs(cell.expected_profit):.2f} "
            f"{currency} per session ({abs(cell.profit_per_hour):.2f} per hour) over "
            f"{cell.minutes:.1f} minutes at the table.")


# -- the sampled estimate: the simulator's own model ---------------------------------
def _interval(percentage):
    p = percentage / 100
    half = 100 * 1.96 * math.sqrt(p * (1 - p) / ESTIMATE_SESSIONS)
    return max(0.0, percentage - half), min(100.0, percentage + half)


def _simulator_exact(velloran, chip, args):
    """(the exact odds of `chip` in the simulator's model, None) or (None, why not)."""
    try:
        return velloran.Velloran_Exact_Odds(chip, args.balance, args.goal, args.max_loss), None
    except ValueError as error:
        return None, " ".join(str(error).split())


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


def _estimate_rows(args, velloran):
    """The rows of the sampled estimates; (rows, whether some chip was too long)."""
    rows = [f"{'chip':>8}  {'estimate (95% interval)':<26}  {'exact':>9}  "
            f"{'expected profit':>15}  {'staked spins':>13}"]
    too_long = False
    for chip in args.chips:
        why = _eligible(chip, args)
        if why:
            rows.append(f"{chip:>8}  not considered: {why}")
            continue
        figures, why_not = _simulator_exact(velloran, chip, args)
        slow = _too_long_to_sample(figures)
        too_long = too_long or slow is not None
        if slow:
            row = f"{chip:>8}  not estimated: {slow}"
        else:
            estimate = velloran.Velloran_Percentage(chip, args.balance, args.goal,
                                                    args.max_loss, True)
            low, high = _interval(estimate)
            row = f"{chip:>8}  {estimate:6.2f}% ({low:5.2f}-{high:5.2f}%)"
        if figures is None:
            exact = f"not solved: {why_not}"
        else:
            exact = (f"{figures['percentage']:8.3f}%  {figures['expected_profit']:15.2f}  "
                     f"{figures['expected_spins']:13.1f}")
        rows.append(f"{row:<36}  {exact}")
    return rows, too_long


def _search(search, args):
    """(the pair a chip search returns, None) or (None, why it gave none)."""
    try:
        return search(args.casino, TABLE, CURRENCY, args.balance, args.goal,
                      args.max_loss), None
    except ValueError as error:
        return None, " ".join(str(error).split())


def _simulator_picks(args, velloran, too_long):
    if too_long:
        sampled = (None, "not run: it would simulate sessions too long to sample")
    else:
        sampled = _search(velloran.Velloran_Optimal_Base_Unit, args)
    picks = (("Velloran_Optimal_Base_Unit", sampled, "estimated from samples of its own"),
             ("Velloran_Exact_Optimal_Base_Unit",
              _search(velloran.Velloran_Exact_Optimal_Base_Unit, args), "exact"))
    for name, (pick, why_not), kind in picks:
        if pick is None:
            yield f"{name}: {why_not}"
        else:
            yield f"{name} picks {pick[0]} ({pick[1]:.3f}%, {kind}, simulator model)"


def run(args, velloran, out, err):
    _check(args)
    table = PaperTable(TableSettings(chips=args.chips, street_limit=args.street_limit),
                       args.seed, args.balance)
    # The searches ask the table for its chips and print a progress line: both go to
    # the paper table and to standard error.
    with host.bound(velloran, host.modules_for(table), velloran.time), \
            contextlib.redirect_stdout(err):
        cells = _cells(args, velloran)
        live_pick, why_no_pick = _live_pick(args, velloran)
        estimates, too_long = _estimate_rows(args, velloran)
        picks = list(_simulator_picks(args, velloran, too_long))
    print(f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, exact under "
          f"the rules play plays: mode {args.mode}, street limit {args.street_limit}, wait "
          f"{args.wait}, a spin every {args.seconds_per_spin:g} s", file=out)
    for row in _plain_rows(args, cells):
        print(row, file=out)
    if live_pick is None:
        print(f"The exact search picks no chip: {why_no_pick}", file=out)
    else:
        print(_pick_in_words(*live_pick, cells.get(live_pick[0]), CURRENCY), file=out)
    print(file=out)
    print(f"Sampled estimate, in the simulator's own model (no mode, no street limit, no "
          f"waiting): {ESTIMATE_SESSIONS} simulated sessions per chip with their 95% "
          "interval, beside the exact figures of that model", file=out)
    for line in estimates + picks:
        print(line, file=out)
    if args.chart:
        if live_pick is None or live_pick[1] <= 0:
            raise CommandError("no chart drawn: the exact search picked no chip")
        path = _odds_chart(args, velloran.Velloran_Exact_Odds, live_pick[0])
        print(f"chart for chip {live_pick[0]}: {os.path.abspath(path)}", file=out)
    return 0


def _odds_chart(args, solve, chip):
    from paper_table.show import charts

    goals = advisor.goals_for(args.balance)
    rules = {f"rules played ({args.mode}, street limit {args.street_limit})":
             {"mode": args.mode, "street_limit": args.street_limit},
             "simulator model": {}}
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
