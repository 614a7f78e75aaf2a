"""What a recording says about its wheel, and what Velloran would make at that table.

The prior is what real wheels are like: most are fair, or so nearly fair that no
choice of streets can feed on the difference, and a bias worth exploiting is rare.
Before the recording the wheel is fair with probability `FAIR_PRIOR` (one half);
otherwise its 37 probabilities are drawn from a symmetric Dirichlet whose
concentration per number, alpha, is itself unknown: log-uniform from 1 (any wheel
at all, numbers straying by about 100%) to 10,000 (numbers within about 1% of
1/37). The recording weighs every alpha, and the fair wheel, by the chance it gives
the counts (the Dirichlet-multinomial evidence; the fair wheel's is 37^-N), so a
recording that looks fair keeps most of its weight on fair and nearly fair wheels,
and one with a real bias moves it to the alphas that spread as far as the counts do.
Given alpha, the wheel's posterior is Dirichlet(counts + alpha).

Many wheels are drawn from this posterior. On a fair one Velloran's expected profit
is the exact figure of `Velloran_Exact_Odds` (the simulator's, with its noise, where
the exact engine refuses the settings); on every other one Velloran's live sessions
are simulated with its real choice of streets (`Velloran_Simulate_Live`) and the mean
profit per session taken. Over the drawn wheels these give the expected profit under
the posterior, a 90% credible band and the share of wheels on which it is above
zero; beside each band stands the fair wheel's own figure.

Two yardsticks, on the very same wheels: random streets (the same money rules in
the same simulator, eight streets drawn afresh before every spin, so every spin wins
with the wheel's average cover q independently of the others) and flat betting on 24 numbers (the
first stake on eight streets fixed in advance, for as many spins as Velloran
stakes, which on average makes 8 x base unit x (1.5 q - 1) a spin). Velloran's
margin over random streets, wheel by wheel, tells whether its choice adds anything;
on a fair wheel it is 0, since there every choice wins 24 spins in 37.

The band is about the wheel, not about luck at the table: a session's own profit
spreads far wider. On the biased wheels drawn it also holds the simulation's own
noise from a finite number of sessions per wheel (a standard error of about 0.25 at
the defaults).
"""

import dataclasses
import math

import numpy

from paper_table.analysis.posterior_defaults import FAIR_PRIOR, SEED, SESSIONS_PER_WHEEL, WHEELS
from paper_table.analysis.random_baseline import COVERS

# The concentration per number of a biased wheel: 10 points a decade, log-uniform.
CONCENTRATIONS = numpy.logspace(0, 4, 41)
# Where the exact engine refuses the settings, the fair wheel's figure is simulated.
FAIR_SESSIONS = 200_000
# Spins at the table simulated on one drawn wheel at most: on a wheel where the choice
# seldom loses, a session's waits for a losing streak grow long, and the wheel gets
# fewer sessions (never fewer than FEWEST_SESSIONS) rather than minutes of simulation.
SPINS_PER_WHEEL = 10_000_000
FEWEST_SESSIONS = 100
# However a choice of eight streets is made, at least 13 numbers lie outside it.
UNCOVERED = 13
# Random streets' profit depends on a wheel only through its average cover q: it is
# simulated at a few values of q across the drawn wheels and read off between them.
RANDOM_POINTS = 3
RANDOM_SESSIONS_PER_POINT = 50_000
BAND = 0.90
# Every number's share of the valid choices of eight streets that cover it.
COVER_SHARE = COVERS.mean(axis=0)
FAIR_COVER = 24 / 37
# P(above zero) beyond these is a verdict; between them the recording cannot tell.
LIKELY = 0.95
UNLIKELY = 0.05


@dataclasses.dataclass(frozen=True)
class Figure:
    """A profit per session under the posterior: its mean over the drawn wheels, the
    90% credible band, the share of wheels on which it is above zero, and the same
    profit on a fair wheel."""
    mean: float
    low: float
    high: float
    above_zero: float
    fair: float

    @classmethod
    def of(cls, values, fair):
        values = numpy.asarray(values, dtype=float)
        low, high = numpy.quantile(values, [(1 - BAND) / 2, (1 + BAND) / 2])
        return cls(float(values.mean()), float(low), float(high),
                   float((values > 0).mean()), float(fair))

    def as_json(self):
        return dataclasses.asdict(self)


