"""Benchmark of the advisor's default grid, what `velloran advise --balance 100` solves:
goal 5% to 100% of the balance x max loss 10% to 100% x the paper table's eight chips
x both modes, wait 0, street limit 1000. Reports the cells, the states of their chains,
the solves the largest-stake search adds, and the best CPU time of a few runs.

Run with the host's interpreter after installing the wheel, from the repository root:
    .venv/py3.12/bin/python bench/advisor_bench.py
"""

import os
import sys
import types

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path[:0] = [ROOT, os.path.join(ROOT, "tests", "support", "host")]

import Velloran  # noqa: E402
from exact_bench import best_cpu_time  # noqa: E402  (this folder is on the path)
from paper_table.analysis import advisor  # noqa: E402
from paper_table.table.setting import Setting  # noqa: E402

REPEATS = 5
BALANCE = 100
STREET_LIMIT = 1000


def counted(solve):
    """Velloran with its Velloran_Exact_Odds counting the solves, their states, and the
    solves of the largest-stake search (those at a street limit other than the grid's)."""
    tally = {"solves": 0, "states": 0, "probes": 0}

    def odds(*args, **kwargs):
        answer = solve(*args, **kwargs)
        tally["solves"] += 1
        tally["states"] += answer["states"]
        tally["probes"] += args[5] not in (None, STREET_LIMIT)
        return answer

    return types.SimpleNamespace(Velloran_Exact_Odds=odds), tally


def report(waits):
    setting = Setting.of(BALANCE, mode=None, waits=waits, street_limit=STREET_LIMIT)
    chips = setting.chip_amounts
    stand_in, tally = counted(Velloran.Velloran_Exact_Odds)
    cells = advisor.grid(stand_in, setting)
    solved = [cell for cell in cells if cell.solved]
    seconds = best_cpu_time(lambda: advisor.grid(Velloran, setting), REPEATS)
    cell_states = sum(cell.states for cell in solved)
    print(f"balance {BALANCE}, chips {chips}, both modes, waits {waits}: {len(cells)} cells, "
          f"{len(solved)} solved ({len(cells) - len(solved)} cannot stake or refused)")
    print(f"  {cell_states:,} states in the cells' chains; {tally['solves']:,} solves with "
          f"{tally['states']:,} states in all ({tally['probes']:,} solves for the largest "
          "stakes)")
    print(f"  best CPU time of {REPEATS}: {seconds:.2f} s "
          f"({seconds / tally['states'] * 1e9:.0f} ns per state solved)")


def main():
    print(f"Python {sys.version.split()[0]}")
    report((0,))
    report((0, 2, 4))


if __name__ == "__main__":
    main()
