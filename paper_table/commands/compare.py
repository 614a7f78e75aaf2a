"""velloran compare: Velloran beside flat betting, Martingale, D'Alembert, Fibonacci
and Paroli, each solved exactly at the same balance, goal, max loss and table limit.

Every classic system's unit is Velloran's first stake (8 base units), spread evenly
over the positions of its bet; the table limit applies per position, as it does to
Velloran's streets. The table lists, best first by the player's objective, each
system's chance of the goal, expected profit per session and per hour, expected
minutes, largest loss and largest stake; a sentence says what Velloran gains or
gives up against flat betting on the same 24 numbers."""

import argparse
import os

from paper_table.analysis import advisor, systems
from paper_table.commands.json_output import print_json
from paper_table.commands.libraries import needs
from paper_table.commands.objectives import OBJECTIVE_WORDS
from paper_table.commands.option_groups import (add_base_unit_option, add_chart_option,
                                                add_chips_option, add_json_option,
                                                add_max_minutes_option, add_mode_option,
                                                add_money_options, add_optimise_option,
                                                add_pace_option, add_street_limit_option,
                                                player_group, table_group)
from paper_table.commands.option_types import count
from paper_table.commands.output_files import check_chart_target
from paper_table.commands.progress import still_working
from paper_table.commands.words import cap_words, chance_text, percent, spread_words
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document
from paper_table.table.checks import CURRENCY
from paper_table.table import money
from paper_table.table.setting import Setting
from paper_table.table.table import TableSettings


def _names(text, known, what, convert=str):
    """A comma-separated choice among `known`, in the given order, without repeats."""
    chosen = []
    for part in filter(None, (part.strip() for part in text.split(","))):
        try:
            value = convert(part.casefold())
        except ValueError:
            value = None
        if value not in known:
            raise argparse.ArgumentTypeError(
                f"{part!r} is not one of the {what}: {', '.join(map(str, known))}")
        if value not in chosen:
            chosen.append(value)
    if not chosen:
        raise argparse.ArgumentTypeError(f"no {what[:-1]} in {text!r}")
    return tuple(chosen)


def system_names(text):
    return _names(text, systems.SYSTEMS, "systems")


def bets(text):
    return _names(text, systems.BETS, "bets", int)


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "compare", help="Velloran beside flat betting, Martingale, D'Alembert, Fibonacci and "
                        "Paroli: each one's exact chance, price and time at the same settings")
    player = player_group(parser)
    add_money_options(player)
    add_base_unit_option(player, 1, "Velloran's stake on each street at the start of a "
                                    "progression, made from the table's chips; every other "
                                    "system's unit is the same first stake, 8 base units")
    add_mode_option(player, help_text="Velloran's level rules: Conservative or Normal, any "
                                      "letter case (default: %(default)s, as play)")
    player.add_argument("--wait", type=count, default=0, metavar="SPINS",
                        help="the losing streak, in spins, Velloran sits out before each "
                             "fresh stake, as play waits: it lengthens Velloran's time "
                             "only; the classic systems stake every spin (default: "
                             "%(default)s)")
    player.add_argument("--systems", type=system_names, default=systems.SYSTEMS,
                        metavar="LIST", help="systems to compare, comma-separated, of "
                                             f"{', '.join(systems.SYSTEMS)} (default: all)")
    player.add_argument("--bets", type=bets, default=systems.DEFAULT_BETS, metavar="LIST",
                        help="bets of the classic systems, in numbers covered, comma-"
                             "separated, of 24 (eight streets), 18 (even money), 12 (a dozen), "
                             "1 (one number); Velloran always stakes its 24 (default: 24,18)")
    add_max_minutes_option(player)
    add_optimise_option(player)
    table = table_group(parser)
    add_chips_option(table)
    add_street_limit_option(table, TableSettings().street_limit)
    add_pace_option(table)
    add_chart_option(parser, "each system's final-balance distribution and its chance "
                             "against its expected loss")
    add_json_option(parser, "the figures, one entry per system and bet,")
    return parser


def _check(args):
    # The settings are read and refused as every command reads and refuses them.
    setting = Setting.of_options(args)
    if args.chart:
        needs("matplotlib")
        check_chart_target(args.chart)
    return setting


def _settings(setting):
    """The systems' settings, amounts in cents."""
    return dict(balance=setting.balance, goal=setting.goal, max_loss=setting.max_loss,
                base_unit=setting.base_unit, mode=setting.mode,
                street_limit=setting.street_limit, max_spins=setting.max_spins)


def _row_settings(setting):
    """`_settings` with the pace and Velloran's waiting count, as a row is solved."""
    return dict(_settings(setting), seconds_per_spin=setting.seconds_per_spin,
                wait=setting.wait)


