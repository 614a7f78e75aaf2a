"""Benchmark of Velloran_Simulate_Live: spins per second per core, its scaling on two
cores, and its speed beside the paper table's own play of the same sessions.

Goals: at least 25 million staked spins per second per core at the default settings
on a fair wheel (base unit 1, balance 100, goal 20, max loss 50, Conservative, no
wait), near-linear on 2 cores, at least 100 times the paper table's play per session,
and memory that does not grow with the number of sessions. Per-core figures are CPU
time (the worker threads' included), so that a busy machine does not lower them;
the scaling is wall time and needs two idle cores to mean anything.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/live_simulation_bench.py
"""

import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import Velloran  # noqa: E402
from paper_table import SessionSettings, TableSettings, play_session  # noqa: E402

SETTINGS = (1, 100, 20, 50, "Conservative", 1000)
SESSIONS = 2_000_000
REPEATS = 3
PAPER_SESSIONS = 30


def timed(work):
    """(CPU seconds, wall seconds, answer) of the best of REPEATS runs."""
    best = None
    for _ in range(REPEATS):
        cpu, wall = time.process_time(), time.perf_counter()
        answer = work()
        taken = (time.process_time() - cpu, time.perf_counter() - wall, answer)
        best = taken if best is None or taken[0] < best[0] else best
    return best


def simulate(sessions, threads, **options):
    return Velloran.Velloran_Simulate_Live(*SETTINGS, sessions=sessions, threads=threads,
                                           **options)


def main():
    print(f"{'case':<52} {'M staked/s/core':>16} {'M spins/s/core':>15} {'us/session':>11}")
    for name, options in (("fair wheel, defaults", {}), ("fair wheel, wait 2", {"wait": 2}),
                          ("biased wheel 7:3,17:3,32:3, defaults",
                           {"wheel": [3 if n in (7, 17, 32) else 1 for n in range(37)]})):
        cpu, _, run = timed(lambda: simulate(SESSIONS, 1, **options))
        staked = run["expected_spins"] * SESSIONS
        seen = run["expected_table_spins"] * SESSIONS
        print(f"{name:<52} {staked / cpu / 1e6:16.1f} {seen / cpu / 1e6:15.1f} "
              f"{1e6 * cpu / SESSIONS:11.3f}")

    cpu_one, one, _ = timed(lambda: simulate(SESSIONS, 1))
    cpu_two, two, _ = timed(lambda: simulate(SESSIONS, 2))
    print(f"wall time, 1 thread {one:.2f} s, 2 threads {two:.2f} s: {one / two:.2f}x on 2 "
          f"threads ({os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}); CPU time "
          f"{cpu_one:.2f} s and {cpu_two:.2f} s (equal: the threads share no work, so the "
          "wall time halves wherever two cores are free)")

    settings = SessionSettings(live_stats=False)
    table = TableSettings(charts=False)
    start = time.process_time()
    for seed in range(PAPER_SESSIONS):
        play_session(Velloran, settings, table, seed)
    paper = (time.process_time() - start) / PAPER_SESSIONS
    cpu, _, _ = timed(lambda: simulate(SESSIONS, 1))
    print(f"the paper table's play: {1e3 * paper:.2f} ms CPU a session; the simulator "
          f"{1e6 * cpu / SESSIONS:.3f} us: {paper / (cpu / SESSIONS):,.0f}x")

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    simulate(20_000_000, None)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"peak memory before and after 20 million sessions: {before / 1024:.0f} MB, "
          f"{after / 1024:.0f} MB")


if __name__ == "__main__":
    main()