@dataclasses.dataclass(frozen=True)
class FairWheel:
    """Velloran's expected profit, staked spins and spins at the table per session on a
    fair wheel; `exact` says whether they are the exact engine's or simulated."""
    profit: float
    spins: float
    exact: bool
    table_spins: float = 0.0


@dataclasses.dataclass(frozen=True)
class Posterior:
    spins: int                 # results of the recording, history included
    fair_prior: float          # P(fair) before the recording
    fair_posterior: float      # P(fair) after it
    wheels: int
    sessions_per_wheel: int
    seed: int
    velloran: Figure
    random_streets: Figure
    flat: Figure
    margin: Figure             # Velloran less random streets, wheel by wheel
    mean_wheel: tuple          # the posterior mean of the 37 probabilities
    fair_exact: bool = True    # the fair figures are the exact engine's

    @property
    def verdict(self):
        return verdict(self)

    @property
    def about(self):
        return about(self)

    def as_json(self):
        return {"spins": self.spins, "fair_prior": self.fair_prior,
                "fair_posterior": self.fair_posterior,
                "concentration_per_number": [float(CONCENTRATIONS[0]),
                                             float(CONCENTRATIONS[-1])],
                "wheels": self.wheels, "sessions_per_wheel": self.sessions_per_wheel,
                "seed": self.seed, "band": BAND, "fair_exact": self.fair_exact,
                "about": self.about, "velloran": self.velloran.as_json(),
                "random_streets": self.random_streets.as_json(), "flat": self.flat.as_json(),
                "margin_over_random": self.margin.as_json(), "verdict": self.verdict}


def counts_of(results):
    """How often each number 0-36 came up in the recording."""
    return numpy.bincount(numpy.asarray(results, dtype=numpy.int64), minlength=37)


def log_evidence(counts, alphas=CONCENTRATIONS):
    """log P(the recording | alpha) for each concentration per number in `alphas`: the
    Dirichlet-multinomial chance of these results in this order."""
    from scipy.special import gammaln

    counts = numpy.asarray(counts, dtype=float)
    alphas = numpy.asarray(alphas, dtype=float)[:, None]
    total = counts.sum()
    return (gammaln(37 * alphas[:, 0]) - gammaln(37 * alphas[:, 0] + total)
            + (gammaln(counts + alphas) - gammaln(alphas)).sum(axis=1))


def hyperposterior(counts, fair_prior=FAIR_PRIOR):
    """P(fair | recording) and the weights of `CONCENTRATIONS` for a biased wheel (the
    two together sum to 1)."""
    from scipy.special import logsumexp

    if not 0 <= fair_prior < 1:
        raise ValueError(f"the prior chance of a fair wheel must be from 0 to below 1, "
                         f"not {fair_prior!r}")
    biased = math.log1p(-fair_prior) - math.log(len(CONCENTRATIONS)) + log_evidence(counts)
    fair = math.log(fair_prior) - numpy.sum(counts) * math.log(37) if fair_prior else -math.inf
    logs = numpy.concatenate([[fair], biased])
    weights = numpy.exp(logs - logsumexp(logs))
    return float(weights[0]), weights[1:]


def draw_wheels(counts, wheels, rng, fair_prior=FAIR_PRIOR):
    """(`wheels` rows of 37 probabilities drawn from the posterior, whether each is the
    fair wheel). Which component each wheel comes from is drawn by systematic
    sampling, so the fair wheel's share of the draws follows its weight closely."""
    fair, weights = hyperposterior(counts, fair_prior)
    edges = numpy.cumsum(numpy.concatenate([[fair], weights]))
    picks = numpy.searchsorted(edges, (numpy.arange(wheels) + rng.random()) / wheels * edges[-1],
                               side="right")
    picks = numpy.minimum(picks, len(edges) - 1)
    is_fair = picks == 0
    drawn = numpy.full((wheels, 37), 1 / 37)
    alphas = CONCENTRATIONS[picks[~is_fair] - 1]
    counts = numpy.asarray(counts, dtype=float)
    drawn[~is_fair] = [rng.dirichlet(counts + alpha) for alpha in alphas]
    return drawn, is_fair


