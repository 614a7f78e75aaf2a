"""Benchmark of the classic systems' exact odds (Velloran_Exact_System_Odds).

Times a comparison of every system at the default setting (balance 100, goal 20,
max loss 50, base unit 1: the pairs `velloran compare` solves by default, and the
whole command without its chart), each system on each bet there, and Martingale at
(base unit 0.01, balance 1000, goal 100, max loss 500) on each bet beside Velloran's
own chain at the same setting, as cost per state, and D'Alembert and Fibonacci on 24
numbers at (base unit 0.01, balance 100, goal 20, max loss 50) and at the larger
settings of WIDER, all measured in one run.
Settings whose chains pass the engine's bounds are listed with the time their refusal
takes. With --baseline DIR, the same figures are measured first for a Velloran module
installed in DIR (an earlier build), in a child interpreter, in the same run.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/systems_bench.py [--baseline DIR]
"""

import argparse
import io
import os
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
Velloran = cli = systems = None  # imported by load(), from the module folder given or installed

REPEATS = 5
DEFAULT = (1, 100, 20, 50, "Conservative", 1000)
LARGE = (0.01, 1000, 100, 500)
WANDERING = (0.01, 100, 20, 50)
# Wider sessions of the systems whose counter steps back on a win: chains of 50,000 to
# 430,000 states solved rung by rung (their eliminations made millions of edges, and the
# last passed the memory budget), and two with a unit of 0.99 (base unit 0.12375), whose
# potentials fall off the ladder's steps: still eliminated.
WIDER = [("dalembert", (0.01, 200, 50, 100)), ("fibonacci", (0.01, 200, 50, 100)),
         ("dalembert", (0.01, 300, 60, 150)), ("dalembert", (0.02, 1000, 100, 500)),
         ("dalembert", (0.12375, 100, 20, 50)), ("fibonacci", (0.12375, 100, 20, 50))]


def best_cpu_time(run, repeats=REPEATS, slow=None):
    """Best CPU time of a few runs, with the last run's answer: time spent waiting for
    a shared core is not the run's cost. With `slow` (seconds), a run that takes longer
    than that is repeated only `repeats` times, a quicker one REPEATS times: a chain of a
    few milliseconds needs more runs than a couple to show its cost on a shared machine."""
    best, answer, done = float("inf"), None, 0
    while done < repeats or (slow is not None and done < REPEATS and best < slow):
        # The previous answer is let go before the clock starts: a run is timed for its
        # own answer, not for freeing the one before it.
        answer = None
        start = time.process_time()
        answer = run()
        best = min(best, time.process_time() - start)
        done += 1
    return best, answer


def solve(system, bet, settings):
    try:
        return Velloran.Velloran_Exact_System_Odds(system, bet, *settings)
    except ValueError as error:
        return str(error)


def load(module_dir):
    """Imports Velloran (from `module_dir` first, when given) and the paper table."""
    global Velloran, cli, systems
    sys.path[:0] = [p for p in (module_dir, os.path.join(ROOT, "tests", "support", "host"), ROOT)
                    if p]
    import Velloran
    from paper_table import cli
    from paper_table.analysis import systems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", help="directory of an earlier Velloran build to compare")
    parser.add_argument("--module-dir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.baseline:
        print(f"## before: the module in {args.baseline}", flush=True)
        subprocess.run([sys.executable, __file__, "--module-dir", args.baseline], check=True)
        print("\n## after: the module installed", flush=True)
    load(args.module_dir)
    figures()


def figures():
    pairs = systems.pairs(systems.SYSTEMS, systems.DEFAULT_BETS)
    seconds, _ = best_cpu_time(lambda: [solve(s, b, DEFAULT) for s, b in pairs])
    print(f"default setting {DEFAULT}: the {len(pairs)} pairs `compare` solves: "
          f"{seconds * 1e3:.2f} ms")
    seconds, _ = best_cpu_time(lambda: cli.main(["compare"], io.StringIO(), io.StringIO()))
    print(f"`velloran compare` at its defaults, in process, no chart: {seconds * 1e3:.1f} ms")
    print()
    print("| system | bet | states | time | chance |")
    print("|---|---|---|---|---|")
    for system, bet in systems.pairs(systems.SYSTEMS, systems.BETS):
        seconds, odds = best_cpu_time(lambda: solve(system, bet, DEFAULT))
        print(f"| {system} | {bet} | {odds['states']} | {seconds * 1e3:.3f} ms | "
              f"{odds['percentage']:.3f}% |")
    print()
    print(f"Setting {LARGE} (no mode: the simulator's rules for Velloran)")
    print("| chain | states | time | per state | x Velloran's per state |")
    print("|---|---|---|---|---|")
    seconds, odds = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*LARGE), repeats=3)
    own = seconds / odds["states"]
    print(f"| Velloran (simulator) | {odds['states']} | {seconds * 1e3:.1f} ms | "
          f"{own * 1e9:.1f} ns | 1 |")
    for system, bet in [("martingale", 18), ("martingale", 12), ("martingale", 1),
                        ("martingale", 24), ("flat", 24), ("flat", 18), ("paroli", 24),
                        ("paroli", 18), ("dalembert", 18), ("dalembert", 12), ("dalembert", 1),
                        ("fibonacci", 18), ("fibonacci", 12), ("fibonacci", 1), ("dalembert", 24),
                        ("fibonacci", 24)]:
        seconds, odds = best_cpu_time(lambda: solve(system, bet, LARGE), repeats=2, slow=0.5)
        if isinstance(odds, str):
            print(f"| {system} on {bet} | refused in {seconds * 1e3:.0f} ms: {odds} | | | |")
            continue
        per = seconds / odds["states"]
        print(f"| {system} on {bet} | {odds['states']} | {seconds * 1e3:.1f} ms | "
              f"{per * 1e9:.1f} ns | {per / own:.1f} |")
    print()
    print("The systems whose counter steps back on a win")
    print("| chain | states | time | per state | x Velloran's per state above |")
    print("|---|---|---|---|---|")
    for system, settings in [("dalembert", WANDERING), ("fibonacci", WANDERING)] + WIDER:
        seconds, odds = best_cpu_time(lambda: solve(system, 24, settings),
                                      repeats=3 if settings == WANDERING else 1)
        if isinstance(odds, str):
            print(f"| {system} on 24 at {settings} | refused in {seconds * 1e3:.0f} ms: "
                  f"{odds} | | | |")
            continue
        per = seconds / odds["states"]
        print(f"| {system} on 24 at {settings} | {odds['states']} | {seconds * 1e3:.0f} ms | "
              f"{per * 1e9:.0f} ns | {per / own:.0f} |")


if __name__ == "__main__":
    main()
