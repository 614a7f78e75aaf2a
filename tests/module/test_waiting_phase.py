"""wait_for_n_losses called directly on a scripted table."""

import pytest

import Tablehand
import Velloran
from live_script import Table, calls_named, install_world

ARGS = ("Casino", "Table 7", "USD", 100, 92.5, "v2")  # ..., initial_balance, balance, version


@pytest.fixture
def clock(monkeypatch):
    return install_world(monkeypatch, Velloran)


def wait_on(table, wait, results=None):
    table.install()
    results = [] if results is None else results
    counter = [0] * 14
    returned = Velloran.wait_for_n_losses(*ARGS, results, wait, Velloran.bet_on_streets(counter),
                                          counter, False)
    return results, counter, returned


def chip_moves():
    return calls_named("click_on_black")


@pytest.mark.parametrize("wait, spins, moves", [
    (1, "L", 0),
    (3, "LLWLLL", 5),
    (0, "LLW", 2),
    (2.0, "LL", 1),
    (0, "W", 0),
])
def test_returns_after_the_wanted_streak(clock, capsys, wait, spins, moves):
    table = Table(None, spins)
    results, counter, returned = wait_on(table, wait)
    assert table.spins == []  # every scripted spin was read, and no more
    assert len(chip_moves()) == moves
    got_results, got_counter, streets, bet_on_zero = returned
    assert got_results is results and got_counter is counter
    assert len(results) == len(spins)
    assert streets == table.streets and bet_on_zero == (0 in streets or 1 in streets)
    lines = capsys.readouterr().out.splitlines()
    assert lines == [str(results[:i + 1]) for i in range(len(spins))]


def test_chip_and_undo_move(clock):
    wait_on(Table(None, "LL", base_units=[5, 0.5, 1]), 2)
    assert [n for n in Tablehand.names() if n not in ("bet_time_closed", "can_I_bet")] == [
        "result_check", "get_base_units", "click_at_base_unit", "click_on_black",
        "click_at_undo", "result_check"]
    assert calls_named("click_at_base_unit") == [("Casino", "Table 7", "USD", 0.5, 92.5, 100,
                                                  "v2")]
    assert calls_named("click_at_undo") == [("Casino", "Table 7", 92.5, 100)]
    assert clock.sleeps == [0.1]


def test_polls_until_closed_and_open(clock):
    wait_on(Table(None, "L", closed=[False, False, True, True], can_bet=[False]), 1)
    assert Tablehand.names() == ["bet_time_closed"] * 3 + ["can_I_bet", "bet_time_closed",
                                                           "can_I_bet", "result_check"]
    assert clock.sleeps == []


@pytest.mark.parametrize("streets, wins", [([1, 3, 4, 5, 6, 7, 8, 9], True),
                                           ([2, 3, 4, 5, 6, 7, 8, 9], False)])
def test_zero_wins_only_with_a_zero_trio(clock, streets, wins):
    Table(None, [0]).install()
    counter = [0] * 14
    Velloran.wait_for_n_losses(*ARGS, [], 0 if wins else 1, streets, counter,
                               1 in streets)
    assert len(chip_moves()) == 0


@pytest.mark.parametrize("casino, wait", [
    ("Stake_us", 1), ("Casino", -1), ("Casino", 2.5), ("Casino", True), ("Casino", "3"),
    ("Casino", float("nan")), ("Casino", float("inf")), ("Casino", None), ("Casino", -2.0),
])
def test_refuses_what_it_can_never_finish(clock, casino, wait):
    Table(None, "L").install()
    with pytest.raises(ValueError):
        Velloran.wait_for_n_losses(casino, *ARGS[1:], [], wait, [2, 3, 4, 5, 6, 7, 8, 9],
                                   [0] * 14, False)
    assert Tablehand.calls == []


def test_takes_arguments_by_name(clock):
    Table(None, "L").install()
    counter = [0] * 14
    out = Velloran.wait_for_n_losses(
        casino="Casino", table="T", currency="USD", initial_balance=1, balance=1, version=0,
        results=[], wait=1, streets=[2, 3, 4, 5, 6, 7, 8, 9], counter_streets=counter,
        bet_on_zero=False)
    assert len(out) == 4 and out[1] is counter
