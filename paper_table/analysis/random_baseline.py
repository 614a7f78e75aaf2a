"""The same spins played by the same money rules with random streets.

What would the sessions have given if the eight streets had been drawn at random
before every spin instead of chosen by the strategy? Each repetition replays the
spins in the engine's simulator of live sessions (`Velloran_Simulate_Live` with
streets "random"): a fresh valid choice (eight distinct streets, at most one of
streets 0, 1 and 2) before every spin, the spin tested against it, and the wins and
losses played by the live session's money rules, the very rules the strategy's own
sessions are simulated by. Many repetitions give the spread of outcomes and profit
that chance alone makes on these very spins, to set the strategy's own result
against. A fixed seed gives the same repetitions run after run.
"""

import dataclasses
import itertools

import numpy

from paper_table.table.session import RECORDING_ENDED
from paper_table.table.table import HISTORY_LENGTH
from paper_table.table.wheel import NUMBERS, Wheel, street_numbers

REPETITIONS = 1000
FEWEST_REPETITIONS = 20
# Sessions of all repetitions together: enough for a steady spread, and a bound on
# the answer's size.
MOST_SESSIONS = 200_000
SEED = 1
ZERO_GROUP = (0, 1, 2)
# Spins after the history first dealt from a wheel of a run of play: a repetition
# that runs out of them is played again on four times as many, up to the table's limit.
FIRST_DEAL = 256
# Endings in the order the lines show them.
OUTCOMES = ("Won", "Lost", "Tied", "Table Limit", "Endless", RECORDING_ENDED)

# Every valid choice, and which numbers each covers: 165 without a street of the
# zero group and 3 x 330 with one.
CHOICES = numpy.array([choice for choice in itertools.combinations(range(14), 8)
                       if len(set(choice) & set(ZERO_GROUP)) <= 1], dtype=numpy.int8)
STREET_COVERS = numpy.array([[number in street_numbers(street) for number in NUMBERS]
                             for street in range(14)])
COVERS = STREET_COVERS[CHOICES].any(axis=1)


@dataclasses.dataclass
class Baseline:
    """One row per random-street session: its ending, its profit in money units and
    its repetition."""
    repetitions: int
    outcomes: numpy.ndarray
    profits: numpy.ndarray
    repetition: numpy.ndarray

    def outcome_shares(self):
        return {name: float(numpy.mean(self.outcomes == name)) for name in OUTCOMES
                if (self.outcomes == name).any()}

    def mean_profits(self):
        """The mean profit per session of each repetition, in money units."""
        total = numpy.bincount(self.repetition, self.profits, self.repetitions)
        count = numpy.bincount(self.repetition, minlength=self.repetitions)
        return total / numpy.maximum(count, 1)


def _repetitions(sessions):
    return max(FEWEST_REPETITIONS, min(REPETITIONS, MOST_SESSIONS // sessions))


def _replayed(velloran, setting, spins, sessions, repetitions, seed):
    """The random-street sessions of `repetitions` replays of `spins`, each as a
    replay plays them (one session after another): the simulator's session results."""
    arguments, keywords = setting.simulator_arguments
    return velloran.Velloran_Simulate_Live(
        *arguments, **keywords, spins=spins, sessions=sessions, seed=seed, streets="random",
        repetitions=repetitions)["session_results"]


def _baseline(repetitions, played, setting):
    start = setting.balance
    cents = numpy.rint(numpy.array([s["balance"] for s in played], dtype=float) * 100)
    repetition = numpy.array([s["repetition"] for s in played], dtype=numpy.int64)
    return Baseline(repetitions, numpy.array([s["outcome"] for s in played]),
                    (cents - start) / 100, repetition)


def for_recording(velloran, results, sessions, setting, seed=SEED, repetitions=None):
    """Random streets on one recording for the sessions of `setting`: each repetition
    plays `sessions` sessions one after another at its table, as a replay does."""
    repetitions = repetitions or _repetitions(sessions)
    played = _replayed(velloran, setting, list(results), sessions, repetitions, seed)
    return _baseline(repetitions, played, setting)


def for_wheels(velloran, seeds, setting, bias=None, seed=SEED, repetitions=None,
               most=100_000):
    """Random streets on the wheels of a run of play: one session per wheel in each
    repetition, on the spins its wheel dealt (history first), then on as far as the
    session goes, up to `most` spins after the history, where the paper table too
    stops a session. Wheel i's repetitions draw their streets from seed + i."""
    repetitions = repetitions or _repetitions(len(seeds))
    played = []
    for index, wheel_seed in enumerate(seeds):
        wheel = Wheel(wheel_seed, bias)
        spins = [wheel.spin() for _ in range(HISTORY_LENGTH + min(most, FIRST_DEAL))]
        while True:
            sessions = _replayed(velloran, setting, spins, 1, repetitions, seed + index)
            if (len(spins) >= HISTORY_LENGTH + most
                    or all(s["outcome"] != RECORDING_ENDED for s in sessions)):
                break
            # Replayed on more of the same wheel: the same streets, the same spins
            # as far as they went, so the answer is the one a longer deal gives.
            more = min(HISTORY_LENGTH + most, 4 * len(spins)) - len(spins)
            spins += [wheel.spin() for _ in range(more)]
        played += sessions
    return _baseline(repetitions, played, setting)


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
        f"{shares} of {len(baseline.outcomes)} sessions; mean profit per session "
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
