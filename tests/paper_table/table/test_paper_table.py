"""The paper table on its own: chips, payouts, plans, the betting cycle and its files."""

import csv
import email
import email.policy
import sys

import pytest

from paper_table import (LiveGraph, PaperTable, TableError, TableSettings, VirtualClock, compose,
                         doubling_plan, installed, modules_for)
from paper_table.show.charts import stored_text
from paper_table.table.wheel import BLACK, street_numbers

C, T, CUR, V = "Paper", "T1", "USD", "v"


class ScriptedWheel:
    def __init__(self, results):
        self.results = iter(results)

    def spin(self):
        return next(self.results)


def table_with(results, **settings):
    table = PaperTable(TableSettings(**settings), seed=1, balance=100)
    table.wheel = ScriptedWheel(results)
    return table


def stake(table, streets, chip):
    table.click_at_base_unit(C, T, CUR, chip, 100, 100, V)
    for street in streets:
        table.click_on_triple(C, T, {0: 120, 1: 230}.get(street, street - 1))


def spin(table):
    assert table.bet_time_closed(C, T) and table.can_I_bet(C, T)
    return table.spins[-1]


STREETS = [2, 3, 4, 5, 6, 7, 8, 9]  # numbers 1 to 24


@pytest.mark.parametrize("result, streets, balance", [
    (5, STREETS, 10400),                # one street pays 11 to 1: 100 - 8 + 12
    (30, STREETS, 9200),                # no street covers it
    (0, [0] + STREETS[1:], 10400),      # trio 0-1-2 (code 120) takes the zero
    (0, [1] + STREETS[1:], 10400),      # trio 0-2-3 (code 230) too
    (0, STREETS, 9200),                 # no trio: zero loses
    (3, [1] + STREETS[1:], 10400),      # 3 is in trio 0-2-3
])
def test_a_spin_settles_the_layout_at_11_to_1(result, streets, balance):
    table = table_with([result])
    stake(table, streets, 1)
    record = spin(table)
    assert (record.result, record.staked, table.balance) == (result, 800, balance)
    assert record.layout == {street: 100 for street in streets}
    assert table.layout == {} and table.result_check(C, T, 1) == result


def test_black_pays_even_money_and_undo_takes_chips_back_in_order():
    table = table_with([next(iter(BLACK)), 1])
    table.click_at_base_unit(C, T, CUR, 0.5, 100, 100, V)
    table.click_on_black(C, T)
    table.click_at_base_unit(C, T, CUR, 1, 100, 100, V)
    table.click_on_black(C, T)
    table.click_at_undo(C, T, 100, 100)
    assert table.layout == {"black": 50}
    spin(table)
    assert table.balance == 10050
    table.click_on_black(C, T)       # the chip in hand stays selected: 1
    table.click_at_undo(C, T, 100, 100)
    table.click_at_undo(C, T, 100, 100)  # nothing left to take back: no effect
    assert spin(table).layout == {} and table.balance == 10050


def test_double_doubles_everything_and_undo_reverses_it():
    table = table_with([36])
    stake(table, [2, 13], 1)
    table.click_at_double(C, T, 100, V)
    assert table.layout == {2: 200, 13: 200}
    table.click_at_undo(C, T, 100, 100)
    assert table.layout == {2: 100, 13: 100}
    table.click_at_double(C, T, 100, V)
    table.click_at_base_unit(C, T, CUR, 0.5, 100, 100, V)
    table.click_on_triple(C, T, 12)
    assert spin(table).layout == {2: 200, 13: 250} and table.balance == 10000 - 450 + 3000


@pytest.mark.parametrize("action, error", [
    (lambda t: t.click_at_base_unit(C, T, CUR, 0.2, 100, 100, V), TableError),   # no such chip
    (lambda t: t.click_at_base_unit(C, T, CUR, "1", 100, 100, V), TypeError),
    (lambda t: t.click_on_triple(C, T, 5), TableError),                         # no chip in hand
    (lambda t: (t.click_at_base_unit(C, T, CUR, 1, 100, 100, V),
                t.click_on_triple(C, T, 13)), ValueError),                      # no such street
    (lambda t: (t.click_at_base_unit(C, T, CUR, 100, 100, 100, V),
                t.click_on_triple(C, T, 1)), TableError),                       # over the balance
    (lambda t: (t.click_at_base_unit(C, T, CUR, 5, 100, 100, V),
                t.click_on_triple(C, T, 1), t.click_at_double(C, T, 100, V)), TableError),  # limit
    (lambda t: t.result_check(C, T, 14), ValueError),
    (lambda t: t.find_best_combination(C, T, CUR, 0.05, V), TableError),   # chips can't make it
    (lambda t: t.find_best_combination(C, T, CUR, 0.125, V), ValueError),       # not whole cents
])
def test_the_table_refuses_what_a_real_table_would(action, error):
    table = table_with([1], street_limit=8)
    with pytest.raises(error):
        action(table)


