"""What a recording says about its wheel, and what Velloran would make at that table.

A recording's counts of the 37 numbers, with a prior of `prior` imagined spins on
every number, give a Dirichlet posterior over the wheel's probabilities. The
default prior, 10 on every number (370 imagined spins of a fair wheel), holds a
number's share within about a third of 1/37 before the recording: biased wheels
are thought possible, wildly biased ones not. A prior of 1 is uniform over all
wheels, and thinks most wheels wildly biased: from a short recording of a fair
wheel it then sees a bias the choice could feed on, and overstates the profit. Many
wheels are drawn from it; on each
Velloran's live sessions are simulated with its real choice of streets
(`Velloran_Simulate_Live`), and the mean profit per session is taken. Over the
drawn wheels these means give the expected profit under the posterior, a 90%
credible band and the probability that it is above zero.

Two yardsticks, on the very same wheels: random streets (the same money rules,
eight streets drawn afresh before every spin, so every spin wins with the wheel's
average cover q independently of the others) and flat betting on 24 numbers (the
first stake on eight streets fixed in advance, for as many spins as Velloran
stakes, which on average makes 8 x base unit x (1.5 q - 1) a spin). Velloran's
margin over random streets, wheel by wheel, tells whether its choice adds anything.

The band is about the wheel, not about luck at the table: a session's own profit
spreads far wider. It also holds the simulation's own noise from a finite number of
sessions per wheel (a standard error of about 0.25 at the defaults), which widens
it a little: a band is never narrower than that noise, however long the recording.
It is a
promise about wheels like those the prior expects: from a short recording the drawn
wheels scatter more than a real wheel does, and since any scatter is something the
choice can feed on, the band then leans towards profit.
"""

import dataclasses

import numpy

from paper_table.analysis import live_rules
from paper_table.analysis.posterior_defaults import PRIOR, SEED, SESSIONS_PER_WHEEL, WHEELS
from paper_table.analysis.random_baseline import COVERS
from paper_table.table import money

# Random streets' profit depends on a wheel only through its average cover q: it is
# simulated at a few values of q across the drawn wheels and read off between them.
RANDOM_POINTS = 3
RANDOM_SESSIONS_PER_POINT = 50_000
BAND = 0.90
# A yardstick session on random streets that passes this many spins is cut short.
MOST_SPINS = 100_000
# Every number's share of the valid choices of eight streets that cover it.
COVER_SHARE = COVERS.mean(axis=0)
# P(above zero) beyond these is a verdict; between them the recording cannot tell.
LIKELY = 0.95
UNLIKELY = 0.05


@dataclasses.dataclass(frozen=True)
class Figure:
    """A profit per session under the posterior: its mean over the drawn wheels, the
    90% credible band and the share of wheels on which it is above zero."""
    mean: float
    low: float
    high: float
    above_zero: float

    @classmethod
    def of(cls, values):
        values = numpy.asarray(values, dtype=float)
        low, high = numpy.quantile(values, [(1 - BAND) / 2, (1 + BAND) / 2])
        return cls(float(values.mean()), float(low), float(high), float((values > 0).mean()))

    def as_json(self):
        return dataclasses.asdict(self)


@dataclasses.dataclass(frozen=True)
class Posterior:
    spins: int                 # results of the recording, history included
    prior: float
    wheels: int
    sessions_per_wheel: int
    seed: int
    velloran: Figure
    random_streets: Figure
    flat: Figure
    margin: Figure             # Velloran less random streets, wheel by wheel
    mean_wheel: tuple          # the posterior mean of the 37 probabilities

    @property
    def verdict(self):
        return verdict(self)

    def as_json(self):
        return {"spins": self.spins, "prior": self.prior, "wheels": self.wheels,
                "sessions_per_wheel": self.sessions_per_wheel, "seed": self.seed,
                "band": BAND, "velloran": self.velloran.as_json(),
                "random_streets": self.random_streets.as_json(), "flat": self.flat.as_json(),
                "margin_over_random": self.margin.as_json(), "verdict": self.verdict}


def counts_of(results):
    """How often each number 0-36 came up in the recording."""
    return numpy.bincount(numpy.asarray(results, dtype=numpy.int64), minlength=37)


def draw_wheels(counts, prior, wheels, rng):
    """`wheels` wheels (rows of 37 probabilities) drawn from Dirichlet(counts + prior)."""
    if not prior > 0:
        raise ValueError(f"the prior must be above 0, not {prior!r}")
    return rng.dirichlet(numpy.asarray(counts, dtype=float) + prior, size=wheels)


def velloran_on(velloran, rules, wheel, sessions, seed):
    """The live simulator's answer for Velloran's sessions on one wheel."""
    return velloran.Velloran_Simulate_Live(
        rules.base_unit, rules.balance, rules.goal, rules.max_loss, rules.mode,
        rules.street_limit, wait=rules.wait, wheel=[float(p) for p in wheel],
        sessions=sessions, seed=seed)


