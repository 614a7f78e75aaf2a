"""velloran explore: one offline page over the advisor's exact grid (goal x max loss x
chip x mode x wait) with heat maps, the frontier and, where this build solves series,
the ruin and target chances of a few bankrolls."""

import argparse
import dataclasses
import os

from paper_table.analysis import advisor, systems
from paper_table.table import money
from paper_table.runs.files import is_page, write_whole
from paper_table.commands.json_output import print_json
from paper_table.commands.libraries import needs
from paper_table.commands.option_groups import (CHIPS_TRIED, add_chips_option,
                                                add_grid_balance_option, add_json_option,
                                                add_max_minutes_option, add_street_limit_option,
                                                player_group, table_group)
from paper_table.commands.option_types import counts, seconds_per_spin
from paper_table.commands.output_files import check_output_target
from paper_table.commands.progress import still_working
from paper_table.commands.words import cap_words, chance_text
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document
from paper_table.table.checks import CURRENCY, MODES
from paper_table.table.table import TableSettings
from paper_table.commands import advise

PACE = TableSettings().spin_seconds
# Bankrolls of the panel, as multiples of the balance, and the target of each series
# (a multiple of its bankroll) that ends it when ruin does not come first.
BANKROLL_MULTIPLES = (1, 2, 5, 10)
TARGET_MULTIPLE = 2
# Why the page has no bankroll panel: by whether the sessions have a time limit.
NO_PANEL = {False: " (no bankroll panel: no series solver)",
            True: " (no bankroll panel: a series is solved for sessions without a time limit)"}


def _paces(text):
    """Comma-separated seconds per spin, each checked like every command's pace."""
    paces = [seconds_per_spin(part) for part in text.split(",") if part.strip()]
    if not paces:
        raise argparse.ArgumentTypeError(f"no number of seconds in {text!r}")
    return tuple(int(pace) if pace.is_integer() else pace for pace in dict.fromkeys(paces))


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "explore", help="write an interactive page over the exact odds of every goal, max "
                        "loss, chip, mode and wait")
    player = player_group(parser)
    add_grid_balance_option(player)
    player.add_argument("--wait", type=counts, default=(0, 2), metavar="SPINS[,SPINS...]",
                        help="losing streaks, in spins, to sit out before staking, "
                             "comma-separated; the page switches between them (default: 0,2)")
    add_max_minutes_option(player)
    table = table_group(parser)
    add_chips_option(table, CHIPS_TRIED)
    add_street_limit_option(table, TableSettings().street_limit)
    table.add_argument("--seconds-per-spin", type=_paces, dest="paces",
                       default=_paces(f"{PACE},{PACE / 2},{PACE * 2}"),
                       metavar="SECONDS[,SECONDS...]",
                       help="paces of the table, in seconds per spin, for the time figures, "
                            f"comma-separated; the page opens on the first and switches "
                            f"between them (default: {PACE:g},{PACE / 2:g},{PACE * 2:g}, "
                            "the other commands' pace first); with --max-minutes only the "
                            "first, since the cap in spins follows the pace")
    parser.add_argument("--out", default="explorer.html", metavar="FILE.html",
                        help="the page to write (default: %(default)s); an existing file "
                             "is replaced only when it is a page the paper table wrote")
    add_json_option(parser, "what was written")
    return parser


# The cell's fields the page holds: all but those the whole grid shares.
CELL_FIELDS = tuple(field.name for field in dataclasses.fields(advisor.Cell)
                    if field.name not in ("balance", "street_limit", "seconds_per_spin"))


def page_cell(cell, paces):
    """An advisor cell as the page holds it: its settings and figures, with the time
    figures at every pace."""
    # A refused cell keeps its settings and why; the page needs no empty figures.
    figures = {}
    for field in CELL_FIELDS:
        value = getattr(cell, field)
        if value is not None or field == "refusal":
            figures[field] = value
    if cell.solved:
        figures["minutes"] = [cell.minutes_at(pace) for pace in paces]
        figures["profit_per_hour"] = [cell.profit_per_hour_at(pace) for pace in paces]
    return figures


def label(cell, currency):
    notes = advisor.caveats(cell)
    return (f"chip {cell.chip}, {cell.mode}, goal {cell.goal}, max loss {cell.max_loss}: "
            f"{chance_text(cell.chance)} for {cell.expected_loss:.2f} {currency} expected loss per "
            "session" + (f" ({'; '.join(notes)})" if notes else ""))


def series_rows(series, cell, balance):
    """The ruin and target chances of the series of sessions with `cell`'s settings
    from each bankroll of the panel (multiples of `balance`, cents), each played until
    it doubles or falls below the max loss; a bankroll whose series is refused (past its
    bound) is left out."""
    rows = []
    for multiple in BANKROLL_MULTIPLES:
        bankroll = money.from_cents(balance * multiple)
        target = money.from_cents(balance * multiple * TARGET_MULTIPLE)
        try:
            figures = series(cell.chip, bankroll, cell.goal, cell.max_loss, None,
                             mode=cell.mode, street_limit=cell.street_limit, target=target,
                             wait=cell.wait)
        except ValueError:
            continue
        rows.append({"bankroll": bankroll, "ruin": figures["ruin"],
                     "target": figures["target"], "expected_final": figures["expected_final"],
                     "expected_sessions": figures["expected_sessions"]})
    return rows


