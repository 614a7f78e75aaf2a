"""Benchmark of the exact series (Velloran_Exact_Series).

Times a 10-session series from a bankroll of 1000 and a series until a target of
twice the bankroll, with the bankrolls the solve held and the states of the
session chains it solved, all measured in one run, for the simulator's rules
and the Conservative live rules at two chip values.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/series_bench.py
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "host"))

import Velloran  # noqa: E402

REPEATS = 5
BANKROLL, GOAL, MAX_LOSS = 1000, 100, 500


def best_cpu_time(run, repeats=REPEATS):
    """Best CPU time of a few runs, with the last run's answer."""
    best, answer = float("inf"), None
    for _ in range(repeats):
        start = time.process_time()
        answer = run()
        best = min(best, time.process_time() - start)
    return best, answer


def main():
    print("| series | rules | base unit | time | bankrolls | session states | ruin | target |")
    print("|---|---|---|---|---|---|---|---|")
    for mode in (None, "Conservative"):
        for base_unit in (1, 0.1):
            for name, keywords in (("10 sessions", {"sessions": 10}),
                                   (f"until {2 * BANKROLL}", {"target": 2 * BANKROLL})):
                seconds, series = best_cpu_time(lambda: Velloran.Velloran_Exact_Series(
                    base_unit, BANKROLL, GOAL, MAX_LOSS, mode=mode, **keywords),
                    repeats=REPEATS if base_unit >= 1 else 2)
                target = "-" if series["target"] is None else f"{series['target']:.4f}"
                print(f"| {name} | {mode or 'simulator'} | {base_unit} | "
                      f"{seconds * 1e3:.1f} ms | {series['states']} | "
                      f"{series['session_states']} | {series['ruin']:.4f} | {target} |")


if __name__ == "__main__":
    main()