class _CoinSpins:
    """Wins of random streets: lane i plays at the average cover q[i // per_point],
    and each spin wins with that chance, independently of every other."""

    def __init__(self, cover, per_point, rng):
        self.cover, self.per_point, self.rng = cover, per_point, rng

    def next(self, ids, positions):
        won = self.rng.random(len(ids)) < self.cover[ids // self.per_point]
        return won, positions < MOST_SPINS


def random_streets_profits(rules, wheels, rng, points=RANDOM_POINTS,
                           sessions=RANDOM_SESSIONS_PER_POINT):
    """The mean profit per session of random streets on each wheel."""
    cover = numpy.asarray(wheels) @ COVER_SHARE
    grid = numpy.unique(numpy.linspace(cover.min(), cover.max(), points))
    played = live_rules.play(_CoinSpins(grid, sessions, rng), len(grid) * sessions, rules)
    start = money.to_cents(round(rules.balance, 2))
    profit = (played.cents - start) / 100
    point = played.lane // sessions
    means = numpy.bincount(point, profit, len(grid)) / numpy.maximum(
        numpy.bincount(point, minlength=len(grid)), 1)
    return numpy.interp(cover, grid, means)


def flat_profit(rules, cover, spins):
    """Flat betting's expected profit over `spins` spins of the first stake on eight
    fixed streets, on a wheel whose average cover is `cover`."""
    stake = round(8 * rules.base_unit, 2)
    return spins * stake * (1.5 * cover - 1)


def posterior(velloran, results, rules, prior=PRIOR, wheels=WHEELS,
              sessions_per_wheel=SESSIONS_PER_WHEEL, seed=SEED, progress=None,
              random_sessions=RANDOM_SESSIONS_PER_POINT):
    """The posterior figures of a recording `results` (history included) for a player
    with the money rules `rules` (`live_rules.Rules`). `progress`, when given, is
    called once per wheel simulated."""
    rng = numpy.random.default_rng(seed)
    counts = counts_of(results)
    drawn = draw_wheels(counts, prior, wheels, rng)
    own, flat = numpy.empty(wheels), numpy.empty(wheels)
    for i, wheel in enumerate(drawn):
        run = velloran_on(velloran, rules, wheel, sessions_per_wheel, seed + i)
        own[i] = run["expected_profit"]
        flat[i] = flat_profit(rules, wheel @ COVER_SHARE, run["expected_spins"])
        if progress:
            progress()
    random = random_streets_profits(rules, drawn, rng, sessions=random_sessions)
    mean_wheel = (counts + prior) / (counts.sum() + 37 * prior)
    return Posterior(int(counts.sum()), float(prior), wheels, sessions_per_wheel, seed,
                     Figure.of(own), Figure.of(random), Figure.of(flat),
                     Figure.of(own - random), tuple(float(p) for p in mean_wheel))


def verdict(post):
    """The plain verdict: whether Velloran would make money at this table and whether
    its choice of streets adds anything over random streets."""
    p = post.velloran.above_zero
    if p >= LIKELY:
        words = f"Velloran would likely make money at this table ({100 * p:.0f}% of " \
                "the plausible wheels)"
    elif p <= UNLIKELY:
        words = f"Velloran would likely lose money at this table (profit above zero on " \
                f"only {100 * p:.0f}% of the plausible wheels)"
    else:
        words = f"the recording cannot tell whether Velloran would make money at this " \
                f"table (profit above zero on {100 * p:.0f}% of the plausible wheels)"
    gain = post.margin.above_zero
    if gain >= LIKELY:
        choice = "its choice of streets likely does better than random streets"
    else:
        choice = "no sign yet that its choice of streets does better than random streets"
    return f"{words}; {choice}"


def lines(post, currency):
    """The posterior in words, for the terminal."""
    def show(figure):
        return (f"{figure.mean:.2f} {currency} per session (90% band {figure.low:.2f} to "
                f"{figure.high:.2f}; above zero on {100 * figure.above_zero:.0f}% of the wheels)")

    return [
        f"the wheel, from {post.spins} recorded results: Dirichlet posterior (counts + "
        f"{post.prior:g} on every number), {post.wheels} wheels drawn, "
        f"{post.sessions_per_wheel} simulated sessions on each (seed {post.seed})",
        f"Velloran's expected profit: {show(post.velloran)}",
        f"random streets, same money rules: {show(post.random_streets)}",
        f"flat betting on 24 numbers, as many spins: {show(post.flat)}",
        f"Velloran less random streets: {show(post.margin)}",
        f"verdict: {post.verdict}",
    ]
