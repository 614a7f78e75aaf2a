"""Benchmark of what play and replay add after their sessions: the check of the
choice against chance, the random-street baseline and (replay, and table) the
posterior of the recorded wheel at its defaults.

The goal is that both stay small beside the sessions themselves: a run of 40
sessions, a run of 10000 sessions (the most a run plays) and a replay of a long
recording. Times are the best CPU time of a few runs.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/choice_bench.py
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import Velloran  # noqa: E402
import numpy  # noqa: E402

from paper_table.analysis import choice_check, posterior, random_baseline  # noqa: E402
from paper_table.table.setting import Setting  # noqa: E402
from paper_table.table.wheel import Wheel  # noqa: E402

REPEATS = 3
DEFAULTS = Setting.of(100, 20, 50, 1, street_limit=1000, mode="Conservative", waits=(0,))
WAITING = Setting.of(100, 20, 50, 1, street_limit=1000, mode="Conservative", waits=(2,))


def best(work):
    times = []
    for _ in range(REPEATS):
        start = time.process_time()
        work()
        times.append(time.process_time() - start)
    return min(times)


def recording(seed, spins):
    wheel = Wheel(seed)
    return [wheel.spin() for _ in range(13 + spins)]


def main():
    long = recording(1, 100_000)
    hot = [3.0 if number in (13, 14, 15) else 1.0 for number in range(37)]
    biased = list(numpy.random.default_rng(1).choice(37, size=5000, p=numpy.divide(hot, 43)))
    cases = [
        ("choice check, 100000 spins", lambda: choice_check.check_recording(long, Velloran)),
        ("baseline, play of 40 sessions (1000 repetitions)",
         lambda: random_baseline.for_wheels(Velloran, range(40), DEFAULTS)),
        ("baseline, play of 10000 sessions, wait 2 (20 repetitions)",
         lambda: random_baseline.for_wheels(Velloran, range(10_000), WAITING)),
        ("baseline, replay of 3000 spins, 1 session (1000 repetitions)",
         lambda: random_baseline.for_recording(Velloran, long[:3013], 1, DEFAULTS)),
        ("baseline, replay of 100000 spins, 10000 sessions (20 repetitions)",
         lambda: random_baseline.for_recording(Velloran, long, 10_000, DEFAULTS)),
        ("posterior of 600 spins of a fair wheel (defaults)",
         lambda: posterior.posterior(Velloran, long[:600], DEFAULTS)),
        ("posterior of 5000 spins, 13, 14, 15 three times as likely (defaults)",
         lambda: posterior.posterior(Velloran, biased, DEFAULTS)),
    ]
    for name, work in cases:
        print(f"{name:<70} {best(work):8.2f} s")


if __name__ == "__main__":
    main()
