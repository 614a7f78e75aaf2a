"""Benchmark of the offline estimate (Velloran_Percentage).

The cost that cannot be avoided is the host's spin_wheel itself, so the
estimate is compared with the floor: the same number of spin_wheel calls in
the tightest Python loop. It is also compared with a plain Python version of
the same simulator, what a user would otherwise run.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/offline_bench.py
"""

import gc
import itertools
import os
import random
import sys
import time
import tracemalloc
import types

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))

import Velloran  # noqa: E402

# A few dozen spins per session (about 36): 25 reset wins of 4 units reach the goal.
SETTINGS = (1, 1000, 100, 500)
REPEATS = 11
SEED = 2024


def host_spin_wheel():
    """As the host draws a spin: a Python function around random.randint."""
    return random.randint(0, 36)


def module_with(spin_wheel):
    """A stand-in for the host's Percentages module."""
    module = types.ModuleType("Percentages")
    module.spin_wheel = spin_wheel
    return module


Percentages = module_with(host_spin_wheel)


def python_simulator(base_unit, initial_balance, goal, max_loss):
    """The simulator as plain Python code."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    balance = initial_balance
    initial_balance_1 = initial_balance
    bet_amount = 8 * base_unit
    while balance >= initial_balance - max_loss + bet_amount and balance < initial_balance + goal:
        result = Percentages.spin_wheel()
        balance = round(balance - bet_amount, 2)
        if 1 <= result <= 24:
            balance = round(balance + round(12 * bet_amount / 8, 2), 2)
            if balance >= initial_balance_1:
                initial_balance_1 = balance
                bet_amount = 8 * base_unit
        else:
            bet_amount *= 2
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def python_percentage(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 10000
    for _ in range(repetition):
        if python_simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return round(100 * result / repetition, 2)


def timed(run):
    """CPU time of one run: on a shared machine, time spent waiting for a core
    is not the run's own cost."""
    random.seed(SEED)  # every run from the same seed: the same spins
    gc.collect()
    start = time.process_time()
    value = run()
    return time.process_time() - start, value


def best_times(*runs):
    """The fastest of REPEATS runs of each, taken in turns so that a busy
    machine slows them alike; returns the times and each run's value."""
    best = [(float("inf"), None)] * len(runs)
    for _ in range(REPEATS):
        for i, run in enumerate(runs):
            seconds, value = timed(run)
            best[i] = (min(best[i][0], seconds), value)
    return best


def count_spins(spin_wheel, run):
    """The number of spins one run draws, counted on a wrapped spin_wheel."""
    calls = 0

    def counting():
        nonlocal calls
        calls += 1
        return spin_wheel()

    Velloran.Percentages = module_with(counting)
    random.seed(SEED)
    run()
    return calls


def floor_loop(spin_wheel, spins):
    """N calls of spin_wheel in the tightest Python loop."""

    def run():
        spin = spin_wheel
        for _ in itertools.repeat(None, spins):
            spin()

    return run


def rss_kib():
    try:
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024
    except OSError:
        return None


def main():
    estimate = lambda: Velloran.Velloran_Percentage(*SETTINGS, True)  # noqa: E731
    print(f"Python {sys.version.split()[0]}, settings (base_unit, initial_balance, goal, "
          f"max_loss) = {SETTINGS}, best CPU time of {REPEATS}")

    # Host-like spin_wheel written in Python.
    spins = count_spins(host_spin_wheel, estimate)
    Velloran.Percentages = Percentages
    (velloran_s, percentage), (floor_s, _), (python_s, python_value) = best_times(
        estimate, floor_loop(host_spin_wheel, spins), lambda: python_percentage(*SETTINGS))
    assert python_value == percentage, (python_value, percentage)
    print(f"spins per estimate N = {spins} ({spins / 10000:.1f} per session), "
          f"percentage {percentage}")
    for name, seconds in (("Velloran_Percentage", velloran_s), ("floor (N spin_wheel)", floor_s),
                          ("pure-Python simulator", python_s)):
        print(f"{name:<24} {seconds * 1e3:8.1f} ms  {seconds / spins * 1e9:6.0f} ns/spin")
    print(f"ratio Velloran / floor   {velloran_s / floor_s:6.3f}   (goal <= 1.25)")
    print(f"speed-up over Python     {python_s / velloran_s:6.2f}x  (goal >= 2)")

    # A cheap C-level spin_wheel: the C++ work per spin is now most of the cost.
    rng = random.Random(SEED)
    table = [rng.randint(0, 36) for _ in range(1 << 16)]
    c_spins = count_spins(itertools.cycle(table).__next__, estimate)

    def c_estimate():
        Velloran.Percentages = module_with(itertools.cycle(table).__next__)
        return estimate()

    (c_velloran_s, _), (c_floor_s, _) = best_times(
        c_estimate, lambda: floor_loop(itertools.cycle(table).__next__, c_spins)())
    print(f"C-level spin_wheel: N = {c_spins}, Velloran {c_velloran_s * 1e3:.1f} ms "
          f"({c_velloran_s / c_spins * 1e9:.0f} ns/spin), floor {c_floor_s * 1e3:.1f} ms "
          f"({c_floor_s / c_spins * 1e9:.0f} ns/spin), ratio {c_velloran_s / c_floor_s:.2f}")

    # Memory: nothing may grow with the number of sessions.
    Velloran.Percentages = Percentages
    estimate()
    gc.collect()
    rss_before = rss_kib()
    tracemalloc.start()
    traced_before = tracemalloc.get_traced_memory()[0]
    for _ in range(20):
        estimate()
    gc.collect()
    traced_after = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    rss_after = rss_kib()
    print(f"memory over 20 more estimates (200000 sessions): traced Python memory "
          f"{traced_after - traced_before:+d} B, RSS {rss_before} -> {rss_after} KiB")


if __name__ == "__main__":
    main()
