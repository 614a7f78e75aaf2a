"""velloran advise: which goal, max loss, chip and mode give the best chance for the
least expected loss at a balance. Every setting of the grid (goal 5% to 100% of the
balance, max loss 10% to 100%, each chip, each mode, each waiting count) is solved
exactly; the frontier lists, for each level of chance, the setting with the smallest
expected loss per session, with its loss per hour and its time at the table."""

import csv
import dataclasses
import math
import os
import time

from paper_table.analysis import advisor
from paper_table.commands.json_output import finite, print_json
from paper_table.commands.libraries import needs
from paper_table.commands.objectives import OBJECTIVE_WORDS, objective_key
from paper_table.commands.option_groups import (CHIPS_TRIED, add_chart_option, add_chips_option,
                                                add_grid_balance_option, add_json_option,
                                                add_max_minutes_option, add_mode_option,
                                                add_optimise_option, add_pace_option,
                                                add_street_limit_option, add_wait_option,
                                                player_group, table_group)
from paper_table.commands.option_types import money_amount
from paper_table.commands.output_files import check_chart_target, check_output_target
from paper_table.commands.progress import progress, still_working
from paper_table.commands.words import cap_words, chance_text
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document, probability
from paper_table.table.checks import CURRENCY
from paper_table.runs.files import _starts_with, write_whole
from paper_table.table.setting import Setting
from paper_table.table.table import TableSettings

REFUSALS_LISTED = 5      # refused settings named one by one; the rest are counted
# The columns of the grid's CSV: each cell's settings, then its figures.
# Chances are probabilities (0 to 1), as in every JSON document; money has two decimals.
CSV_COLUMNS = ("balance", "goal", "max_loss", "chip", "mode", "wait", "street_limit",
               "seconds_per_spin", "chance", "expected_profit", "profit_per_hour",
               "expected_minutes", "p_loss_limit", "p_table_limit", "p_endless",
               "expected_staked_spins", "expected_table_spins", "largest_loss",
               "largest_stake", "states", "refusal")
CSV_MONEY = ("balance", "goal", "max_loss", "chip", "street_limit", "expected_profit",
             "profit_per_hour", "largest_loss", "largest_stake")
CSV_HEAD = ",".join(CSV_COLUMNS)
# The head of the grids earlier versions wrote (the chance in %): still theirs to replace.
EARLIER_CSV_HEAD = CSV_HEAD.replace("expected_minutes", "minutes")


def is_csv(path):
    """True for a regular file that is a grid this command wrote (it may be replaced)."""
    return any(_starts_with(path, head.encode(), len(head))
               for head in (CSV_HEAD, EARLIER_CSV_HEAD))


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "advise", help="solve every goal x max loss x chip x mode exactly and list, for each "
                       "chance of the goal, the setting with the smallest expected loss")
    player = player_group(parser)
    add_grid_balance_option(player)
    add_mode_option(player, None, "try only these level rules, Conservative or Normal, any "
                                  "letter case (default: both)")
    add_wait_option(player, several=True)
    add_max_minutes_option(player)
    table = table_group(parser)
    add_chips_option(table, CHIPS_TRIED)
    add_street_limit_option(table, TableSettings().street_limit)
    add_pace_option(table)
    add_chart_option(parser, "the frontier (chance against expected loss) and a heat map "
                             "of the chance over goal x max loss for the best chip")
    held = player.add_mutually_exclusive_group()
    held.add_argument("--goal", type=money_amount, default=None, metavar="AMOUNT",
                      help="hold the goal at this amount and answer the best other setting "
                           "for it (default: goals of 5%% to 100%% of the balance)")
    held.add_argument("--max-loss", type=money_amount, default=None, metavar="AMOUNT",
                      help="hold the max loss at this amount and answer the best other "
                           "setting for it (default: max losses of 10%% to 100%% of the "
                           "balance)")
    add_optimise_option(parser)
    add_json_option(parser, "the frontier and the picks")
    parser.add_argument("--csv", metavar="FILE.csv", default=None,
                        help="write the whole grid, one setting a row with its figures, to "
                             "this CSV file (default: none)")
    return parser


def check(args):
    """Refuses a grid that cannot be solved as asked (explore's page solves it too):
    the settings' checks of every command, once; the Setting."""
    needs("tqdm")
    setting = Setting.of_options(args)
    if getattr(args, "chart", None):
        needs("matplotlib")
        check_chart_target(args.chart)
    if getattr(args, "csv", None):
        check_output_target(args.csv, "--csv", is_csv, "grid", "a grid the paper table "
                                                                  "wrote")
    return setting


def _progress(total, err):
    # A bar on a terminal; in a pipe or a log a line every few seconds.
    return progress(total, err, "solving", "setting", leave=False)


