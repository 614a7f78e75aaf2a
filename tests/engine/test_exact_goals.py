"""Every goal from one solve: Velloran_Exact_Odds_Goals against each goal's own
Velloran_Exact_Odds, refusals past the bound, bad input, and the advisor's grid read
from it against the grid of one solve per cell."""

import dataclasses
import math

import pytest

import Velloran
from paper_table.analysis import advisor
from paper_table.table.setting import Setting


def assert_same_odds(one, many):
    """Every key of Velloran_Exact_Odds equal to 1e-12, the states and endings exactly."""
    assert set(many) == set(one) | {"highest_level"}
    for key, value in one.items():
        if key == "final_balances":
            assert [b for b, _ in many[key]] == [b for b, _ in value]
            assert [p for _, p in many[key]] == pytest.approx([p for _, p in value],
                                                               rel=1e-12, abs=1e-15)
        elif isinstance(value, float) and math.isinf(value):
            assert many[key] == value
        else:
            assert many[key] == pytest.approx(value, rel=1e-12, abs=1e-15), key


@pytest.mark.parametrize("settings, waits", [
    ((1, 40, 30, None, None), (0,)),                 # the simulator's rules
    ((0.35, 10.5, 5.555, None, None), (0,)),         # stakes not in whole cents
    ((1, 40, 30, "Normal", None), (3, 0)),
    ((0.5, 100, 50, "Conservative", 1000), (0, 2, 4)),
    ((0.07, 10, 5, "Conservative", None), (0, 1)),   # Level below 1, endless sessions
    ((0.1, 10, 8, "Normal", 0.2), (0,)),             # the table limit ends most sessions
    ((1, 100, 60, "Normal", 5), (1,)),
])
def test_every_goal_equals_its_own_solve(settings, waits):
    chip, balance, max_loss, mode, limit = settings
    # Unsorted, repeated, fractional and larger than the balance.
    goals = [balance, 0.01, balance / 4, 2.675, balance / 4, balance * 1.5, balance / 20]
    many = Velloran.Velloran_Exact_Odds_Goals(chip, balance, goals, max_loss, mode, limit,
                                              waits=waits)
    assert [len(by_wait) for by_wait in many] == [len(waits)] * len(goals)
    for goal, by_wait in zip(goals, many):
        for wait, answer in zip(waits, by_wait):
            one = Velloran.Velloran_Exact_Odds(chip, balance, goal, max_loss, mode, limit,
                                               wait=wait)
            assert_same_odds(one, answer)


def test_goals_past_the_bound_are_left_to_their_own_refusal():
    # The chains of goals 1000 and 10**5 are refused from their counts, before any of
    # them is solved: only the chain of goal 0.5 is walked.
    goals = [1000, 0.5, 10**5]
    solved = Velloran._exact_solved()
    many = Velloran.Velloran_Exact_Odds_Goals(0.01, 10000, goals, 5000, "Normal")
    assert many[0] == [None] and many[2] == [None]
    assert Velloran._exact_solved() - solved == many[1][0]["states"]
    assert_same_odds(Velloran.Velloran_Exact_Odds(0.01, 10000, 0.5, 5000, "Normal"),
                     many[1][0])
    for goal in (1000, 10**5):
        with pytest.raises(ValueError, match="states"):
            Velloran.Velloran_Exact_Odds(0.01, 10000, goal, 5000, "Normal")


def test_bad_goals_are_refused_in_the_words_of_the_single_solve():
    assert Velloran.Velloran_Exact_Odds_Goals(1, 40, [], 30, "Normal") == []
    for goals in (5, "12", None):
        with pytest.raises(TypeError, match="goals must be a sequence"):
            Velloran.Velloran_Exact_Odds_Goals(1, 40, goals, 30, "Normal")
    with pytest.raises(TypeError, match="waits must be a sequence"):
        Velloran.Velloran_Exact_Odds_Goals(1, 40, [10], 30, "Normal", waits=2)
    for bad in (math.nan, "7", 1e13):
        with pytest.raises(Exception) as single:
            Velloran.Velloran_Exact_Odds(1, 40, bad, 30, "Normal")
        with pytest.raises(type(single.value)) as many:
            Velloran.Velloran_Exact_Odds_Goals(1, 40, [10, bad], 30, "Normal")
        assert str(many.value) == str(single.value)
    with pytest.raises(ValueError, match="wait applies to the live-session rules only"):
        Velloran.Velloran_Exact_Odds_Goals(1, 40, [10], 30, waits=(0, 2))


