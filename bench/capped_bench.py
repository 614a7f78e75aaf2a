"""Benchmark of the capped exact odds (Velloran_Exact_Odds with max_spins).

A session capped at one hour of table time at 30 s a spin (120 table spins) and at three
hours (360) against the uncapped solve of the same setting, on the chains the commands
solve: the live session's rules (Conservative and Normal) and the simulator's, with the
waiting counts 0 and 2 (the simulator never waits); then the memory held at once and the
refusal of a cap past the work. Best CPU time of a few runs: time spent waiting for a
shared core is not the solve's cost.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/capped_bench.py [--baseline DIR]
DIR: an earlier build installed by `pip install --no-deps --target DIR <wheel>`, measured
in a child interpreter in the same run.
"""

import argparse
import json
import os
import subprocess
import sys
import time

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "host")
REPEATS = 5
SETTINGS = [
    # (base_unit, balance, goal, max_loss, mode), waits
    ((0.02, 1000, 100, 500, "Conservative"), (0, 2)),
    ((0.02, 1000, 100, 500, "Normal"), (0, 2)),
    ((0.02, 1000, 100, 500, None), (0,)),
    ((1, 100, 20, 50, "Conservative"), (2,)),
    ((0.1, 1000, 100, 500, "Conservative"), (0,)),
]
CAPS = (120, 360)   # one hour and three hours at 30 s a spin
PAST_THE_WORK = ((0.02, 1000, 100, 500, None), 1000)


def best_cpu_time(run, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        run()
        best = min(best, time.process_time() - start)
    return best


def measure(velloran):
    """{key: figures} of every setting, wait and cap (None: uncapped)."""
    rows = {}
    for settings, waits in SETTINGS:
        for wait in waits:
            extra = {"wait": wait} if wait else {}
            for cap in (None, *CAPS):
                key = json.dumps([settings, wait, cap])
                if cap is not None:
                    extra["max_spins"] = cap
                velloran._exact_memory()          # the peak counted from here
                try:
                    first = best_cpu_time(
                        lambda: velloran.Velloran_Exact_Odds(*settings, **extra), repeats=1)
                except ValueError as error:
                    rows[key] = {"refused": str(error), "seconds": None}
                    continue
                seconds = min(first, best_cpu_time(
                    lambda: velloran.Velloran_Exact_Odds(*settings, **extra)))
                figures = velloran.Velloran_Exact_Odds(*settings, **extra)
                rows[key] = {"seconds": seconds, "states": figures["states"],
                             "goal": figures["goal"],
                             "peak": velloran._exact_memory()["peak"]}
    settings, cap = PAST_THE_WORK
    velloran._exact_memory()
    start = time.process_time()
    try:
        velloran.Velloran_Exact_Odds(*settings, max_spins=cap)
        words = "solved"
    except ValueError as error:
        words = str(error)
    rows["past"] = {"seconds": time.process_time() - start, "refused": words,
                    "peak": velloran._exact_memory()["peak"]}
    return rows


def shown(row):
    if row is None:
        return "-"
    if row["seconds"] is None:
        return "refused"
    return f"{1000 * row['seconds']:.2f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", help="an earlier build's folder, measured beside")
    parser.add_argument("--json", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    sys.path[:0] = [HOST]
    import Velloran

    rows = measure(Velloran)
    if options.json:
        print(json.dumps(rows))
        return
    before = {}
    if options.baseline:
        child = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--json"], check=True,
            capture_output=True, text=True,
            env={**os.environ, "PYTHONPATH": os.pathsep.join(
                [os.path.abspath(options.baseline), os.environ.get("PYTHONPATH", "")])})
        before = json.loads(child.stdout)
    print(f"{'setting':<38} {'wait':>4} {'cap':>5} {'now':>11} {'x uncapped':>10} "
          f"{'states':>8} {'peak KiB':>9} {'before':>11}")
    for settings, waits in SETTINGS:
        for wait in waits:
            uncapped = rows[json.dumps([settings, wait, None])]["seconds"]
            for cap in (None, *CAPS):
                key = json.dumps([settings, wait, cap])
                row = rows[key]
                ratio = ("" if row["seconds"] is None or cap is None
                         else f"{row['seconds'] / uncapped:.2f}")
                states = row.get("states", "")
                peak = row["peak"] // 1024 if "peak" in row else ""
                print(f"{str(settings):<38} {wait:>4} {str(cap or '-'):>5} {shown(row):>11} "
                      f"{ratio:>10} {states:>8} {peak:>9} {shown(before.get(key)):>11}")
    past = rows["past"]
    print(f"{PAST_THE_WORK}: {past['refused']} ({past['seconds']:.2f} s, "
          f"peak {past['peak'] // 1024} KiB)")
    if before:
        print(f"before: {before['past']['refused']} ({before['past']['seconds']:.2f} s)")


if __name__ == "__main__":
    main()
