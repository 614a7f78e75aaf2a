"""Benchmark of the capped exact odds (Velloran_Exact_Odds with max_spins).

A session capped at one hour of table time at 30 s a spin (120 table spins) against
the uncapped solve of the same setting, on the chains the commands solve (the live
session's rules, Conservative and Normal), with the waiting counts 0 and 2; then
caps of 3 hours and the memory held at once. Best CPU time of a few runs: time spent
waiting for a shared core is not the solve's cost.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/capped_bench.py
"""

import os
import sys
import time

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "host")
REPEATS = 5
SETTINGS = [
    # (base_unit, balance, goal, max_loss, mode)
    (0.02, 1000, 100, 500, "Conservative"),
    (0.02, 1000, 100, 500, "Normal"),
    (1, 100, 20, 50, "Conservative"),
    (0.1, 1000, 100, 500, "Conservative"),
]
CAPS = (120, 360)   # one hour and three hours at 30 s a spin


def best_cpu_time(run, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        run()
        best = min(best, time.process_time() - start)
    return best


def main():
    sys.path[:0] = [HOST]
    import Velloran

    print(f"{'setting':<42} {'wait':>4} {'cap':>5} {'uncapped ms':>12} {'capped ms':>10} "
          f"{'ratio':>6} {'states':>8} {'peak KiB':>9}")
    for settings in SETTINGS:
        for wait in (0, 2):
            uncapped = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*settings, wait=wait))
            for cap in CAPS:
                Velloran._exact_memory()          # the peak counted from here
                try:
                    capped = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(
                        *settings, wait=wait, max_spins=cap), repeats=1)
                except ValueError as error:
                    print(f"{str(settings):<42} {wait:>4} {cap:>5} {1000 * uncapped:12.2f} "
                          f"refused: {error}")
                    continue
                capped = min(capped, best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(
                    *settings, wait=wait, max_spins=cap)))
                peak = Velloran._exact_memory()["peak"]
                figures = Velloran.Velloran_Exact_Odds(*settings, wait=wait, max_spins=cap)
                print(f"{str(settings):<42} {wait:>4} {cap:>5} {1000 * uncapped:12.2f} "
                      f"{1000 * capped:10.2f} {capped / uncapped:6.2f} "
                      f"{figures['states']:>8} {peak // 1024:>9}")


if __name__ == "__main__":
    main()