def mean_wheel(counts, fair_prior=FAIR_PRIOR):
    """The posterior mean of the 37 probabilities."""
    fair, weights = hyperposterior(counts, fair_prior)
    counts = numpy.asarray(counts, dtype=float)
    biased = (counts + CONCENTRATIONS[:, None]) / (counts.sum() + 37 * CONCENTRATIONS[:, None])
    return fair / 37 + weights @ biased


def velloran_on(velloran, setting, wheel, sessions, seed, streets="own"):
    """The live simulator's answer for Velloran's sessions of `setting` on one wheel,
    with its own choice of streets or (`streets` "random") eight drawn afresh before
    every spin."""
    arguments, keywords = setting.simulator_arguments
    return velloran.Velloran_Simulate_Live(
        *arguments, **keywords, wheel=None if wheel is None else [float(p) for p in wheel],
        sessions=sessions, seed=seed, streets=streets)


def fair_wheel(velloran, setting, seed=SEED):
    """Velloran's figures on a fair wheel: exact where the engine solves the settings,
    else simulated."""
    solve = getattr(velloran, "Velloran_Exact_Odds", None)
    if solve is not None:
        arguments, keywords = setting.simulator_arguments
        try:
            exact = solve(*arguments, **keywords)
        except ValueError:          # a chain too large to solve: simulated below
            exact = None
        if exact is not None and math.isfinite(exact["expected_table_spins"]):
            return FairWheel(float(exact["expected_profit"]), float(exact["expected_spins"]),
                             True, float(exact["expected_table_spins"]))
    run = velloran_on(velloran, setting, None, FAIR_SESSIONS, seed)
    return FairWheel(float(run["expected_profit"]), float(run["expected_spins"]), False,
                     float(run["expected_table_spins"]))


def _streak_spins(loss, wait):
    """The mean spins until `wait` losses in a row when each spin loses with `loss`."""
    if not wait:
        return 0.0
    try:
        return (loss ** -wait - 1) / (1 - loss)
    except OverflowError:           # a streak no session lives to see
        return math.inf