def _held(setting):
    """The goal or max loss (cents) the player holds fixed, as the grid's only one."""
    held = {}
    if setting.goal is not None:
        held["goals"] = [setting.goal]
    if setting.max_loss is not None:
        held["max_losses"] = [setting.max_loss]
    return held


def best_other(cells, objective):
    """The solved setting best for `objective` among `cells` (the chip list's order
    on a tie, since the grid yields the chips in order), or None."""
    solved = [cell for cell in cells if cell.solved and cell.chance > 0]
    return min(solved, key=objective_key(objective)) if solved else None


def held_answer(args, cells):
    """The answer in words: the best setting of the grid for --optimise or, for a held
    goal or max loss, the best other setting for it."""
    if getattr(args, "goal", None) is not None:
        opening, others = f"With the goal {args.goal} held, the best other setting", \
            ("max loss",)
    elif getattr(args, "max_loss", None) is not None:
        opening, others = f"With the max loss {args.max_loss} held, the best other setting", \
            ("goal",)
    else:
        opening, others = "In short: the best setting of the grid", ("goal", "max loss")
    cell = best_other(cells, args.optimise)
    if cell is None:
        return f"{opening}: none, no setting of the grid reaches the goal."
    values = {"goal": cell.goal, "max loss": cell.max_loss}
    per_hour = (f", {cell.loss_per_hour:.2f} per hour" if math.isfinite(cell.loss_per_hour)
                else "")
    chosen = ", ".join(f"{name} {values[name]}" for name in others)
    notes = advisor.caveats(cell, args.optimise)
    shown = f" ({'; '.join(notes)})" if notes else ""
    return (f"{opening} for {OBJECTIVE_WORDS[args.optimise]}: chip {cell.chip}, {chosen}, "
            f"{cell.mode}, wait {cell.wait}{shown}: it reaches the goal in "
            f"{chance_text(cell.chance)} of sessions for an expected loss of "
            f"{cell.expected_loss:.2f} {CURRENCY} per session{per_hour}, "
            f"{cell.minutes:.1f} minutes at the table.")


def solve_grid(setting, velloran, err):
    """The grid of `setting` (its modes, or both), with a progress bar on a terminal."""
    cells = []
    held = _held(setting)
    total = advisor.grid_size(setting, **held)
    with _progress(total, err) as bar:
        for cell in advisor.iter_grid(velloran, setting, **held):
            cells.append(cell)
            bar.update()
    return cells


def _setting(cell):
    return f"{cell.chip:>6}  {cell.goal:>8}  {cell.max_loss:>8}  {cell.mode:<12}"


def _time(cell):
    return f"{cell.loss_per_hour:9.2f}  {cell.minutes:7.1f}"


def frontier_lines(rows, waits):
    """The frontier as text: one line per setting; with several waiting counts the
    loss per hour and minutes of each follow."""
    by_wait = len(waits) > 1
    header = (f"{'chance ≥':>8}  {'chance':>8}  {'chip':>6}  {'goal':>8}  {'max loss':>8}  "
              f"{'mode':<12}  {'loss/session':>12}  {'largest loss':>12}  "
              f"{'largest stake':>13}")
    yield header + ("  loss/hour and minutes by wait" if by_wait
                    else f"  {'loss/hour':>9}  {'minutes':>7}")
    for row in rows:
        cell = row.cell
        line = (f"{row.level:>7}%  {chance_text(cell.chance):>8}  {_setting(cell)}  "
                f"{cell.expected_loss:12.2f}  {cell.largest_loss:12.2f}  "
                f"{cell.largest_stake:13.2f}  ")
        if by_wait:
            line += "; ".join(f"wait {c.wait}: {c.loss_per_hour:.2f}/h, {c.minutes:.1f} min"
                              for c in row.waits)
        else:
            line += _time(cell)
        notes = advisor.caveats(cell)
        yield line + (f"  ({'; '.join(notes)})" if notes else "")


def refusal_lines(cells):
    """How many settings could not stake, and the settings whose chain was refused."""
    unplayable = [c for c in cells if not c.solved and c.refusal.startswith("the first stake")]
    # Told apart by their words: a search of the list per cell took quadratic time.
    refused = [c for c in cells if not c.solved and not c.refusal.startswith("the first stake")]
    if unplayable:
        yield (f"{len(unplayable)} settings cannot stake their first spin (8 streets of the "
               "chip above the max loss, or the chip above the street limit) and are left "
               "out")
    for cell in refused[:REFUSALS_LISTED]:
        yield (f"refused: chip {cell.chip}, goal {cell.goal}, max loss {cell.max_loss}, "
               f"{cell.mode}, wait {cell.wait}: {cell.refusal}")
    if len(refused) > REFUSALS_LISTED:
        yield f"... and {len(refused) - REFUSALS_LISTED} more settings refused"