def test_the_grid_from_one_solve_equals_the_grid_of_one_solve_per_cell():
    chips = (0.1, 0.5, 1, 2.5)
    setting = Setting.of(25, chips=chips, mode=None, waits=(0, 2), street_limit=4)
    fast = advisor.grid(Velloran, setting)
    slow = advisor.grid(Velloran, setting, per_goal=True)
    assert len(fast) == len(slow) and any(cell.solved for cell in fast)
    for a, b in zip(fast, slow):
        for field in dataclasses.fields(a):
            x, y = getattr(a, field.name), getattr(b, field.name)
            if isinstance(y, float) and math.isfinite(y):
                assert x == pytest.approx(y, rel=1e-12, abs=1e-12), (field.name, b)
            else:
                assert x == y, (field.name, b)


@pytest.mark.parametrize("settings, waits, cap", [
    ((1, 40, 30, None, None), (0,), 25),
    ((0.25, 100, 50, "Normal", None), (0, 2), 60),
    ((0.5, 100, 50, "Conservative", 1000), (2,), 120),
    ((0.07, 10, 5, "Conservative", None), (1,), 40),     # Level below 1, endless sessions
    ((0.1, 10, 8, "Normal", 0.2), (0,), 30),             # the table limit ends most sessions
])
def test_every_capped_goal_equals_its_own_capped_solve(settings, waits, cap):
    chip, balance, max_loss, mode, limit = settings
    goals = [balance, 0.01, balance / 4, 2.675, balance / 4, balance * 1.5, 0]
    many = Velloran.Velloran_Exact_Odds_Goals(chip, balance, goals, max_loss, mode, limit,
                                              waits=waits, max_spins=cap)
    for goal, by_wait in zip(goals, many):
        for wait, answer in zip(waits, by_wait):
            one = Velloran.Velloran_Exact_Odds(chip, balance, goal, max_loss, mode, limit,
                                               wait=wait, max_spins=cap)
            assert_same_odds(one, answer)
            assert answer["states"] == one["states"]


def test_capped_goals_past_the_work_are_left_to_their_own_refusal():
    # Within a thousand spins the chain of goal 100 passes the work the capped solve
    # takes on; goal 0.5 is answered from the walk before the refusal.
    many = Velloran.Velloran_Exact_Odds_Goals(0.02, 1000, [100, 0.5], 500, max_spins=1000)
    assert many[0] == [None]
    assert_same_odds(Velloran.Velloran_Exact_Odds(0.02, 1000, 0.5, 500, max_spins=1000),
                     many[1][0])
    with pytest.raises(ValueError, match="shorter cap"):
        Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500, max_spins=1000)


@pytest.mark.parametrize("max_minutes, chips", [(4, (0.5, 1, 2.5)), (1.5, (0.1,))])
def test_the_capped_grid_from_one_walk_equals_the_grid_of_one_solve_per_cell(max_minutes,
                                                                              chips):
    # The largest stake is one staked before the cap ends the session.
    setting = Setting.of(25, chips=chips, mode=None, waits=(0, 2), street_limit=4,
                         max_minutes=max_minutes)
    fast = advisor.grid(Velloran, setting)
    slow = advisor.grid(Velloran, setting, per_goal=True)
    assert len(fast) == len(slow) and any(cell.solved for cell in fast)
    assert all(cell.max_spins == 2 * max_minutes // 1 for cell in fast)
    for a, b in zip(fast, slow):
        for field in dataclasses.fields(a):
            x, y = getattr(a, field.name), getattr(b, field.name)
            if isinstance(y, float) and math.isfinite(y):
                assert x == pytest.approx(y, rel=1e-12, abs=1e-12), (field.name, b)
            else:
                assert x == y, (field.name, b)
