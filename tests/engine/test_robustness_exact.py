"""Any argument and any host answer, no crash: the exact odds."""

import gc
import math
import os
import sys
import tracemalloc

import pytest

from hypothesis import given, settings, strategies as st

import Tablehand
import Velloran
from child_python import run_python
from hostile import Hostile, outcome, values

FUZZ = settings(max_examples=150, deadline=None)


def not_plain_number(value):
    return isinstance(value, bool) or not isinstance(value, (int, float))


# Amounts of a few hundred at most (larger ones give chains of seconds), and the
# sizes that are refused at once: past 1e12, non-finite.
money = st.one_of(
    values.filter(not_plain_number),
    st.integers(min_value=-200, max_value=200),
    st.floats(min_value=-200, max_value=200),
    st.sampled_from([math.nan, math.inf, -math.inf, 10**400, -(2**70), 1e13]),
)
chips = st.one_of(money, st.sampled_from([0.35, 0.5, 1, 2.5, 0.013]))


class Mode(str):
    """A mode that compares as no other str does."""

    def __eq__(self, other):
        raise RuntimeError("hostile mode")

    __hash__ = str.__hash__


modes = st.one_of(st.none(), values, st.sampled_from(["Conservative", "Normal", "conservative",
                                                      Mode("Conservative")]))
limits = st.one_of(st.none(), money, st.floats(min_value=0.001, max_value=1e300))


def check_odds(answer):
    if isinstance(answer, Exception):
        return
    endings = answer["goal"] + answer["loss_limit"] + answer["table_limit"] + answer["endless"]
    assert abs(endings - 1) < 1e-9
    assert 0 <= answer["percentage"] <= 100


@FUZZ
@given(chips, money, money, money, modes, limits)
def test_exact_odds_take_any_values(base_unit, initial_balance, goal, max_loss, mode, limit):
    check_odds(outcome(lambda: Velloran.Velloran_Exact_Odds(base_unit, initial_balance, goal,
                                                            max_loss, mode, limit)))


# Series stay small: few sessions, chips of a unit or more, or refused at once.
sessions = st.one_of(st.none(), values, st.integers(min_value=-2, max_value=4))
targets = st.one_of(st.none(), money)
waits = st.one_of(values, st.integers(min_value=-1, max_value=3), st.sampled_from([0, 2.0, 0.5]))


def check_series(answer):
    if isinstance(answer, Exception):
        return
    assert abs(sum(p for _, p in answer["final_bankrolls"]) - 1) < 1e-9
    assert 0 <= answer["ruin"] <= 1 + 1e-12
    bankrolls = [b for b, _ in answer["final_bankrolls"]]
    assert bankrolls == sorted(set(bankrolls))


@FUZZ
@given(st.one_of(money, st.sampled_from([1, 2.5, 5])), money, money, money, sessions, modes,
       limits, targets, waits)
def test_exact_series_takes_any_values(base_unit, bankroll, goal, max_loss, count, mode, limit,
                                       target, wait):
    check_series(outcome(lambda: Velloran.Velloran_Exact_Series(
        base_unit, bankroll, goal, max_loss, count, mode=mode, street_limit=limit,
        target=target, wait=wait)))


chip_lists = st.one_of(
    values,
    st.lists(st.one_of(st.sampled_from([0.5, 1, 2, 5, 25, 0.001]), values), max_size=4),
)


@FUZZ
@given(values, values, values, money, money, money, chip_lists, modes)
def test_exact_chip_choice_takes_any_values_and_any_chip_list(casino, table, currency,
                                                              initial_balance, goal, max_loss,
                                                              chip_list, mode):
    Tablehand.reset()
    Tablehand.answers["get_base_units"] = lambda *args: chip_list
    try:
        answer = outcome(lambda: Velloran.Velloran_Exact_Optimal_Base_Unit(
            casino, table, currency, initial_balance, goal, max_loss, mode=mode))
        if not isinstance(answer, Exception):
            assert 0.0 <= answer[1] <= 100.0
    finally:
        Tablehand.reset()