def test_no_chip_is_taken_while_betting_is_closed():
    table = table_with([1, 2])
    table.click_at_base_unit(C, T, CUR, 1, 100, 100, V)
    assert table.bet_time_closed(C, T)
    with pytest.raises(TableError, match="closed"):
        table.click_on_triple(C, T, 1)


def test_betting_cycle_one_spin_per_round_and_per_waiting_pair():
    table = PaperTable(TableSettings(), seed=7, balance=100)
    assert len(table.history) == 13
    # Bets stay open however often they are asked.
    assert all(table.can_I_bet(C, T) for _ in range(5)) and not table.spins
    for round_ in range(1, 4):
        assert table.can_I_bet(C, T)                    # top of a round
        stake(table, STREETS, 1)
        assert table.bet_time_closed(C, T)              # the wheel spins here
        assert table.bet_time_closed(C, T)              # still closed, no second spin
        assert table.can_I_bet(C, T)                    # next window
        assert len(table.spins) == round_
        assert table.spins[-1].staked == 800
        assert table.result_check(C, T, 1) == table.spins[-1].result == table.history[-1]
    # The waiting loop: chip on black and undo between pairs; every spin is bare.
    for _ in range(4):
        assert table.bet_time_closed(C, T) and table.can_I_bet(C, T)
        chip = min(table.get_base_units(C, T, CUR))
        table.click_at_base_unit(C, T, CUR, chip, 100, 100, V)
        table.click_on_black(C, T)
        table.click_at_undo(C, T, 100, 100)
    assert [s.staked for s in table.spins[3:]] == [0, 0, 0, 0]
    assert len(table.history) == 13 + 7


def test_delays_answer_false_before_each_change():
    table = PaperTable(TableSettings(close_delay=2, open_delay=1), seed=7)
    answers = [table.bet_time_closed(C, T) for _ in range(3)]
    assert answers == [False, False, True] and len(table.spins) == 1
    assert [table.can_I_bet(C, T), table.can_I_bet(C, T)] == [False, True]


def test_the_same_seed_gives_the_same_wheel():
    first, second = PaperTable(seed=11), PaperTable(seed=11)
    for table in (first, second):
        for _ in range(20):
            table.bet_time_closed(C, T), table.can_I_bet(C, T)
    assert first.history == second.history
    assert first.spin_wheel() == second.spin_wheel()
    assert all(0 <= n <= 36 for n in first.history)


def test_compose_makes_amounts_exactly_with_fewest_chips():
    assert compose(60, [20, 50]) == {20: 3}            # greedy would be stuck at 50
    assert compose(350, [10, 50, 100, 250]) == {250: 1, 100: 1}
    assert compose(5, [10, 50]) is None
    # Amounts far beyond any table of amounts: the search stays within the chips' reach.
    assert compose(9_999_999_910, [20, 50]) == {50: 199_999_997, 20: 3}
    assert compose(9_999_999_905, [20, 50]) is None      # no sum of 20s and 50s ends in 5
    with pytest.raises(TableError, match="would search .* amounts"):
        compose(10 ** 12 + 1, [99_991, 99_989])


def _apply(bets, doubles):
    amount = 0
    for bet, double in zip(bets, doubles):
        amount = (amount + (bet or 0)) * 2 ** double
    return amount


@pytest.mark.parametrize("cents", [10, 80, 250, 400, 1280, 3200, 70, 12800])
def test_doubling_plan_puts_the_exact_stake_on_each_street(cents):
    chips = {10: 0.1, 50: 0.5, 100: 1, 250: 2.5, 500: 5}
    bets, doubles = doubling_plan(cents, chips)
    assert len(bets) == len(doubles)
    assert set(bets) <= set(chips.values()) | {0}
    assert round(_apply([round(b * 100) for b in bets], doubles)) == cents


