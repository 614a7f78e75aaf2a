"""velloran explore: one offline page over the advisor's exact grid (goal x max loss x
chip x mode x wait) with heat maps, the frontier and, where this build solves series,
the ruin and target chances of a few bankrolls."""

import argparse
import dataclasses
import math
import os

from .. import advisor, money
from ..files import is_page, write_whole
from ..options import CommandError, chips, count, money_amount, needs
from ..table import TableSettings

PACE = TableSettings().spin_seconds
# Bankrolls of the panel, as multiples of the max loss, and the target of each series
# (a multiple of its bankroll) that ends it when ruin does not come first.
BANKROLL_MULTIPLES = (2, 5, 10, 20)
TARGET_MULTIPLE = 2
LONGEST_PACE = 24 * 3600     # a spin that takes a day is surely a typo


def _list_of(kind, what):
    def parse(text):
        values = [kind(part.strip()) for part in text.split(",") if part.strip()]
        if not values:
            raise argparse.ArgumentTypeError(f"no {what} given")
        return tuple(dict.fromkeys(values))
    return parse


def _pace(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not 0 < value <= LONGEST_PACE:
        raise argparse.ArgumentTypeError(f"seconds per spin must be above 0 and at most "
                                         f"{LONGEST_PACE}: {text.strip()}")
    return int(value) if value.is_integer() else value


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "explore", help="write an interactive page over the exact odds of every goal, max "
                        "loss, chip, mode and wait")
    parser.add_argument("--balance", type=money_amount, default=100,
                        help="the balance a session starts from (default: %(default)s)")
    parser.add_argument("--chips", type=chips, default=TableSettings().chips,
                        help="chip values to compare, comma-separated (default: "
                             f"{','.join(map(str, TableSettings().chips))})")
    parser.add_argument("--wait", type=_list_of(count, "waiting counts"), default=(0, 2),
                        help="losing streaks to sit out before staking, comma-separated "
                             "(default: 0,2)")
    parser.add_argument("--seconds-per-spin", type=_list_of(_pace, "paces"),
                        default=tuple(_pace(str(PACE * k)) for k in (0.5, 1, 2)),
                        help="paces of the table for the time figures, comma-separated "
                             f"(default: {PACE / 2:g},{PACE:g},{PACE * 2:g})")
    parser.add_argument("--street-limit", type=money_amount,
                        default=TableSettings().street_limit,
                        help="largest stake the table takes on one street (default: "
                             "%(default)s)")
    parser.add_argument("--out", default="explorer.html", metavar="FILE.html",
                        help="the page to write (default: %(default)s); an existing file "
                             "is replaced only when it is a page the paper table wrote")
    return parser


def _target(path):
    """Refuses an --out that would fail late or replace a file the paper table did
    not write."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise CommandError(f"cannot write the page {path!r}: no such folder")
    if os.path.lexists(path) and not is_page(path):
        raise CommandError(f"--out {path!r} exists and is not a page the paper table "
                           "wrote; it is left alone: choose another file name")
    if not os.access(folder, os.W_OK):
        raise CommandError(f"cannot write the page {path!r}: the folder is not writable")


def _number(value):
    return None if value is None or (isinstance(value, float) and math.isnan(value)) else value


def page_cell(cell, paces):
    """An advisor cell as the page holds it: its settings and figures, with the time
    figures at every pace."""
    # A refused cell keeps its settings and why; the page needs no empty figures.
    figures = {name: value for name, value in dataclasses.asdict(cell).items()
               if name not in ("balance", "street_limit", "seconds_per_spin")
               and (value is not None or name == "refusal")}
    at_pace = [dataclasses.replace(cell, seconds_per_spin=pace) for pace in paces]
    if cell.solved:
        figures["minutes"] = [c.minutes for c in at_pace]
        figures["profit_per_hour"] = [_number(c.profit_per_hour) for c in at_pace]
    return figures


def label(cell, currency):
    return (f"chip {cell.chip}, {cell.mode}, goal {cell.goal}, max loss {cell.max_loss}: "
            f"{cell.chance:.3f}% for {cell.expected_loss:.2f} {currency} expected loss per "
            "session")


def _bankroll(velloran, rows, currency):
    """The ruin and target chances of a few bankrolls playing the frontier's setting
    nearest an even chance, or None when this build cannot solve a series."""
    series = getattr(velloran, "Velloran_Exact_Series", None)
    if series is None or not rows:
        return None
    cell = min(rows, key=lambda row: abs(row.cell.chance - 50)).cell
    results = []
    for multiple in BANKROLL_MULTIPLES:
        bankroll = money.from_cents(money.to_cents(cell.max_loss) * multiple)
        target = money.from_cents(money.to_cents(bankroll) * TARGET_MULTIPLE)
        try:
            figures = series(cell.chip, bankroll, cell.goal, cell.max_loss, None,
                             mode=cell.mode, street_limit=cell.street_limit, target=target)
        except ValueError:             # a span past the series' bound: left out
            continue
        results.append({"bankroll": bankroll, "target_amount": target,
                        "ruin": figures["ruin"], "target": figures["target"],
                        "expected_final": figures["expected_final"],
                        "expected_sessions": figures["expected_sessions"]})
    if not results:
        return None
    return {"title": f"sessions of chip {cell.chip}, {cell.mode}, goal {cell.goal}, max "
                     f"loss {cell.max_loss} until the bankroll doubles or falls below the "
                     "max loss", "rows": results, "currency": currency}


def run(args, velloran, out, err):
    needs("plotly")
    from ..pages.explorer import explorer_html

    if money.to_cents(args.balance) <= 0:
        raise CommandError("the balance must be above 0")
    if any(money.to_cents(chip) <= 0 for chip in args.chips):
        raise CommandError("every chip must be above 0: " + ", ".join(map(str, args.chips)))
    _target(args.out)
    currency = "USD"
    paces = args.seconds_per_spin
    cells = advisor.grid(velloran, args.balance, args.chips, advisor.MODES, args.wait,
                         street_limit=args.street_limit, seconds_per_spin=paces[0])
    if not any(cell.solved for cell in cells):
        raise CommandError("no setting of the grid can be solved: " + cells[0].refusal)
    rows = advisor.frontier(cells)
    frontier = [{**page_cell(cell, paces), "label": label(cell, currency)}
                for cell in advisor.envelope(cells)]
    grid = {"balance": args.balance, "currency": currency,
            "goals": advisor.goals_for(args.balance),
            "max_losses": advisor.max_losses_for(args.balance), "chips": list(args.chips),
            "chip": advisor.best_chip(cells, args.chips, advisor.MODES[0]),
            "modes": list(advisor.MODES), "waits": list(args.wait), "paces": list(paces),
            "cells": [page_cell(cell, paces) for cell in cells]}
    page = explorer_html(grid, frontier, _bankroll(velloran, rows, currency))
    write_whole(args.out, page)
    solved = sum(cell.solved for cell in cells)
    print(f"explorer: {len(cells)} settings ({solved} solved, {len(cells) - solved} "
          f"refused), {len(frontier)} on the frontier: {os.path.abspath(args.out)}", file=out)
    return 0
