"""The check of the strategy's choice of streets against chance: its hits, its exact
test and the refusal of recordings without a spin."""

import math

import pytest
from scipy.stats import binom

from paper_table.analysis import choice_check
from paper_table.table.wheel import Wheel

import Velloran

SEEDS, SPINS = 2000, 200


def recording(seed, spins, bias=None):
    wheel = Wheel(seed, bias)
    return [wheel.spin() for _ in range(13 + spins)]


def own_count(results):
    """The hits counted afresh: the counter kept by hand from the module's
    find_street_for_count, the bet from bet_on_streets, the win test from find_street."""
    def counted(counter, result, seen, bet_on_zero):
        target = Velloran.find_street_for_count(result, seen, bet_on_zero)
        return [0 if street == target else value + 1 for street, value in enumerate(counter)]

    history, counter = results[:13], [0] * 14
    for result in history:
        counter = counted(counter, result, history, False)
    hits, seen = [], list(history)
    for result in results[13:]:
        bet = Velloran.bet_on_streets(counter)
        hits.append(bool(set(Velloran.find_street(result)) & set(bet)))
        seen.append(result)
        counter = counted(counter, result, seen, 0 in bet or 1 in bet)
    return hits


@pytest.mark.parametrize("results", [
    recording(3, 400),
    recording(4, 400, {0: 9, 1: 9, 2: 9, 3: 9}),    # zeros credited by the recent 1, 2, 3
    [0] * 13 + [0, 2, 0, 3, 1, 0, 0, 5],
    # Each zero of the history is credited by the newest 1, 2 or 3 of all thirteen, not
    # of those before it: street 0 is chosen (street 1 with the shorter view), so 1 hits.
    [7, 0, 0, 28, 2, 13, 1, 10, 1, 16, 22, 28, 4, 1, 3],
    recording(5, 1),                                  # the shortest recording: one spin
])
def test_the_hits_are_the_strategys_own_choice_spin_by_spin(results):
    assert choice_check.choice_hits(results, Velloran) == own_count(results)


@pytest.fixture(scope="module")
def fair_p_values():
    return [choice_check.check_recording(recording(seed, SPINS), Velloran).p_value
            for seed in range(SEEDS)]


@pytest.mark.xdist_group("fair p values")     # the fixture's runs, once
@pytest.mark.parametrize("level", [0.01, 0.05, 0.5])
def test_on_fair_wheels_p_values_fall_below_a_level_as_often_as_they_should(fair_p_values,
                                                                            level):
    # The binomial law is discrete: the chance of p <= level is that of the fewest
    # hits whose p-value is at most the level, a little under the level itself.
    fewest = next(k for k in range(SPINS + 1)
                  if binom.sf(k - 1, SPINS, choice_check.CHANCE) <= level)
    size = binom.sf(fewest - 1, SPINS, choice_check.CHANCE)
    below = sum(p <= level for p in fair_p_values)
    assert abs(below - SEEDS * size) <= 4 * math.sqrt(SEEDS * size * (1 - size))


@pytest.mark.parametrize("bias", [{7: 5, 17: 5, 32: 5}, {13: 5, 14: 5, 15: 5}])
def test_a_wheel_with_three_numbers_five_times_as_likely_is_found(bias):
    verdict = choice_check.check_recording(recording(1, 3000, bias), Velloran)
    assert verdict.p_value < 0.001
    assert choice_check.in_words(verdict).startswith("the chosen streets hit more often")


def test_p_values_below_the_smallest_float_are_still_given():
    # Every one of 3000 spins a hit: p = (24/37)^3000, about 10^-564.
    verdict = choice_check.binomial_verdict(3000, 3000)
    assert verdict.log10_p == pytest.approx(3000 * math.log10(24 / 37), rel=1e-9)
    assert choice_check.show_p(verdict) == "1.1e-564"


@pytest.mark.parametrize("hits, spins, words", [
    (2000, 3000, "a hint, no more"),            # p = 0.02
    (2020, 3000, "the chosen streets hit more often than chance (p = 0.0024)"),
    (24, 37, "no evidence in its hits that the choice beats chance (p = 0.57)"),
])
def test_the_verdict_in_words(hits, spins, words):
    assert words in choice_check.in_words(choice_check.binomial_verdict(hits, spins))


def test_the_report_gives_hits_rate_interval_chance_and_p():
    first, second = choice_check.lines(choice_check.binomial_verdict(130, 200), "over it")
    assert first == ("choice against chance, over it: 130 hits in 200 spins, 65.00% (95% "
                     "interval 57.95-71.59%); chance 24/37 = 64.86%")
    assert second.endswith("no evidence in its hits that the choice beats chance (p = 0.52)")


@pytest.mark.parametrize("length", [0, 1, 13])
def test_a_recording_without_a_spin_after_its_history_is_refused(length):
    with pytest.raises(choice_check.TooShort) as refused:
        choice_check.choice_hits(list(range(length)), Velloran)
    assert "needs at least 14 results" in str(refused.value)
    assert "\n" not in str(refused.value)
