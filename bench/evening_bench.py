"""Benchmark of an evening's bankroll (`bankroll --hours`).

Times, as CPU time (best of a few runs), the evening of 1 and 3 hours at 30 s a spin
from bankrolls of 100 and 1000 (chip 1, goal 20, max loss 50, Conservative, wait 2),
with and without a target, then the search for the bankroll that keeps ruin under 5%:
the engine's walk of the session spin by spin apart, then the whole evening.

Run with the host's interpreter after installing the wheel:
    PYTHONPATH=. .venv/py3.12/bin/python bench/evening_bench.py
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "host"))
sys.path.insert(0, os.path.join(HERE, ".."))

import Velloran  # noqa: E402
from paper_table.analysis import evening  # noqa: E402

REPEATS = 3
RULES = dict(mode="Conservative", wait=2)
GOAL, MAX_LOSS, CHIP, SECONDS_PER_SPIN = 20, 50, 1, 30


def best_cpu_time(run, repeats=REPEATS):
    best, answer = float("inf"), None
    for _ in range(repeats):
        start = time.process_time()
        answer = run()
        best = min(best, time.process_time() - start)
    return best, answer


def main():
    print("| hours | bankroll | target | session walk | evening | ruin | target reached | "
          "sessions |")
    print("|---|---|---|---|---|---|---|---|")
    for hours in (1, 3):
        spins = int(hours * 3600 // SECONDS_PER_SPIN)
        for bankroll, target in ((100, None), (100, 150), (1000, None), (1000, 1200)):
            walk, _ = best_cpu_time(lambda: Velloran._exact_session_spins(
                CHIP, bankroll, GOAL, MAX_LOSS, max_spins=spins, **RULES))
            seconds, answer = best_cpu_time(lambda: evening.solve(
                Velloran, CHIP, bankroll, GOAL, MAX_LOSS, spins, target=target, **RULES))
            print(f"| {hours} | {bankroll} | {target or '-'} | {walk * 1e3:.1f} ms | "
                  f"{seconds:.3f} s | {answer.ruin:.4f} | {answer.target:.4f} | "
                  f"{answer.expected_sessions:.2f} |")
    print()
    print("| hours | bankroll for ruin <= 5% | its ruin | search |")
    print("|---|---|---|---|")
    for hours in (1, 3):
        spins = int(hours * 3600 // SECONDS_PER_SPIN)
        seconds, (needed, answer) = best_cpu_time(lambda: evening.bankroll_for(
            Velloran, 0.05, CHIP, GOAL, MAX_LOSS, spins, **RULES), repeats=1)
        print(f"| {hours} | {needed} | {answer.ruin:.4f} | {seconds:.2f} s |")


if __name__ == "__main__":
    main()
