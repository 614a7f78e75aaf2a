"""velloran advise: which goal, max loss, chip and mode give the best chance for the
least expected loss at a balance. Every setting of the grid (goal 5% to 100% of the
balance, max loss 10% to 100%, each chip, each mode, each waiting count) is solved
exactly; the frontier lists, for each level of chance, the setting with the smallest
expected loss per session, with its loss per hour and its time at the table."""

import os
import time

from paper_table.analysis import advisor
from paper_table.table import money
from paper_table.commands.options import (MODES, CommandError, add_chart_option, add_chips_option,
                       add_grid_balance_option, add_mode_option, add_pace_option,
                       add_street_limit_option, add_wait_option, check_chart_target, needs,
                       player_group, table_group)
from paper_table.table.table import TableSettings

REFUSALS_LISTED = 5      # refused settings named one by one; the rest are counted


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "advise", help="solve every goal x max loss x chip x mode exactly and list, for each "
                       "chance of the goal, the setting with the smallest expected loss")
    player = player_group(parser)
    add_grid_balance_option(player)
    add_mode_option(player, None, "try only these level rules, Conservative or Normal, any "
                                  "letter case (default: both)")
    add_wait_option(player, several=True)
    table = table_group(parser)
    add_chips_option(table, "the chip values to try")
    add_street_limit_option(table, TableSettings().street_limit)
    add_pace_option(table)
    add_chart_option(parser, "the frontier (chance against expected loss) and a heat map "
                             "of the chance over goal x max loss for the best chip")
    return parser


def check(args):
    """Refuses a grid that cannot be solved as asked (explore's page solves it too)."""
    needs("tqdm")
    if money.to_cents(args.balance) <= 0:
        raise CommandError("the balance must be above 0")
    if money.to_cents(args.street_limit) <= 0:
        raise CommandError("the street limit must be above 0")
    if args.chart:
        needs("matplotlib")
        check_chart_target(args.chart)


def _progress(total, err):
    from tqdm import tqdm

    # disable=None: a bar on a terminal only, nothing in a pipe or a log.
    return tqdm(total=total, desc="solving", unit="setting", file=err, disable=None,
                dynamic_ncols=True, leave=False)


def solve_grid(args, velloran, modes, err):
    """The grid's cells, with a progress bar on a terminal."""
    cells = []
    total = advisor.grid_size(args.balance, args.chips, modes, args.wait)
    with _progress(total, err) as bar:
        for cell in advisor.iter_grid(velloran, args.balance, args.chips, modes, args.wait,
                                      street_limit=args.street_limit,
                                      seconds_per_spin=args.seconds_per_spin):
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
        line = (f"{row.level:>7}%  {cell.chance:7.3f}%  {_setting(cell)}  "
                f"{cell.expected_loss:12.2f}  {cell.largest_loss:12.2f}  "
                f"{cell.largest_stake:13.2f}  ")
        if by_wait:
            line += "; ".join(f"wait {c.wait}: {c.loss_per_hour:.2f}/h, {c.minutes:.1f} min"
                              for c in row.waits)
        else:
            line += _time(cell)
        yield line


def refusal_lines(cells):
    """How many settings could not stake, and the settings whose chain was refused."""
    unplayable = [c for c in cells if not c.solved and c.refusal.startswith("the first stake")]
    refused = [c for c in cells if not c.solved and c not in unplayable]
    if unplayable:
        yield (f"{len(unplayable)} settings cannot stake their first spin (8 streets of the "
               "chip above the max loss) and are left out")
    for cell in refused[:REFUSALS_LISTED]:
        yield (f"refused: chip {cell.chip}, goal {cell.goal}, max loss {cell.max_loss}, "
               f"{cell.mode}, wait {cell.wait}: {cell.refusal}")
    if len(refused) > REFUSALS_LISTED:
        yield f"... and {len(refused) - REFUSALS_LISTED} more settings refused"


def run(args, velloran, out, err):
    check(args)
    modes = MODES if args.mode is None else (args.mode,)
    started = time.perf_counter()
    cells = solve_grid(args, velloran, modes, err)
    seconds = time.perf_counter() - started
    solved = [cell for cell in cells if cell.solved]
    if not solved:
        refused = next(c for c in cells if not c.solved)
        raise CommandError(f"none of the {len(cells)} settings could be solved, for "
                           f"instance chip {refused.chip}, goal {refused.goal}, max loss "
                           f"{refused.max_loss}: {refused.refusal}")
    print(f"balance {args.balance}; chips {', '.join(map(str, args.chips))}; "
          f"{' and '.join(modes)}; wait {', '.join(map(str, args.wait))}; street limit "
          f"{args.street_limit}; a spin every {args.seconds_per_spin:g} s", file=out)
    print(f"{len(cells)} settings, {len(solved)} solved exactly in {seconds:.1f} s "
          f"({sum(c.states for c in solved):,} states)", file=out)
    for line in refusal_lines(cells):
        print(line, file=out)
    rows = advisor.frontier(cells)
    if rows:
        print("For each chance of the goal, the setting with the smallest expected loss per "
              "session (losses in the balance's currency, minutes at the table per "
              "session):", file=out)
        for line in frontier_lines(rows, args.wait):
            print(line, file=out)
    else:
        print(f"No setting reaches a {advisor.CHANCE_LEVELS[0]}% chance of the goal.",
              file=out)
    best = {m: advisor.best_chip(cells, args.chips, m) for m in modes}
    for m, chip in best.items():
        if chip is not None:
            print(f"Under {m}, the exact search picks chip {chip} for the most goals and "
                  "max losses of the grid.", file=out)
    if args.chart:
        from paper_table.show import advice_charts
        from paper_table.show import charts

        figure = advice_charts.advice_figure(cells, best, args.wait[0],
                                             f"balance {args.balance}: exact odds of every "
                                             "setting")
        path = charts.save(figure, args.chart)
        print(f"chart: {os.path.abspath(path)}", file=out)
    return 0
