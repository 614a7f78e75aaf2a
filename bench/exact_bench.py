"""Benchmark of the exact odds (Velloran_Exact_Odds).

Compares one exact solve with one sampled estimate (Velloran_Percentage on a
Python randint wheel, as the host draws); reports time and peak memory per state
of simulator and Conservative chains; solves the same simulator chain with
numpy + scipy.sparse (spsolve) as a peer; times a grid of 3000 settings and the
refusals of chains past the bound. With --baseline DIR, the engine's figures are
measured in the same run for a Velloran module installed in DIR (an earlier
build), in a child interpreter.

Run with the host's interpreter after installing the wheel and the benchmark's
peers (pip install -r bench/requirements.txt):
    .venv/py3.12/bin/python bench/exact_bench.py [--baseline DIR]
"""

import argparse
import math
import os
import random
import subprocess
import sys
import time
import types

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "host")
REPEATS = 7
SIMULATOR = (0.02, 1000, 100, 500)
CONSERVATIVE = (0.2527, 100, 31, 75.75, "Conservative")
# (0.0269, 250, 50.98, 52.0, "Conservative") was refused here too; it now solves
# (25.6 million states): bench/bound_bench.py times it.
PAST_THE_BOUND = [(0.01, 10**9, 10**6, 10**6), (0.013, 100, 20, 50, "Conservative"),
                  (4.179, 10000, 6285.0, 4145.0, "Conservative")]
# Balance 100: 20 goals x 10 loss limits x 5 chips x 3 rule sets.
GRID = [(chip, 100, goal, loss, *mode)
        for goal in range(5, 101, 5) for loss in range(10, 101, 10)
        for chip in (0.1, 0.25, 0.5, 1, 2) for mode in ((), ("Normal",), ("Conservative",))]


def best_cpu_time(run, repeats=REPEATS):
    """Best CPU time of a few runs: time spent waiting for a shared core is not the run's cost."""
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        run()
        best = min(best, time.process_time() - start)
    return best


def peak_memory_of_solve(settings, module_dir):
    """Peak resident memory added by one solve, in a fresh interpreter (KiB): the peak
    is reset through /proc/self/clear_refs (Linux) after the import."""
    code = (
        "import sys; sys.path[:0] = [%r, %r]; import Velloran\n"
        "def status(key):\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith(key): return int(line.split()[1])\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "before = status('VmRSS')\n"
        "Velloran.Velloran_Exact_Odds(*%r)\n"
        "print(status('VmHWM') - before)\n"
    ) % (module_dir or HOST, HOST, settings)
    return int(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                              text=True).stdout)


def refused(velloran, settings):
    try:
        velloran.Velloran_Exact_Odds(*settings)
    except ValueError:
        return
    raise AssertionError(f"{settings} were solved")


def engine_figures(velloran, module_dir, label):
    """The figures an engine build is compared on; prints them with `label`."""
    for settings in (SIMULATOR, CONSERVATIVE):
        seconds = best_cpu_time(lambda: velloran.Velloran_Exact_Odds(*settings), repeats=3)
        states = velloran.Velloran_Exact_Odds(*settings)["states"]
        memory = peak_memory_of_solve(settings, module_dir)
        print(f"{label}{settings}: {states} states in {seconds * 1e3:.0f} ms "
              f"({seconds / states * 1e9:.0f} ns per state), peak memory +{memory} KiB "
              f"({memory * 1024 / states:.1f} bytes per state)")
    seconds = best_cpu_time(lambda: [velloran.Velloran_Exact_Odds(*s) for s in GRID], repeats=3)
    print(f"{label}grid of {len(GRID)} settings: {seconds * 1e3:.0f} ms")
    for settings in PAST_THE_BOUND:
        seconds = best_cpu_time(lambda: refused(velloran, settings), repeats=1)
        print(f"{label}{settings}: refused in {seconds * 1e3:.0f} ms")


