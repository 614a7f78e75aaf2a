"""The same spins played with random streets by the engine's simulator of live
sessions: the choices it draws, the exact figure on a fair wheel, the figures of the
numpy stepper it replaced, and one answer for one seed."""

import numpy
import pytest

from paper_table.analysis import posterior, random_baseline
from paper_table.table.session import RECORDING_ENDED
from paper_table.table.setting import Setting
from paper_table.table.wheel import Wheel

import Velloran

needs_exact = pytest.mark.skipif(not hasattr(Velloran, "Velloran_Exact_Odds"),
                                 reason="this Velloran has no Velloran_Exact_Odds")
BIAS = {5: 4, 23: 4, 30: 3}


def played(base_unit, balance, goal, max_loss, wait, mode="Conservative", street_limit=1000):
    """The checked Setting of these money rules."""
    return Setting.of(balance, goal, max_loss, base_unit, street_limit=street_limit, mode=mode,
                      waits=(wait,))


def recording(seed, spins, bias=None):
    wheel = Wheel(seed, bias)
    return [wheel.spin() for _ in range(13 + spins)]


def within(mean, error, before, before_error, k=4):
    """Whether two estimates agree within k standard errors of their difference."""
    return abs(mean - before) < k * numpy.hypot(error, before_error)


def test_every_choice_is_valid_and_the_engine_draws_them_alike():
    choices = [tuple(int(street) for street in choice) for choice in random_baseline.CHOICES]
    assert len(set(choices)) == len(choices) == 165 + 3 * 330   # every valid choice, once
    for choice in choices:
        assert list(choice) == sorted(set(choice)) and len(choice) == 8
        assert set(choice) <= set(range(14)) and len(set(choice) & {0, 1, 2}) <= 1
        assert [bool(set(Velloran.find_street(number)) & set(choice)) for number in range(37)] \
            == list(random_baseline.COVERS[choices.index(choice)])
    # On a wheel of one number, random streets hit with the share of the choices that
    # cover it: 0 and 1, 2, 3 (the zero group) are covered less often than the rest.
    share = random_baseline.COVERS.mean(axis=0)
    for number in (0, 1, 2, 3, 17):
        run = Velloran.Velloran_Simulate_Live(1, 100, 20, 50, wheel=numpy.eye(37)[number].tolist(),
                                              sessions=4000, seed=3, streets="random")
        hits = run["choice_hits"] / run["choice_spins"]
        assert abs(hits - share[number]) < 4 * numpy.sqrt(share[number] * (1 - share[number])
                                                         / run["choice_spins"])


@needs_exact
@pytest.mark.parametrize("setting", [
    played(1, 100, 20, 50, 0),
    played(1, 100, 20, 50, 2, "Normal"),
    played(0.5, 60, 10, 30, 0, "Conservative", 2),
])
def test_random_streets_on_fair_wheels_make_the_exact_expected_profit(setting):
    # On a fair wheel every choice wins 24 spins in 37: random streets are the
    # strategy's own sessions in law.
    baseline = random_baseline.for_wheels(Velloran, range(1000), setting, repetitions=10)
    arguments, keywords = setting.simulator_arguments
    exact = Velloran.Velloran_Exact_Odds(*arguments, **keywords)
    error = baseline.profits.std() / numpy.sqrt(len(baseline.profits))
    assert abs(baseline.profits.mean() - exact["expected_profit"]) < 4 * error
    assert numpy.mean(baseline.mean_profits()) == pytest.approx(baseline.profits.mean())


def test_the_figures_agree_with_the_stepper_they_replace():
    # (mean profit, its standard error, won share, sessions) of the numpy stepper the
    # simulator replaced, on these seeded runs with many more sessions.
    wheels = random_baseline.for_wheels(
        Velloran, range(1000), played(1, 100, 20, 50, 2, "Normal"), BIAS, repetitions=10)
    replay = random_baseline.for_recording(
        Velloran, recording(3, 20000, BIAS), 200, played(0.5, 60, 10, 30, 1),
        repetitions=25)
    for baseline, (before, before_error, won, sessions) in (
            (wheels, (-2.125, 0.130, 0.5563, 40000)),
            (replay, (-1.582, 0.115, 0.6627, 20000))):
        profits = baseline.profits
        error = profits.std() / numpy.sqrt(len(profits))
        assert within(profits.mean(), error, before, before_error)
        share = numpy.mean(baseline.outcomes == "Won")
        assert within(share, numpy.sqrt(share * (1 - share) / len(profits)), won,
                      numpy.sqrt(won * (1 - won) / sessions))
    # The posterior's yardstick: at the lowest- and the highest-cover wheel of these five
    # (200000 sessions each before: a standard error of about 0.065).
    rng = numpy.random.default_rng(4)
    drawn = numpy.array([rng.dirichlet(numpy.full(37, 30.0)) for _ in range(5)])
    profits = posterior.random_streets_profits(
        Velloran, played(1, 100, 20, 50, 0), drawn, seed=9,
        sessions=50_000)
    assert within(profits[0], 0.13, -2.5254, 0.065) and within(profits[2], 0.13, -2.2197, 0.065)


def test_a_fixed_seed_gives_the_same_answer_run_after_run():
    setting = played(1, 100, 8, 16, 1)
    spins = recording(5, 500)
    first, again, other = (random_baseline.for_recording(Velloran, spins, 3, setting, seed,
                                                         repetitions=40)
                           for seed in (1, 1, 2))
    assert numpy.array_equal(first.profits, again.profits)
    assert numpy.array_equal(first.outcomes, again.outcomes)
    assert not numpy.array_equal(first.profits, other.profits)
    on_wheels = [random_baseline.for_wheels(Velloran, range(30), setting, repetitions=20).profits
                 for _ in range(2)]
    assert numpy.array_equal(*on_wheels)


def test_a_replay_baseline_plays_its_sessions_one_after_another_on_the_recording():
    setting = played(1, 100, 8, 16, 0)
    baseline = random_baseline.for_recording(Velloran, recording(7, 6), 4, setting,
                                             repetitions=50)
    sessions = numpy.bincount(baseline.repetition)
    cut = numpy.zeros(50, dtype=bool)
    cut[baseline.repetition[baseline.outcomes == RECORDING_ENDED]] = True
    # Four whole sessions, or as many as the recording held, the last cut short.
    assert (sessions[~cut] == 4).all() and (sessions[cut] <= 4).all()
    assert cut.any() and not cut.all()


def test_a_play_baseline_deals_its_wheels_on_as_far_as_a_session_goes():
    # A goal far away: the sessions outlast the first deal and are played on more of
    # the same wheel, up to the table's limit, where they are cut short.
    setting = played(0.1, 100, 60, 90, 0)
    long = random_baseline.for_wheels(Velloran, [4], setting, repetitions=5)
    assert (long.outcomes != RECORDING_ENDED).all()
    # The same as the wheel's whole deal replayed at once.
    whole = random_baseline.for_recording(Velloran, recording(4, 100_000), 1, setting,
                                          repetitions=5)
    assert numpy.array_equal(long.profits, whole.profits)
    short = random_baseline.for_wheels(Velloran, [4], setting, repetitions=5, most=100)
    assert (short.outcomes == RECORDING_ENDED).any()