def frontier_points(velloran, cells, balance, currency, capped=False):
    """The advisor's frontier as the page holds it: each point's figures, a label
    naming its settings and, when this build solves series and the sessions have no
    time limit (a series is solved for uncapped sessions), its bankroll rows (from
    multiples of `balance`, cents)."""
    series = None if capped else getattr(velloran, "Velloran_Exact_Series", None)
    points = []
    for cell in advisor.envelope(cells):
        point = {**page_cell(cell, ()), "label": label(cell, currency)}
        if series is not None:
            point["series"] = series_rows(series, cell, balance)
        points.append(point)
    return points


def systems_panel(velloran, frontier, setting):
    """Velloran beside the classic systems at the frontier's setting nearest an even
    chance (where the bankroll panel opens), at the setting's balance, street limit and
    pace, as `velloran compare` lists them; None for a build without the systems'
    solver."""
    if not hasattr(velloran, "Velloran_Exact_System_Odds") or not frontier:
        return None
    point = min(frontier, key=lambda p: abs(p["chance"] - 50))
    # The point's amounts are the page's (the host's numbers); the systems take cents.
    settings = dict(balance=setting.balance, goal=money.to_cents(point["goal"]),
                    max_loss=money.to_cents(point["max_loss"]),
                    base_unit=money.to_cents(point["chip"]), mode=point["mode"],
                    street_limit=setting.street_limit)
    wait = point.get("wait", 0)
    rows = [systems.solve_row(velloran, system, bet, **settings,
                              seconds_per_spin=setting.seconds_per_spin, wait=wait,
                              max_spins=setting.max_spins)
            for system, bet in systems.pairs()]
    if setting.max_spins is None:
        # The length's spread where it can be had, as `compare` shows it.
        rows = [systems.with_length(velloran, row, **settings, wait=wait) for row in rows]
    rows = systems.ranked(rows)
    # Short lines, as the page's engine writes them: plotly clips a long title.
    return {"title": f"the systems at chip {point['chip']}, {point['mode']},<br>goal "
                     f"{point['goal']}, max loss {point['max_loss']}"
                     f"{f', Velloran waits {wait}' if wait else ''},<br>a spin every "
                     f"{setting.seconds_per_spin:g} s",
            "rows": [{**row.figures(), "label": row.label} for row in rows],
            # What the page's engine solves again for another setting, in this order.
            "pairs": [{"system": system, "bet": bet,
                       "label": systems.Row(system, bet, setting.seconds_per_spin).label}
                      for system, bet in systems.pairs()]}


def run(args, velloran, out, err):
    needs("plotly")
    from paper_table.show.pages.engine import engine_script
    from paper_table.show.pages.explorer import explorer_html

    # The advisor's checks and grid, at the first pace; the page adds the others. A
    # session's time limit is a number of spins at one pace: the page keeps that pace.
    if args.max_minutes is not None:
        args.paces = args.paces[:1]
    args.seconds_per_spin, args.chart = args.paces[0], None
    setting = advise.check(args)
    check_output_target(args.out, "--out", is_page, "page", "a page the paper table wrote")
    cells = advise.solve_grid(setting, velloran, err)
    if not any(cell.solved for cell in cells):
        raise CommandError("no setting of the grid can be solved: " + cells[0].refusal)
    with still_working(err, "solving the bankroll panel and the classic systems"):
        frontier = frontier_points(velloran, cells, setting.balance, CURRENCY,
                                   capped=setting.max_spins is not None)
        panel = systems_panel(velloran, frontier, setting)
    grid = {"balance": setting.amount("balance"), "currency": CURRENCY,
            "goals": list(map(money.from_cents, advisor.goals_for(setting.balance))),
            "max_losses": list(map(money.from_cents, advisor.max_losses_for(setting.balance))),
            "chips": list(setting.chip_amounts),
            "chip": advisor.best_chip(cells, setting.chip_amounts, MODES[0]),
            "modes": list(MODES),
            "waits": list(args.wait), "paces": list(args.paces),
            "street_limit": setting.amount("street_limit"),
            "spin_limit": setting.spin_limit,
            "max_minutes": setting.max_minutes, "max_spins": setting.max_spins,
            "cells": [page_cell(cell, args.paces) for cell in cells]}
    engine = engine_script()
    page = explorer_html(grid, frontier, engine=engine,
                         systems=panel)
    write_whole(args.out, lambda file: file.write(page), encoding="utf-8")
    solved = sum(cell.solved for cell in cells)
    answer = (f"explorer: {len(cells)} settings ({solved} solved, {len(cells) - solved} "
              f"refused), {len(frontier)} on the frontier"
              f"{'' if 'series' in frontier[0] else NO_PANEL[setting.max_spins is not None]}"
              f"{'' if engine else ' (grid only: typing needs the built engine)'}"
              f"{cap_words(setting)}: "
              f"{os.path.abspath(args.out)}")
    if args.json:
        print_json(answer_document(
            {"balance": grid["balance"], "chips": grid["chips"], "waits": grid["waits"],
             "street_limit": grid["street_limit"], "seconds_per_spin": grid["paces"],
             "max_minutes": setting.max_minutes, "max_spins": setting.max_spins},
            answer, page=os.path.abspath(args.out), settings_tried=len(cells),
            settings_solved=solved, frontier_points=len(frontier),
            bankroll_panel="series" in frontier[0], engine=bool(engine)), out)
    else:
        print(answer, file=out)
    return 0