def simulator_chain(base_unit, initial_balance, goal, max_loss):
    """The simulator's chain in whole cents (stakes of whole, even cents only): the
    states, each one's (win, loss) successors or its ending. Moves stay in whole cents;
    the bounds are tested in doubles, as the simulator tests them."""
    first = round(8 * base_unit * 100)
    assert abs(8 * base_unit * 100 - first) < 1e-6 and first % 2 == 0
    start = round(round(initial_balance, 2) * 100)
    floor = round(initial_balance, 2) - round(max_loss, 2)
    line = round(initial_balance, 2) + round(goal, 2)
    index = {(start, start, 0): 0}
    states, moves, goals = [(start, start, 0)], [], []
    for number, (balance, high, level) in enumerate(states):
        bet = first << level
        if balance / 100 >= line:
            goals.append(number)
        if balance / 100 >= line or balance / 100 < floor + math.ldexp(8 * base_unit, level):
            moves.append(None)
            continue
        after_win = balance + bet // 2
        win = (after_win, after_win, 0) if after_win >= high else (after_win, high, level)
        pair = []
        for state in (win, (balance - bet, high, level + 1)):
            if state not in index:
                index[state] = len(states)
                states.append(state)
            pair.append(index[state])
        moves.append(pair)
    return moves, goals


def scipy_peer(settings, velloran):
    """Builds I - P^T of the chain with numpy + scipy.sparse and solves it with spsolve.
    Returns (CPU seconds of build and solve, states, chance of the goal); the walk of
    the chain in plain Python is not counted."""
    import numpy as np
    import scipy.sparse
    import scipy.sparse.linalg

    moves, goals = simulator_chain(*settings)
    n = len(moves)
    playing = np.array([i for i, m in enumerate(moves) if m is not None], dtype=np.int64)
    targets = np.array([m for m in moves if m is not None], dtype=np.int64)

    def build_and_solve():
        rows = np.concatenate([targets[:, 0], targets[:, 1], np.arange(n)])
        cols = np.concatenate([playing, playing, np.arange(n)])
        values = np.concatenate([np.full(len(playing), -24 / 37), np.full(len(playing), -13 / 37),
                                 np.ones(n)])
        matrix = scipy.sparse.csc_matrix((values, (rows, cols)), shape=(n, n))
        inflow = np.zeros(n)
        inflow[0] = 1.0
        return scipy.sparse.linalg.spsolve(matrix, inflow)

    seconds = best_cpu_time(build_and_solve, repeats=2)
    visits = build_and_solve()
    return seconds, n, float(visits[goals].sum())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", help="directory of an earlier Velloran build to compare")
    parser.add_argument("--engine-only", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--module-dir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    sys.path[:0] = [p for p in (args.module_dir, HOST) if p]
    import Velloran

    if args.engine_only:
        engine_figures(Velloran, args.module_dir, "baseline ")
        return

    random.seed(2024)
    Velloran.Percentages = types.ModuleType("Percentages")
    Velloran.Percentages.spin_wheel = lambda: random.randint(0, 36)
    settings = (1, 1000, 100, 500)
    exact = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*settings))
    sampled = best_cpu_time(lambda: Velloran.Velloran_Percentage(*settings, True), repeats=3)
    odds = Velloran.Velloran_Exact_Odds(*settings)
    print(f"{settings}: {odds['states']} states, exact {exact * 1e3:.3f} ms, "
          f"sampled {sampled * 1e3:.1f} ms: exact is {sampled / exact:.0f}x faster "
          f"(percentage {odds['percentage']:.4f})")

    engine_figures(Velloran, args.module_dir, "")
    if args.baseline:
        subprocess.run([sys.executable, __file__, "--engine-only", "--module-dir", args.baseline],
                       check=True)

    exact = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*SIMULATOR), repeats=3)
    peer, states, goal = scipy_peer(SIMULATOR, Velloran)
    odds = Velloran.Velloran_Exact_Odds(*SIMULATOR)
    assert states == odds["states"] and abs(goal - odds["goal"]) < 1e-10, (states, goal)
    print(f"{SIMULATOR}: numpy + scipy.sparse build and spsolve {peer * 1e3:.0f} ms, "
          f"the engine {exact * 1e3:.0f} ms: {peer / exact:.0f}x faster "
          f"(goal chances differ by {abs(goal - odds['goal']):.1e})")


if __name__ == "__main__":
    main()
