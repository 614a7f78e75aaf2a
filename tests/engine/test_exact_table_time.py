"""Time at the table: the exact expected spins a live session sees with a waiting
count, against rational arithmetic and against sessions played on paper tables;
the exact chip under each mode's rules."""

import math
import statistics

import pytest

import exact_reference
import Velloran
from paper_table import SessionSettings, TableSettings, play_session

Q = 13 / 37


def mean_wait(wait):
    """Mean spins until `wait` losses in a row, summed spin by spin: the chance that
    the wait is still running after k spins, from the streak lengths' distribution."""
    running = [1.0] + [0.0] * wait  # chance of a current streak of each length
    total = 0.0
    for _ in range(20000):
        total += sum(running)
        if sum(running) < 1e-17:
            break
        nxt = [0.0] * (wait + 1)
        for streak, p in enumerate(running):
            nxt[0] += p * (1 - Q)
            if streak + 1 < wait:
                nxt[streak + 1] += p * Q
        running = nxt
    return total


@pytest.mark.parametrize("wait", [1, 2, 4])
def test_mean_wait_is_the_streak_formula(wait):
    # the module's figure for one fresh stake: a session that stakes once and ends
    odds = Velloran.Velloran_Exact_Odds(1, 100, 4, 8, "Normal", wait=wait)
    assert odds["expected_spins"] == 1
    assert odds["expected_table_spins"] - 1 == pytest.approx(mean_wait(wait), rel=1e-12)


@pytest.mark.parametrize("settings", [
    (1, 40, 12, 30, "Conservative"), (1, 40, 12, 30, "Normal"), (0.07, 10, 2, 5, "Normal", 0.2),
    (0.13, 10, 3, 6, "Conservative"), (0.011, 10, 0.1, 0.2, "Conservative")])
@pytest.mark.parametrize("wait", [0, 1, 3])
def test_table_spins_match_rational_arithmetic(settings, wait):
    expected = exact_reference.exact_odds(*settings)
    got = Velloran.Velloran_Exact_Odds(*settings, wait=wait)
    waits = float(expected["expected_waits"]) * (Q ** -wait - 1) / (1 - Q)
    assert got["expected_table_spins"] == pytest.approx(
        float(expected["expected_spins"]) + waits, rel=1e-12)
    if wait == 0:
        assert got["expected_table_spins"] == got["expected_spins"]
    # the wait changes neither the chance nor the price
    assert {k: v for k, v in got.items() if k != "expected_table_spins"} == {
        k: v for k, v in Velloran.Velloran_Exact_Odds(*settings).items()
        if k != "expected_table_spins"}


@pytest.mark.parametrize("wait", [0, 2])
def test_sessions_that_can_be_endless_see_no_end_of_spins(wait):
    odds = Velloran.Velloran_Exact_Odds(0.001, 1, 0.05, 0.1, "Conservative", wait=wait)
    assert odds["endless"] > 0 and odds["expected_table_spins"] == math.inf
    assert math.isfinite(odds["expected_spins"])


# Played on seeded paper tables: the session's own spin count, waits included.
PLAYED = [(1, 100, 20, 50, 2, "Conservative"), (1, 100, 20, 50, 1, "Normal"),
          (0.5, 60, 10, 30, 3, "Normal")]


@pytest.mark.parametrize("base_unit, balance, goal, max_loss, wait, mode", PLAYED)
def test_played_sessions_spend_the_exact_time_at_the_table(base_unit, balance, goal, max_loss,
                                                           wait, mode):
    settings = SessionSettings(base_unit=base_unit, balance=balance, goal=goal,
                               max_loss=max_loss, wait=wait, mode=mode)
    spins = [play_session(Velloran, settings, TableSettings(), seed=seed).spins
             for seed in range(300)]
    exact = Velloran.Velloran_Exact_Odds(base_unit, balance, goal, max_loss, mode, wait=wait)
    error = statistics.stdev(spins) / math.sqrt(len(spins))
    assert abs(statistics.mean(spins) - exact["expected_table_spins"]) <= 4 * error
    assert exact["expected_table_spins"] > exact["expected_spins"]


@pytest.mark.parametrize("wait, text", [
    (True, "bool"), (-1, "0 or more"), (1.5, "whole number"), (math.nan, "whole number"),
    ("2", "whole number"), (None, "whole number")])
def test_bad_waits_are_refused_like_the_waiting_phase_refuses_them(wait, text):
    with pytest.raises(ValueError, match=text):
        Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Normal", wait=wait)


def test_wait_needs_the_live_rules_and_is_keyword_only():
    with pytest.raises(ValueError, match="simulator never waits"):
        Velloran.Velloran_Exact_Odds(1, 100, 20, 50, wait=1)
    assert Velloran.Velloran_Exact_Odds(1, 100, 20, 50, wait=0) == Velloran.Velloran_Exact_Odds(
        1, 100, 20, 50)
    assert Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Normal", wait=2.0) == \
        Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Normal", wait=2)
    with pytest.raises(TypeError):
        Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Normal", None, 2)


# --- the exact chip under the rules played ------------------------------------------------

CHIPS = [0.5, 1, 2.5]


@pytest.mark.parametrize("rules", [{}, {"mode": "Conservative"}, {"mode": "Normal"},
                                   {"mode": "Normal", "street_limit": 2}])
@pytest.mark.parametrize("balance, goal, max_loss", [(100, 20, 50), (60, 30, 40)])
def test_exact_chip_is_the_argmax_under_the_rules(chips, capsys, rules, balance, goal, max_loss):
    chips(CHIPS)
    chance = {chip: Velloran.Velloran_Exact_Odds(chip, balance, goal, max_loss,
                                                 rules.get("mode"), rules.get("street_limit"))
              ["percentage"] for chip in CHIPS}
    best = max(CHIPS, key=lambda chip: (chance[chip], -CHIPS.index(chip)))
    got = Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", balance, goal, max_loss,
                                                    **rules)
    assert got == (best, chance[best])
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


def test_the_conservative_rules_pick_another_chip(chips):
    chips(CHIPS)
    chip, percentage = Velloran.Velloran_Exact_Optimal_Base_Unit(
        "c", "t", "EUR", 100, 20, 50, mode="Conservative")
    assert (chip, round(percentage, 3)) == (1, 55.012)
    chip, percentage = Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50)
    assert (chip, round(percentage, 3)) == (2.5, 54.494)


@pytest.mark.parametrize("rules, error", [({"mode": 3}, TypeError),
                                          ({"street_limit": 2}, ValueError),
                                          ({"mode": "Normal", "street_limit": -1}, ValueError)])
def test_bad_rules_are_refused_even_without_an_eligible_chip(chips, rules, error):
    chips([500])
    with pytest.raises(error):
        Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50, **rules)
    with pytest.raises(TypeError):
        Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 20, 50, "Normal")
