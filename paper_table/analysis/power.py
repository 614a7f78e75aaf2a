"""How many spins a recording needs before the choice test can see a bias.

The choice test (`choice_check`) counts the spins on which the chosen streets hit
and asks, with a one-sided exact binomial test at 1%, whether they hit more often
than 24/37. On a wheel with a bias the choice hits at some rate h above 24/37; the
test's power after n spins is the chance that a binomial(n, h) count reaches the
test's critical count. The spins needed are the fewest n with a power of 80%.

h comes from the live simulator: Velloran's choice is followed over a fixed number
of spins drawn from the wheel, played as a recording while a wait that never ends
keeps the money still, and its hits are counted. The choice follows every spin
whether the money waits or stakes, so its hits depend on the spins alone, and a
fixed number of spins bounds the work on any wheel (sessions waiting for a losing
streak would never end on a wheel whose choice almost never loses). The count
treats spins as independent, as the test does; the choice's hits are in fact
slightly correlated from spin to spin, so the figure is a guide, not a promise.
"""

import dataclasses

import numpy

from paper_table.analysis.choice_check import CHANCE, CLEAR

POWER = 0.80
# The spins on which the choice's hit rate is measured (its standard error is about
# 0.03 percentage points), and a wait no run of misses among them ends in practice.
RATE_SPINS = 2_000_000
RATE_WAIT = 10_000
# Sessions one after another until the spins run out, should a wait ever end.
RATE_SESSIONS = 1_000_000
MOST_SPINS = 10 ** 9


@dataclasses.dataclass(frozen=True)
class Power:
    hit_rate: float            # the choice's hits per spin on the wheel
    hit_spins: int             # spins simulated to measure it
    spins_needed: object       # the fewest spins with 80% power; None: never (h <= 24/37)
    expected_profit: float     # Velloran's mean profit per session on this wheel
    profit_standard_error: float

    def as_json(self):
        return dataclasses.asdict(self)


def wheel_of_bias(bias):
    """37 weights from {number: weight} (numbers without a weight weigh 1)."""
    return [float(bias.get(number, 1)) for number in range(37)]


def drawn_spins(wheel, count, seed):
    """`count` results drawn from `wheel` (37 weights), seeded."""
    weights = numpy.asarray(wheel, dtype=float)
    weights = weights / weights.max()          # no overflow in the sum of huge weights
    chances = weights / weights.sum()
    return numpy.random.default_rng(seed).choice(37, size=count, p=chances).tolist()


def hit_rate(velloran, wheel, seed=1):
    """(hits per spin, spins) of Velloran's choice on `wheel`, from RATE_SPINS spins."""
    run = velloran.Velloran_Simulate_Live(1, 100, 20, 50, "Conservative", wait=RATE_WAIT,
                                          spins=drawn_spins(wheel, RATE_SPINS, seed),
                                          sessions=RATE_SESSIONS)
    return run["choice_hits"] / run["choice_spins"], run["choice_spins"]


def critical_hits(spins):
    """The fewest hits in `spins` spins that the test calls more often than chance."""
    from scipy.stats import binom

    return binom.isf(CLEAR, spins, CHANCE) + 1


def power(spins, rate):
    """The chance that the test says "more often than chance" after `spins` spins when
    the choice hits at `rate`."""
    from scipy.stats import binom

    spins = numpy.asarray(spins)
    return binom.sf(critical_hits(spins) - 1, spins, rate)


def spins_needed(rate):
    """The fewest spins after which the test has 80% power, or None when `rate` does
    not beat chance (or would need more than a billion spins)."""
    if not rate > CHANCE:
        return None
    high = 16
    while power(high, rate) < POWER:
        high *= 2
        if high > MOST_SPINS:
            return None
    low = high // 2
    while high - low > max(1, low // 1000):        # to a tenth of a percent
        middle = (low + high) // 2
        if power(middle, rate) >= POWER:
            high = middle
        else:
            low = middle
    return int(high)


def curve(rate, needed, points=60):
    """(spins, power) along a chart's axis: from 10 spins to past the spins needed."""
    top = max(1000, 4 * (needed or 10_000))
    spins = numpy.unique(numpy.geomspace(10, top, points).astype(int))
    return spins, power(spins, rate)


def of_wheel(velloran, wheel, setting, sessions=100_000, seed=1):
    """The power figures for a wheel of 37 weights, and Velloran's profit on it."""
    # The simulator refuses a wheel of bad weights before any spin is drawn from it.
    run = velloran.Velloran_Simulate_Live(
        *setting.simulator_arguments[0], **setting.simulator_arguments[1], wheel=wheel,
        sessions=sessions, seed=seed)
    rate, spins = hit_rate(velloran, wheel, seed)
    return Power(rate, spins, spins_needed(rate), run["expected_profit"],
                 run["profit_standard_error"])


def lines(figures, what, currency):
    """The power figures in words."""
    rate = (f"on {what} the choice hits {100 * figures.hit_rate:.2f}% of spins "
            f"(chance {100 * CHANCE:.2f}%)")
    if figures.spins_needed is None:
        need = ("the choice test would not tell it from chance however long the recording: "
                "the choice does not hit more often than chance there")
    else:
        need = (f"the choice test would say \"more often than chance\" at 1% with "
                f"{100 * POWER:.0f}% power after about {figures.spins_needed:,} spins")
    profit = (f"Velloran's expected profit per session on that wheel: "
              f"{figures.expected_profit:.2f} {currency} "
              f"(\u00b1{1.96 * figures.profit_standard_error:.2f}, 95%)")
    return [rate, need, profit]