def test_repeated_solves_keep_references_and_memory_flat():
    chips_answer = [0.5, 1.0, 2.5, Hostile()]
    settings_ = (float("1.5"), float("100.25"), float("10.5"), float("50.5"))  # not immortal
    mode, limit = "".join(["Conserv", "ative"]), float("30.5")
    tracked = [chips_answer, *settings_, mode, limit]
    Tablehand.reset()
    Tablehand.answers["get_base_units"] = lambda *args: chips_answer

    def round_of_calls():
        Velloran.Velloran_Exact_Odds(*settings_)
        Velloran.Velloran_Exact_Odds(*settings_, mode, limit)
        outcome(lambda: Velloran.Velloran_Exact_Odds(*settings_, mode, -limit))
        outcome(lambda: Velloran.Velloran_Exact_Odds(0.001, 100.25, 10**6, 10**6))  # too large
        outcome(lambda: Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR",
                                                                  *settings_[1:]))

    round_of_calls()
    before = [sys.getrefcount(value) for value in tracked]
    tracemalloc.start()
    start, _ = tracemalloc.get_traced_memory()
    for _ in range(50):
        round_of_calls()
    gc.collect()
    end, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert [sys.getrefcount(value) for value in tracked] == before
    assert end - start < 64 * 1024
    Tablehand.reset()


# A child that may take only `extra` bytes of address space beyond what it holds after
# the import (Linux: resource and /proc).
LIMITED_CHILD = """
import resource, threading, Velloran
def size():
    for line in open('/proc/self/status'):
        if line.startswith('VmSize'):
            return int(line.split()[1]) * 1024
limit = size() + %d
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
resource.setrlimit(resource.RLIMIT_CPU, (%d, %d))
"""

linux_only = pytest.mark.skipif(not sys.platform.startswith("linux"),
                                reason="address-space limits through resource and /proc")


@linux_only
def test_solves_in_threads_share_one_memory_budget():
    # Eight ten-million-state solves at once: each alone once took half a GiB, so their
    # peaks together would pass this child's limit many times over.
    child = run_python(LIMITED_CHILD % (1536 << 20, 120, 120) + """
settings = (0.01, 1000, 100, 500)
answers, errors = [], []
def solve():
    try:
        answers.append(Velloran.Velloran_Exact_Odds(*settings))
    except ValueError as error:  # a solve may be refused for memory, never crash
        errors.append(str(error))
threads = [threading.Thread(target=solve) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
assert all(answer == answers[0] for answer in answers), "threads disagree"
assert all("memory" in error for error in errors), errors
print(len(answers), answers[0]["states"])
""", timeout=600)
    assert child.returncode == 0, child.stderr
    solved, states = map(int, child.stdout.split())
    assert solved >= 1 and states > 10**7


@linux_only
@pytest.mark.parametrize("settings, answer", [
    # Groups of 400 thousand states at some 600 thousand highs: refused from the
    # count of a few of them, cut short.
    ((4.179, 10000, 6285.0, 4145.0, "Conservative"), "needs at least 1.44e+11 states of work"),
    # 25.6 million states, solved in the memory of one group of them.
    ((0.0269, 250, 50.98, 52.0, "Conservative"), "25647297"),
])
def test_conservative_chains_are_solved_or_refused_in_little_memory(settings, answer,
                                                                     monkeypatch):
    # Building such a chain to its bound took over half a GiB and seconds: here the
    # answer must come within 128 MiB and a generous allowance of CPU time. Under
    # AddressSanitizer freed blocks wait in a quarantine (256 MiB by default) that the
    # address-space limit counts as used: the child keeps none.
    asan_options = os.environ.get("ASAN_OPTIONS")
    monkeypatch.setenv("ASAN_OPTIONS", ":".join(filter(None, [asan_options,
                                                              "quarantine_size_mb=0"])))
    child = run_python(LIMITED_CHILD % (128 << 20, 20, 20) + """
try:
    print(Velloran.Velloran_Exact_Odds(*%r)["states"])
except ValueError as error:
    print(error)
""" % (settings,))
    assert child.returncode == 0, child.stderr
    assert answer in child.stdout


system_names = st.one_of(values, st.sampled_from(["velloran", "flat", "martingale", "dalembert",
                                                  "fibonacci", "paroli", "Flat", "paroli\0"]))
bets = st.one_of(values, st.sampled_from([24, 18, 12, 1, 0, -24, 2**70, True, 18.0]))
# Chips of a few tenths at least keep every system's chain small at these amounts.
system_chips = st.one_of(values, st.sampled_from([0.35, 0.5, 1, 2.5, 0.0001, -1, math.nan]))


@settings(max_examples=80, deadline=None)
@given(system_names, bets, system_chips, money, money, money, modes, limits)
def test_system_odds_take_any_values(system, bet, base_unit, initial_balance, goal, max_loss,
                                     mode, limit):
    answer = outcome(lambda: Velloran.Velloran_Exact_System_Odds(
        system, bet, base_unit, initial_balance, goal, max_loss, mode, limit))
    check_odds(answer)
    if not isinstance(answer, Exception):
        assert abs(sum(p for _, p in answer["final_balances"]) - 1) < 1e-9
