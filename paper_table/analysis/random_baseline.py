"""The same spins played by the same money rules with random streets.

What would the sessions have given if the eight streets had been drawn at random
before every spin instead of chosen by the strategy? Each repetition draws a fresh
valid choice (eight distinct streets, at most one of the zero group 0, 1, 2) for
every spin, tests the spin against it and plays the wins and losses by the live
session's money rules (`live_rules`). Many repetitions give the spread of outcomes
and profit that chance alone makes on these very spins, to set the strategy's own
result against.
"""

import dataclasses
import itertools

import numpy

from paper_table.analysis import live_rules
from paper_table.table.table import HISTORY_LENGTH
from paper_table.table.wheel import NUMBERS, Wheel, street_numbers

REPETITIONS = 1000
FEWEST_REPETITIONS = 20
# Sessions of all repetitions together (each a row of six numbers, a lane of play
# steps a dozen): about 50 MB.
MOST_LANES = 200_000
SEED = 1
ZERO_GROUP = (0, 1, 2)

# Every valid choice, and which numbers each covers: 165 without a zero-group street
# and 3 x 330 with one.
CHOICES = numpy.array([choice for choice in itertools.combinations(range(14), 8)
                       if len(set(choice) & set(ZERO_GROUP)) <= 1], dtype=numpy.int8)
COVERS = numpy.array([[any(number in street_numbers(street) for street in choice)
                       for number in NUMBERS] for choice in CHOICES])


def draw_choices(rng, count):
    """Indices into CHOICES, each choice equally likely."""
    return rng.integers(len(CHOICES), size=count)


class Recording:
    """The spins of one recording after its history; nothing past its end."""

    def __init__(self, results):
        self.spins = numpy.asarray(results[HISTORY_LENGTH:], dtype=numpy.int8)

    def results(self, streams, positions):
        dealt = positions < len(self.spins)
        results = numpy.zeros(len(positions), dtype=numpy.int8)
        results[dealt] = self.spins[positions[dealt]]
        return results, dealt


class Wheels:
    """The spins of seeded wheels after their history, dealt as far as asked (up to
    `most` per wheel, where the paper table too stops a session)."""

    def __init__(self, seeds, bias=None, most=100_000):
        self.wheels = [Wheel(seed, bias) for seed in seeds]
        for wheel in self.wheels:
            for _ in range(HISTORY_LENGTH):
                wheel.spin()
        self.most = most
        self.spins = numpy.zeros((len(seeds), 64), dtype=numpy.int8)
        self.dealt = numpy.zeros(len(seeds), dtype=numpy.int64)

    def results(self, streams, positions):
        short = positions >= self.dealt[streams]
        if short.any():
            self._deal(streams[short], positions[short])
        dealt = positions < self.dealt[streams]
        return self.spins[streams, numpy.minimum(positions, self.spins.shape[1] - 1)], dealt

    def _deal(self, streams, positions):
        wanted = numpy.zeros(len(self.wheels), dtype=numpy.int64)
        numpy.maximum.at(wanted, streams, positions + 1)
        for stream in numpy.flatnonzero(wanted):
            have = self.dealt[stream]
            # Deal ahead, so a long session does not come back for every spin.
            target = min(self.most, max(int(wanted[stream]), 2 * have, 64))
            if target > self.spins.shape[1]:
                grown = max(target, 2 * self.spins.shape[1])
                self.spins = numpy.pad(self.spins, ((0, 0), (0, grown - self.spins.shape[1])))
            wheel = self.wheels[stream]
            self.spins[stream, have:target] = [wheel.spin() for _ in range(target - have)]
            self.dealt[stream] = max(have, target)


class RandomStreets:
    """Wins and losses of random choices on the spins of `streams`, lane by lane."""

    def __init__(self, streams, lane_stream, rng):
        self.streams, self.lane_stream, self.rng = streams, lane_stream, rng

    def next(self, ids, positions):
        results, dealt = self.streams.results(self.lane_stream[ids], positions)
        won = COVERS[draw_choices(self.rng, len(ids)), results]
        return won & dealt, dealt


