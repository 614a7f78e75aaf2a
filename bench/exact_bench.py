"""Benchmark of the exact odds (Velloran_Exact_Odds).

Compares one exact solve with one sampled estimate (Velloran_Percentage on a
Python randint wheel, as the host draws), reports states, time and memory per
state of a larger chain, and finds the smallest chip value, hence the largest
chain, solved within one second.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/exact_bench.py
"""

import os
import random
import subprocess
import sys
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "host"))

import Velloran  # noqa: E402

REPEATS = 7


def best_cpu_time(run, repeats=REPEATS):
    """Best CPU time of a few runs: time spent waiting for a shared core is not the run's cost."""
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        run()
        best = min(best, time.process_time() - start)
    return best


def peak_memory_of_solve(settings):
    """Peak resident memory added by one solve, in a fresh interpreter (KiB): the peak
    is reset through /proc/self/clear_refs (Linux) after the import."""
    code = (
        "import sys; sys.path.insert(0, %r); import Velloran\n"
        "def status(key):\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith(key): return int(line.split()[1])\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "before = status('VmRSS')\n"
        "Velloran.Velloran_Exact_Odds(*%r)\n"
        "print(status('VmHWM') - before)\n"
    ) % (sys.path[0], settings)
    return int(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                              text=True).stdout)


def main():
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

    settings = (0.1, 1000, 100, 500)
    seconds = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*settings))
    states = Velloran.Velloran_Exact_Odds(*settings)["states"]
    memory = peak_memory_of_solve(settings)
    print(f"{settings}: {states} states in {seconds * 1e3:.1f} ms "
          f"({seconds / states * 1e9:.0f} ns per state), peak memory +{memory} KiB "
          f"({memory * 1024 / states:.0f} bytes per state)")

    # Smaller chips, larger chains: the chain grows about as 1 / base_unit ** 2.
    for base_unit in (0.05, 0.04, 0.035, 0.03, 0.025, 0.02, 0.015):
        settings = (base_unit, 1000, 100, 500)
        seconds = best_cpu_time(lambda: Velloran.Velloran_Exact_Odds(*settings), repeats=3)
        states = Velloran.Velloran_Exact_Odds(*settings)["states"]
        print(f"{settings}: {states} states in {seconds * 1e3:.0f} ms")
        if seconds > 1.0:
            break

    # Refusals: at once from the rough estimate, and from the lower bound of
    # chains whose stakes round (the estimate thinks them small).
    for settings in ((0.01, 10**9, 10**6, 10**6), (0.013, 100, 20, 50, "Conservative"),
                     (0.001, 100, 20, 50, "Conservative")):
        seconds = best_cpu_time(lambda: refused(settings), repeats=1)
        print(f"{settings}: refused in {seconds * 1e3:.0f} ms")


def refused(settings):
    try:
        Velloran.Velloran_Exact_Odds(*settings)
    except ValueError:
        return
    raise AssertionError(f"{settings} were solved")


if __name__ == "__main__":
    main()