def _waiting(wait):
    return f", Velloran waits out {wait} losing spin{'s' if wait != 1 else ''}" if wait else ""


def _lines(args, rows, setting):
    yield (f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, base unit "
           f"{args.base_unit} (a first stake of {money.show(8 * money.to_cents(args.base_unit))}"
           f" for every system), mode {args.mode}, street limit {args.street_limit} per "
           f"position, a spin every {args.seconds_per_spin:g} s"
           f"{_waiting(args.wait)}{cap_words(setting)}; best first by "
           f"{args.optimise.replace('-', ' ')}")
    capped = setting.max_spins is not None
    yield (f"{'system':<28}  {'chance':>8}  {'profit/session':>14}  {'profit/hour':>11}  "
           f"{'minutes':>8}  {'largest loss':>12}  {'largest stake':>13}"
           + (f"  {'time up':>8}" if capped else "") + f"  {'minutes 50/90/99%':>18}")
    for row in rows:
        if not row.solved:
            yield (f"{row.label:<28}  {'cannot stake' if row.cannot_stake else 'not solved'}: "
                   f"{row.refusal}")
            continue
        yield (f"{row.label:<28}  {chance_text(row.chance):>8}  {row.expected_profit:14.2f}  "
               f"{row.profit_per_hour:11.2f}  {row.minutes:8.1f}  {row.largest_loss:12.2f}  "
               f"{row.largest_stake:13.2f}"
               + (f"  {percent(row.p_time_limit):>8}" if capped else "")
               + f"  {spread_words(row):>18}")
    first = next((row for row in rows if row.solved), None)
    if (args.optimise == "loss-per-hour" and first is not None
            and first.minutes > advisor.LONG_SESSION_MINUTES):
        yield (f"{first.label} ranks first by the loss per hour with sessions of "
               f"{first.minutes / 60:.1f} hours on average, longer than a sitting: the loss "
               "per hour favours sessions that last for hours")


def run(args, velloran, out, err):
    setting = _check(args)
    settings = _settings(setting)
    rows = [systems.solve_row(velloran, system, bet, **_row_settings(setting))
            for system, bet in systems.pairs(args.systems, args.bets)]
    if setting.max_spins is None:
        # Uncapped, the length's spread where it can be had (Velloran's own sessions).
        lengths = {key: value for key, value in _settings(setting).items()
                   if key != "max_spins"}
        rows = [systems.with_length(velloran, row, **lengths, wait=setting.wait)
                for row in rows]
    rows = systems.ranked(rows, args.optimise)
    sentence = systems.against_flat(rows, CURRENCY)
    if args.json:
        print_json(answer_document(
            {"balance": args.balance, "goal": args.goal, "max_loss": args.max_loss,
             "base_unit": args.base_unit, "chips": list(args.chips), "mode": args.mode,
             "wait": args.wait, "street_limit": args.street_limit,
             "seconds_per_spin": args.seconds_per_spin, "systems": list(args.systems),
             "bets": list(args.bets), "max_minutes": setting.max_minutes,
             "max_spins": setting.max_spins, "optimise": args.optimise},
            sentence or _best_words(rows, args.optimise),
            systems=[row.document() for row in rows]), out)
    else:
        for line in _lines(args, rows, setting):
            print(line, file=out)
        if sentence:
            print(sentence, file=out)
    if args.chart:
        with still_working(err, "drawing the chart"):
            path = _chart(args, velloran, rows, settings)
        print(f"chart: {os.path.abspath(path)}", file=err if args.json else out)
    return 0


def _best_words(rows, objective):
    """The answer in words when Velloran and flat betting are not both compared: the
    system ranked first."""
    best = next((row for row in rows if row.solved), None)
    if best is None:
        return "No system could be solved at these settings."
    return (f"Best by {OBJECTIVE_WORDS[objective]}: {best.label}, reaching the goal in "
            f"{chance_text(best.chance)} of sessions for an expected profit of "
            f"{best.expected_profit:.2f} {CURRENCY} per session.")


def _chart(args, velloran, rows, settings):
    from paper_table.show import charts, systems_chart

    solved = [row for row in rows if row.solved]
    if not solved:
        raise CommandError("no chart drawn: no system could be solved")
    finals = {row.label: systems.final_balances(velloran, row, **settings) for row in solved}
    figure = systems_chart.comparison_figure(
        solved, finals, args.balance, CURRENCY,
        f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, base unit "
        f"{args.base_unit} ({CURRENCY}), Velloran {args.mode}"
        f"{f' waiting {args.wait}' if args.wait else ', no wait'}, street limit "
        f"{args.street_limit}: exact odds of each system")
    return charts.save(figure, args.chart)