def _cell_row(cell):
    row = dataclasses.asdict(cell)
    if cell.solved:
        row.update(profit_per_hour=cell.profit_per_hour, expected_minutes=cell.minutes,
                   chance=probability(cell.chance))
    for name in CSV_MONEY:
        if finite(row.get(name)) is not None:
            row[name] = f"{row[name]:.2f}"
    return [("" if finite(row.get(name)) is None else row.get(name)) for name in CSV_COLUMNS]


def write_csv(path, cells):
    """The whole grid into `path`, whole or not at all."""
    def write(file):
        rows = csv.writer(file)
        rows.writerow(CSV_COLUMNS)
        rows.writerows(_cell_row(cell) for cell in cells)

    return write_whole(path, write, newline="", encoding="utf-8")


def _cell_json(cell):
    return {"chance": probability(cell.chance), "chip": cell.chip, "goal": cell.goal,
            "max_loss": cell.max_loss, "mode": cell.mode, "wait": cell.wait,
            "expected_profit": cell.expected_profit, "profit_per_hour": cell.profit_per_hour,
            "expected_minutes": cell.minutes, "largest_loss": cell.largest_loss,
            "largest_stake": cell.largest_stake, "caveats": advisor.caveats(cell)}


def run(args, velloran, out, err):
    setting = check(args)
    modes = advisor.modes_of(setting)
    started = time.perf_counter()
    cells = solve_grid(setting, velloran, err)
    seconds = time.perf_counter() - started
    solved = [cell for cell in cells if cell.solved]
    if not solved:
        refused = next(c for c in cells if not c.solved)
        raise CommandError(f"none of the {len(cells)} settings could be solved, for "
                           f"instance chip {refused.chip}, goal {refused.goal}, max loss "
                           f"{refused.max_loss}: {refused.refusal}")
    rows = advisor.frontier(cells)
    best = {m: advisor.best_chip(cells, setting.chip_amounts, m) for m in modes}
    csv_path = write_csv(args.csv, cells) if args.csv else None
    chart = _chart(args, setting, cells, best, err) if args.chart else None
    if args.json:
        print_json(answer_document(
            {"balance": args.balance, "goal": args.goal, "max_loss": args.max_loss,
             "chips": list(args.chips), "modes": list(modes), "waits": list(args.wait),
             "street_limit": args.street_limit, "seconds_per_spin": args.seconds_per_spin,
             "max_minutes": setting.max_minutes, "max_spins": setting.max_spins,
             "optimise": args.optimise},
            held_answer(args, cells),
            settings_solved=len(solved), settings_tried=len(cells),
            frontier=[{"level": probability(row.level), **_cell_json(row.cell)}
                      for row in rows],
            best_chip=best,
            csv=None if csv_path is None else os.path.abspath(csv_path),
            chart=None if chart is None else os.path.abspath(chart)), out)
        return 0
    # The answer first, then how it was found.
    print(held_answer(args, cells), file=out)
    print(f"balance {args.balance}; chips {', '.join(map(str, args.chips))}; "
          f"{' and '.join(modes)}; wait {', '.join(map(str, args.wait))}; street limit "
          f"{args.street_limit}; a spin every {args.seconds_per_spin:g} s"
          f"{cap_words(setting)}", file=out)
    print(f"{len(cells)} settings, {len(solved)} solved exactly in {seconds:.1f} s "
          f"({sum(c.states for c in solved):,} states)", file=out)
    for line in refusal_lines(cells):
        print(line, file=out)
    if rows:
        print("For each chance of the goal, the setting with the smallest expected loss per "
              "session (losses in the balance's currency, minutes at the table per "
              "session):", file=out)
        for line in frontier_lines(rows, args.wait):
            print(line, file=out)
    else:
        print(f"No setting reaches a {advisor.CHANCE_LEVELS[0]}% chance of the goal.",
              file=out)
    for m, chip in best.items():
        if chip is not None:
            print(f"Under {m}, the exact search picks chip {chip} for the most goals and "
                  "max losses of the grid.", file=out)
    if chart:
        print(f"chart: {os.path.abspath(chart)}", file=out)
    if csv_path:
        print(f"grid: {os.path.abspath(csv_path)}", file=out)
    return 0


def _chart(args, setting, cells, best, err):
    """The frontier and the heat maps, drawn into `args.chart`; its path."""
    from paper_table.show import advice_charts
    from paper_table.show import charts

    with still_working(err, "drawing the chart"):
        mark = best_other(cells, args.optimise) if _held(setting) else None
        figure = advice_charts.advice_figure(
            cells, best, args.wait[0],
            f"balance {args.balance} {CURRENCY}: the lower the frontier, the less each chance "
            "costs; on the maps, the brighter, the likelier the goal"
            + (" (the star: the best setting for what you held)" if mark else ""),
            CURRENCY, mark)
        return charts.save(figure, args.chart)