@dataclasses.dataclass
class Baseline:
    repetitions: int
    sessions: live_rules.Sessions
    repetition: numpy.ndarray      # the repetition of each session
    start_cents: int

    def outcome_shares(self):
        names = numpy.array(live_rules.OUTCOMES)[self.sessions.outcome]
        return {name: float(numpy.mean(names == name)) for name in live_rules.OUTCOMES
                if (names == name).any()}

    def mean_profits(self):
        """The mean profit per session of each repetition, in money units."""
        profit = (self.sessions.cents - self.start_cents) / 100
        total = numpy.bincount(self.repetition, profit, self.repetitions)
        count = numpy.bincount(self.repetition, minlength=self.repetitions)
        return total / numpy.maximum(count, 1)


def _repetitions(sessions):
    return max(FEWEST_REPETITIONS, min(REPETITIONS, MOST_LANES // sessions))


def for_recording(results, sessions, rules, seed=SEED, repetitions=None):
    """Random streets on one recording: each repetition plays `sessions` sessions one
    after another at its table, as a replay does."""
    repetitions = repetitions or _repetitions(sessions)
    lanes = numpy.zeros(repetitions, dtype=numpy.int64)
    source = RandomStreets(Recording(results), lanes, numpy.random.default_rng(seed))
    played = live_rules.play(source, repetitions, rules, sessions)
    return Baseline(repetitions, played, played.lane, _start(rules))


def for_wheels(seeds, rules, bias=None, seed=SEED, repetitions=None, most=100_000):
    """Random streets on the wheels of a run of play: one session per wheel, each on
    the spins its wheel dealt, then on as far as the session goes."""
    repetitions = repetitions or _repetitions(len(seeds))
    lanes = numpy.tile(numpy.arange(len(seeds)), repetitions)
    source = RandomStreets(Wheels(seeds, bias, most), lanes, numpy.random.default_rng(seed))
    played = live_rules.play(source, len(lanes), rules)
    return Baseline(repetitions, played, played.lane // len(seeds), _start(rules))


def _start(rules):
    from paper_table.table import money

    return money.to_cents(round(rules.balance, 2))


def lines(baseline, own_outcomes, own_mean_profit, currency):
    """The baseline beside the strategy's own sessions, in words."""
    shares = ", ".join(f"{name} {100 * share:.1f}%"
                       for name, share in baseline.outcome_shares().items())
    means = baseline.mean_profits()
    low, high = numpy.percentile(means, [2.5, 97.5])
    as_good = share_as_good(baseline, own_mean_profit)
    won = sum(outcome == "Won" for outcome in own_outcomes)
    return [
        f"random streets: the same spins played {baseline.repetitions} times by the same "
        f"money rules, eight streets drawn at random before every spin (seed {SEED}): "
        f"{shares} of {len(baseline.sessions.outcome)} sessions; mean profit per session "
        f"{numpy.mean(means):.2f} {currency}, from {low:.2f} to {high:.2f} in the middle 95% "
        "of the repetitions",
        f"the strategy's own: won {won} of {len(own_outcomes)}, mean profit per session "
        f"{own_mean_profit:.2f} {currency}; {100 * as_good:.1f}% of the random repetitions "
        "did as well or better",
        f"random streets: verdict: {verdict(as_good)}",
    ]


def share_as_good(baseline, own_mean_profit):
    """The share of the random repetitions whose mean profit is at least the strategy's."""
    return float(numpy.mean(baseline.mean_profits() >= own_mean_profit - 1e-9))


def verdict(as_good):
    """These sessions' profit against random streets on the same spins, in words, by
    the share of the repetitions that did as well or better (an empirical one-sided
    p), read with the same bounds as the binomial test of the choice. It speaks of
    the sessions played, luck included, not of what the choice makes on average."""
    from paper_table.analysis.choice_check import CLEAR, SUGGESTIVE

    share = f"{100 * as_good:.1f}% of random repetitions did as well or better"
    if as_good < CLEAR:
        return f"these sessions did better than random streets on the same spins ({share})"
    if as_good < SUGGESTIVE:
        return (f"a hint, no more, that these sessions did better than random streets on "
                f"the same spins ({share}); play more sessions before trusting it")
    return (f"these sessions' profit is within what random streets make on the same spins "
            f"({share})")
