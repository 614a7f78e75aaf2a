"""Calibration of the posterior of a recorded wheel (`velloran table`, `replay`).

A verdict and a 90% band are worth what they do on wheels whose truth is known.
This study draws recordings from known wheels and takes the posterior of each at
the commands' defaults (200 wheels, 10,000 sessions on each biased one, the
default money settings), then counts:

- fair wheels (600 and 3000 spins, and the four recordings of 600 spins of Python's
  `random` with seeds 1, 2, 3 and 2024): how often the verdict says "likely make
  money" or "likely does better than random streets", and how often Velloran's band
  holds the fair wheel's exact figure and the margin's band holds 0;
- wheels drawn from the prior itself (fair with probability one half, else a
  Dirichlet wheel of a log-uniform concentration), 600 spins: how often the band
  holds that wheel's own profit (simulated on 200,000 sessions, or exact when fair),
  which is what a 90% credible band promises;
- a wheel on which 13, 14 and 15 are three times as likely as any other number,
  5000 spins: how often the posterior finds the profit.

It takes minutes (about a second a recording on the shared 2-core machine).

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/calibration_bench.py [--recordings N]
"""

import argparse
import os
import random
import sys
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import Velloran  # noqa: E402
from paper_table.analysis import posterior  # noqa: E402
from paper_table.table.setting import Setting  # noqa: E402

RULES = Setting.of(100, 20, 50, 1, street_limit=1000, mode="Conservative", waits=(0,))
STREET_13_15 = [3.0 if number in (13, 14, 15) else 1.0 for number in range(37)]
TRUTH_SESSIONS = 200_000


def recording(wheel, spins, rng):
    wheel = numpy.asarray(wheel, dtype=float)
    return list(rng.choice(37, size=spins, p=wheel / wheel.sum()))


def python_random(seed, spins=600):
    draw = random.Random(seed)
    return [draw.randint(0, 36) for _ in range(spins)]


class Tally:
    def __init__(self, name):
        self.name, self.count, self.money, self.better, self.held, self.margin_held = \
            name, 0, 0, 0, 0, 0
        self.fair_after = []

    def add(self, post, truth, truth_margin):
        self.count += 1
        self.money += post.velloran.above_zero >= posterior.LIKELY
        self.better += post.margin.above_zero >= posterior.LIKELY
        self.held += post.velloran.low <= truth <= post.velloran.high
        if truth_margin is not None:
            self.margin_held += post.margin.low <= truth_margin <= post.margin.high
        self.fair_after.append(post.fair_posterior)

    def line(self, margins=True):
        share = lambda k: f"{k}/{self.count} ({100 * k / self.count:.0f}%)"  # noqa: E731
        text = (f"{self.name}: likely make money {share(self.money)}, likely better than "
                f"random streets {share(self.better)}, band holds the truth {share(self.held)}")
        if margins:
            text += f", margin's band holds 0 {share(self.margin_held)}"
        return text + f"; P(fair) after, median {numpy.median(self.fair_after):.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--recordings", type=int, default=100,
                        help="recordings of each kind (default: %(default)s)")
    args = parser.parse_args()
    started = time.time()
    fair = posterior.fair_wheel(Velloran, RULES)
    print(f"fair wheel: expected profit {fair.profit:.4f} per session "
          f"({'exact' if fair.exact else 'simulated'})")

    issue = Tally("Python's random, seeds 1, 2, 3, 2024, 600 spins")
    for seed in (1, 2, 3, 2024):
        post = posterior.posterior(Velloran, python_random(seed), RULES)
        issue.add(post, fair.profit, 0.0)
        print(f"  seed {seed}: band {post.velloran.low:.2f} to {post.velloran.high:.2f}; "
              f"{post.verdict}")
    print(issue.line())

    for spins in (600, 3000):
        tally = Tally(f"fair wheel, {spins} spins")
        rng = numpy.random.default_rng(spins)
        for _ in range(args.recordings):
            post = posterior.posterior(Velloran, recording([1] * 37, spins, rng), RULES)
            tally.add(post, fair.profit, 0.0)
        print(tally.line())

    tally = Tally("wheels drawn from the prior, 600 spins")
    rng = numpy.random.default_rng(7)
    for i in range(args.recordings):
        if rng.random() < posterior.FAIR_PRIOR:
            wheel, truth = [1] * 37, fair.profit
        else:
            alpha = 10 ** rng.uniform(numpy.log10(posterior.CONCENTRATIONS[0]),
                                      numpy.log10(posterior.CONCENTRATIONS[-1]))
            wheel = rng.dirichlet([alpha] * 37)
            truth = posterior.velloran_on(Velloran, RULES, wheel, TRUTH_SESSIONS,
                                          10_000 + i)["expected_profit"]
        tally.add(posterior.posterior(Velloran, recording(wheel, 600, rng), RULES), truth, None)
    print(tally.line(margins=False))

    truth = posterior.velloran_on(Velloran, RULES, STREET_13_15, 1_000_000, 3)["expected_profit"]
    tally = Tally(f"13, 14, 15 three times as likely (profit {truth:.2f}), 5000 spins")
    rng = numpy.random.default_rng(5000)
    for _ in range(max(1, args.recordings // 5)):
        tally.add(posterior.posterior(Velloran, recording(STREET_13_15, 5000, rng), RULES),
                  truth, None)
    print(tally.line(margins=False))
    print(f"in all {time.time() - started:.0f} s")


if __name__ == "__main__":
    main()