def test_plans_by_setting_and_played_on_the_table():
    old = PaperTable(TableSettings(method="old"))
    assert old.optimize_bet_placement(C, T, CUR, 8, 32, V) == "Old way"
    assert old.find_best_combination(C, T, CUR, 3.6, V) == {2.5: 1, 1: 1, 0.1: 1}
    table = table_with([36], method="doubling", street_limit=100)
    bets, doubles = table.optimize_bet_placement(C, T, CUR, 8, 64, V)
    for bet, double in zip(bets, doubles):
        if bet:
            stake(table, STREETS, bet)
        for _ in range(double):
            table.click_at_double(C, T, 100, V)
    assert table.layout == {street: 800 for street in STREETS}
    with pytest.raises(TableError):
        table.optimize_bet_placement(C, T, CUR, 8, 0.12, V)   # 1.5 cents a street


def test_settings_answers_and_scripted_light():
    table = PaperTable(TableSettings(street_limit=250, light_polls=2, chips=(1, 5, 0.5)))
    assert table.max_bets(C, T)[3] == 250
    assert table.get_base_units(C, T, CUR) == [1, 5, 0.5]
    assert [table.is_light(C, T) for _ in range(4)] == [True, True, False, False]
    assert table.format_time(3661) == "01:01:01"
    with pytest.raises(ValueError):
        table.format_time(3.5)
    with pytest.raises(ValueError):
        TableSettings(method="fast")
    with pytest.raises(ValueError):
        TableSettings(chips=())


def test_records_report_and_chart_files(tmp_path):
    table = PaperTable(seed=3, session_dir=str(tmp_path / "s"), outbox_dir=str(tmp_path / "out"),
                       name="s1")
    table.save_balance([0, 1, 2])
    table.save_balance([100, 92, 104.0])
    record = ["09/03/2026", C, "Velloran", 1, 100, 4, 104.0, "Won", "00:01:30"]
    table.save_data(record)
    with open(tmp_path / "s" / "balance_history.csv", newline="") as file:
        assert list(csv.reader(file)) == [["point", "balance"], ["0", "100.00"],
                                          ["1", "92.00"], ["2", "104.00"]]
    with open(tmp_path / "s" / "history.csv", newline="") as file:
        rows = list(csv.reader(file))
    # The record as the host keeps it, the date as ISO 8601 and money with two decimals.
    assert rows[0][7] == "outcome" and rows[1] == ["2026-03-09", C, "Velloran", "1.00",
                                                   "100.00", "4.00", "104.00", "Won",
                                                   "00:01:30"]
    assert table.saved_records == [record]

    table.send_email(C, T, "me@example.com", "Won", CUR, 1, 100, 104.0, 4, "00:01:30",
                     "Velloran", from_addr="bot@example.com")
    with open(table.emails[0], "rb") as file:
        message = email.message_from_binary_file(file, policy=email.policy.default)
    assert (message["From"], message["To"]) == ("bot@example.com", "me@example.com")
    assert "Won" in message["Subject"]
    assert "Final balance: 104.0" in message.get_content()
    with pytest.raises(ValueError):
        table.send_email(C, T, "me@example.com\r\nBcc: x@example.com", "Won", CUR, 1, 100, 104.0,
                         4, "0", "Velloran", from_addr="bot@example.com")

    graph = LiveGraph(table, "Live Stats", "Velloran", "icon", 100)
    graph.update_graph("Velloran", [0], [100], 0)
    graph.update_graph("Velloran", [0, 1, 2], [100, 92, 104.0], 0)
    graph.run()
    assert stored_text(graph.chart)["Points"] == "0,100;1,92;2,104.0"


def test_host_modules_are_bound_to_the_table_and_sys_modules_is_restored():
    before = {name: sys.modules.get(name) for name in ("Tablehand", "Live_Graph")}
    table = PaperTable(seed=5, settings=TableSettings(screen=(1366, 768)))
    modules = modules_for(table)
    with installed(modules):
        import Tablehand
        import pyautogui
        assert Tablehand.max_bets(C, T) == table.max_bets(C, T)
        assert pyautogui.size() == (1366, 768)
        assert sys.modules["Live_Graph"].LiveGraph("a", "b", "c", 1).table is table
    assert {name: sys.modules.get(name) for name in before} == before
    assert street_numbers(13) == (34, 35, 36)


def test_virtual_clock():
    clock = VirtualClock(start=10)
    clock.sleep(0.5)
    clock.advance(30)
    assert clock.time() == 40.5 and clock.slept == 0.5
    for bad in (-1, float("nan"), "1"):
        with pytest.raises((ValueError, TypeError)):
            clock.sleep(bad)
