"""Does the strategy's choice of streets beat chance on a recording?

On a fair wheel every choice of eight streets (at most one of the zero group)
covers 24 of the 37 numbers, and a spin does not depend on the spins before it:
the chosen streets hit with chance 24/37 whatever the strategy does. On a wheel
with a bias, choosing the streets credited most recently can do better. So the
hits of the strategy's own choice, spin by spin over a recording, are counted
and set against 24/37 with a one-sided exact binomial test.

The choice follows the recording exactly as a live session follows its table:
the first thirteen results seed the street counter as a session's first round
reads its history, and every later spin is tested against the streets in force
before it, then counted by the per-spin cycle. Neither the money settings nor the
waiting rule change which streets are chosen, so the figure depends on the
recording alone.
"""

import dataclasses
import math

from paper_table.table.recording import too_short
from paper_table.table.table import HISTORY_LENGTH

STREETS_COVERED = 24
CHANCE = STREETS_COVERED / 37
# A strong verdict needs p below 1%: a player who checks recording after
# recording would otherwise meet a fluke every twentieth time.
CLEAR = 0.01
SUGGESTIVE = 0.05


class TooShort(ValueError):
    """A recording without a single spin after the history."""


def choice_hits(results, velloran):
    """Whether the strategy's chosen streets covered each result after the first
    thirteen of `results`, in order. `velloran` is the module whose street functions
    (`find_street`, `count_streets`, `bet_on_streets`) make the choice."""
    if len(results) <= HISTORY_LENGTH:
        raise TooShort(f"the recording {too_short(len(results))}")
    seen = list(results[:HISTORY_LENGTH])
    counter = [0] * 14
    # As the first round reads its history: every count sees all thirteen results,
    # with bet_on_zero false throughout.
    for result in seen:
        counter = velloran.count_streets(result, seen, counter, False)
    streets = velloran.bet_on_streets(counter)
    bet_on_zero = 0 in streets or 1 in streets
    hits = []
    for result in results[HISTORY_LENGTH:]:
        hits.append(any(street in streets for street in velloran.find_street(result)))
        seen.append(result)
        counter = velloran.count_streets(result, seen, counter, bet_on_zero)
        streets = velloran.bet_on_streets(counter)
        bet_on_zero = 0 in streets or 1 in streets
    return hits


@dataclasses.dataclass(frozen=True)
class Verdict:
    hits: int
    spins: int
    p_value: float          # one-sided: P(at least `hits` hits | chance 24/37)
    log10_p: float          # the same, also where p itself is below the smallest float

    @property
    def rate(self):
        return self.hits / self.spins

    def interval(self):
        """The hit rate's exact (Clopper-Pearson) 95% interval, (low, high)."""
        from scipy.stats import binomtest

        interval = binomtest(self.hits, self.spins).proportion_ci(0.95)
        return float(interval.low), float(interval.high)


def binomial_verdict(hits, spins):
    """The exact binomial test of `hits` in `spins` against the chance 24/37."""
    from scipy.stats import binomtest

    p_value = float(binomtest(hits, spins, CHANCE, alternative="greater").pvalue)
    return Verdict(hits, spins, p_value, _log10_tail(hits, spins, p_value))


def _log10_tail(hits, spins, p_value):
    """log10 of P(X >= hits) for X binomial(spins, 24/37), summed from the exact
    terms where the p-value itself underflows to 0."""
    if p_value > 1e-290:
        return math.log10(p_value)
    import numpy
    from scipy.special import logsumexp
    from scipy.stats import binom

    terms = binom.logpmf(numpy.arange(hits, spins + 1), spins, CHANCE)
    return float(logsumexp(terms)) / math.log(10)


def check_recording(results, velloran):
    """The verdict over one recording."""
    hits = choice_hits(results, velloran)
    return binomial_verdict(sum(hits), len(hits))


def check_recordings(recordings, velloran):
    """The verdict over several recordings, each from its own wheel (the sessions of
    a run of play): each is followed from its own history, and the hits and spins
    are pooled into one test. Under chance every spin after a history is a hit
    with chance 24/37 independently of all others, so the pooled hits follow one
    binomial law; no recording is chained to another, whose table it never saw."""
    hits = spins = 0
    for results in recordings:
        one = choice_hits(results, velloran)
        hits, spins = hits + sum(one), spins + len(one)
    return binomial_verdict(hits, spins)


def show_p(verdict):
    """p as text: two significant digits, in powers of ten below 0.001."""
    if verdict.p_value >= 0.001:
        return f"{verdict.p_value:.2g}"
    exponent = math.floor(verdict.log10_p)
    mantissa = 10 ** (verdict.log10_p - exponent)
    if mantissa >= 9.95:            # 9.96e-8 shows as 1.0e-07
        mantissa, exponent = 1.0, exponent + 1
    return f"{mantissa:.1f}e{exponent:+03d}"


def in_words(verdict):
    p = show_p(verdict)
    if verdict.p_value < CLEAR:
        return f"the chosen streets hit more often than chance (p = {p})"
    if verdict.p_value < SUGGESTIVE:
        return (f"a hint, no more, that the chosen streets hit more often than chance "
                f"(p = {p}); record more spins before trusting it")
    return f"no evidence in its hits that the choice beats chance (p = {p})"


def lines(verdict, what, fair_wheel_note=""):
    """The report: hits and spins, the rate and its interval, chance, p and the
    verdict. `fair_wheel_note` marks the exact figures when the wheel was not fair."""
    low, high = verdict.interval()
    return [
        f"choice against chance, {what}: {verdict.hits} hits in {verdict.spins} spins, "
        f"{100 * verdict.rate:.2f}% (95% interval {100 * low:.2f}-{100 * high:.2f}%); "
        f"chance 24/37 = {100 * CHANCE:.2f}%{fair_wheel_note}",
        f"one-sided exact binomial test (does the choice hit more often than chance?)"
        f"{fair_wheel_note}: {in_words(verdict)}",
    ]