def sessions_on(wheel, fair, wait, sessions):
    """How many sessions to simulate on `wheel`: `sessions`, or fewer where its waits
    would make them long. A session's spins at the table are judged from the fair
    wheel's, its waits lengthened as on a wheel whose choice loses only when one of
    the 13 least likely numbers comes up (the least a choice can leave out)."""
    if not wait:
        return sessions
    loss = float(numpy.sort(wheel)[:UNCOVERED].sum())
    if not loss > 0:
        return FEWEST_SESSIONS
    longer = _streak_spins(loss, wait) / _streak_spins(UNCOVERED / 37, wait)
    spins = max(fair.table_spins, 1.0) * max(longer, 1.0)
    return int(min(sessions, max(FEWEST_SESSIONS, SPINS_PER_WHEEL // spins)))


def random_streets_profits(velloran, setting, wheels, seed, points=RANDOM_POINTS,
                           sessions=RANDOM_SESSIONS_PER_POINT):
    """The mean profit per session of random streets on each wheel. On a wheel of
    average cover q a random choice wins each spin with chance q, whatever else the
    wheel is like; the wheels mixed from the lowest- and the highest-cover wheel drawn
    span every q between, so the simulator plays random streets on `points` of them,
    (seed, seed + 1, ...), and each wheel's figure is read off between them."""
    wheels = numpy.asarray(wheels, dtype=float)
    cover = wheels @ COVER_SHARE
    if not len(cover):
        return cover
    low, high = wheels[numpy.argmin(cover)], wheels[numpy.argmax(cover)]
    shares = numpy.linspace(0, 1, points) if cover.max() > cover.min() else numpy.zeros(1)
    mixed = [(1 - share) * low + share * high for share in shares]
    grid = numpy.array([wheel @ COVER_SHARE for wheel in mixed])
    means = [velloran_on(velloran, setting, wheel, sessions, seed + k, "random")["expected_profit"]
             for k, wheel in enumerate(mixed)]
    return numpy.interp(cover, grid, means)


def flat_profit(setting, cover, spins):
    """Flat betting's expected profit over `spins` spins of the first stake on eight
    fixed streets, on a wheel whose average cover is `cover`."""
    stake = round(8 * setting.amount("base_unit"), 2)
    return spins * stake * (1.5 * cover - 1)


def posterior(velloran, results, setting, wheels=None, sessions_per_wheel=None, seed=None,
              progress=None, random_sessions=None, fair_prior=None):
    """The posterior figures of a recording `results` (history included) for a player
    with the settings `setting` (a `Setting`); what is not given takes this
    module's default when called (`WHEELS`, `SESSIONS_PER_WHEEL`, `SEED`,
    `RANDOM_SESSIONS_PER_POINT`, `FAIR_PRIOR`), the same for every command.
    `progress`, when given, is called once per wheel."""
    wheels = WHEELS if wheels is None else wheels
    sessions_per_wheel = SESSIONS_PER_WHEEL if sessions_per_wheel is None else sessions_per_wheel
    seed = SEED if seed is None else seed
    random_sessions = RANDOM_SESSIONS_PER_POINT if random_sessions is None else random_sessions
    fair_prior = FAIR_PRIOR if fair_prior is None else fair_prior
    rng = numpy.random.default_rng(seed)
    counts = counts_of(results)
    fair_after, _ = hyperposterior(counts, fair_prior)
    drawn, is_fair = draw_wheels(counts, wheels, rng, fair_prior)
    fair = fair_wheel(velloran, setting, seed)
    fair_flat = flat_profit(setting, FAIR_COVER, fair.spins)
    own = numpy.full(wheels, fair.profit)
    flat = numpy.full(wheels, fair_flat)
    random = numpy.full(wheels, fair.profit)
    for i, wheel in enumerate(drawn):
        if not is_fair[i]:
            run = velloran_on(velloran, setting, wheel,
                              sessions_on(wheel, fair, setting.wait, sessions_per_wheel), seed + i)
            own[i] = run["expected_profit"]
            flat[i] = flat_profit(setting, wheel @ COVER_SHARE, run["expected_spins"])
        if progress:
            progress()
    random[~is_fair] = random_streets_profits(velloran, setting, drawn[~is_fair], seed + wheels,
                                              sessions=random_sessions)
    return Posterior(int(counts.sum()), float(fair_prior), fair_after, wheels,
                     sessions_per_wheel, seed, Figure.of(own, fair.profit),
                     Figure.of(random, fair.profit), Figure.of(flat, fair_flat),
                     Figure.of(own - random, 0.0),
                     tuple(float(p) for p in mean_wheel(counts, fair_prior)), fair.exact)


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
    return f"{words}; {choice_words(post)}"


def choice_words(post):
    """Whether Velloran's choice of streets likely does better than random streets."""
    if post.margin.above_zero >= LIKELY:
        return "its choice of streets likely does better than random streets"
    return "no sign yet that its choice of streets does better than random streets"


def about(post):
    """How the wheels were drawn, in one sentence."""
    fair = "exact" if post.fair_exact else "simulated"
    return (f"from {post.spins} recorded results: fair with probability "
            f"{_percent(post.fair_posterior)} ({_percent(post.fair_prior)} before the "
            f"recording), else a Dirichlet wheel whose spread the recording weighs "
            f"({CONCENTRATIONS[0]:g} to {CONCENTRATIONS[-1]:,.0f} per number); "
            f"{post.wheels} wheels drawn, {post.sessions_per_wheel} simulated sessions on "
            f"each biased one (seed {post.seed}); fair-wheel figures {fair}")


def _percent(share):
    if 0 < share < 0.001:
        return "below 0.1%"
    if 0.999 < share < 1:
        return "above 99.9%"
    return f"{100 * share:.1f}%"


def lines(post, currency):
    """The posterior in words, for the terminal."""
    def show(figure):
        return (f"{figure.mean:.2f} {currency} per session (90% band {figure.low:.2f} to "
                f"{figure.high:.2f}; fair wheel {figure.fair:.2f}; above zero on "
                f"{100 * figure.above_zero:.0f}% of the wheels)")

    return [
        f"the wheel, {post.about}",
        f"Velloran's expected profit: {show(post.velloran)}",
        f"random streets, same money rules: {show(post.random_streets)}",
        f"flat betting on 24 numbers, as many spins: {show(post.flat)}",
        f"Velloran less random streets: {show(post.margin)}",
        f"verdict: {post.verdict}",
    ]
