"""Any argument and any host answer, no crash: the offline functions."""

import gc
import sys

import pytest
from hypothesis import given, settings, strategies as st

import Tablehand
import Velloran
from hostile import Hostile, outcome, values

FUZZ = settings(max_examples=150, deadline=None)
money = st.one_of(values, st.integers(min_value=-200, max_value=200),
                  st.floats(min_value=-200, max_value=200))


class WornWheel:
    """A wheel that answers from `answers` in turn and gives out after `limit` draws,
    which bounds the work a fuzzed estimate can do."""

    def __init__(self, answers, limit=3000):
        self.answers, self.limit, self.calls = answers, limit, 0

    def spin_wheel(self):
        self.calls += 1
        if self.calls > self.limit:
            raise RuntimeError("wheel worn out")
        return self.answers[self.calls % len(self.answers)]


spin_answers = st.lists(st.one_of(st.integers(0, 36), values), min_size=1, max_size=6)


@FUZZ
@given(money, money, money, money, values, spin_answers)
def test_simulator_and_percentage_take_any_values(base_unit, initial_balance, goal, max_loss,
                                                  quiet, answers):
    wheel = WornWheel(answers)
    Velloran.Percentages = wheel
    try:
        answer = outcome(lambda: Velloran.Velloran_Simulator(base_unit, initial_balance, goal,
                                                             max_loss))
        assert isinstance(answer, Exception) or answer in ("yes", "no")
        answer = outcome(lambda: Velloran.Velloran_Percentage(base_unit, initial_balance, goal,
                                                              max_loss, quiet))
        assert isinstance(answer, Exception) or 0.0 <= answer <= 100.0
    finally:
        Velloran.Percentages = sys.modules["Percentages"]


chip_lists = st.one_of(
    values,
    st.lists(st.one_of(st.sampled_from([0.5, 1, 2, 5, 25]), values), max_size=4),
)


@FUZZ
@given(values, values, values, money, money, money, chip_lists)
def test_optimal_base_unit_takes_any_values_and_any_chip_list(casino, table, currency,
                                                              initial_balance, goal, max_loss,
                                                              chips):
    Tablehand.reset()
    Tablehand.answers["get_base_units"] = lambda *args: chips
    Velloran.Percentages = WornWheel([5, 30], limit=20000)
    try:
        answer = outcome(lambda: Velloran.Velloran_Optimal_Base_Unit(
            casino, table, currency, initial_balance, goal, max_loss))
        if not isinstance(answer, Exception):
            chip, percentage = answer
            assert 0.0 <= percentage <= 100.0
    finally:
        Velloran.Percentages = sys.modules["Percentages"]
        Tablehand.reset()


@pytest.mark.parametrize("chips, error", [
    ([], ValueError),
    (iter([]), TypeError),
    ((chip for chip in [1, 2]), TypeError),
    (None, TypeError),
    (5, TypeError),
    (Hostile(), TypeError),
])
def test_a_chip_list_of_the_wrong_shape_fails_clearly(chips, error):
    Tablehand.reset()
    Tablehand.answers["get_base_units"] = lambda *args: chips
    with pytest.raises(error):
        Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)
    Tablehand.reset()


def test_estimates_keep_reference_counts_flat(monkeypatch):
    chips = [0.5, 1.0, 2.5]
    settings = (float("1.5"), float("100.25"), float("10.5"), float("50.5"))  # not immortal
    tracked = [chips, *settings]
    monkeypatch.setattr(Velloran, "Percentages", WornWheel(list(range(37)), limit=10**9))
    Tablehand.reset()
    Tablehand.answers["get_base_units"] = lambda *args: chips
    before = [sys.getrefcount(value) for value in tracked]
    for _ in range(20):
        Velloran.Velloran_Simulator(*settings)
        Velloran.Velloran_Percentage(*settings, True)
        Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", *settings[1:])
    gc.collect()
    assert [sys.getrefcount(value) for value in tracked] == before
    Tablehand.reset()
