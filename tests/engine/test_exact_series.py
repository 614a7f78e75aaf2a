"""The exact series of sessions: against every sequence of session outcomes in
rational arithmetic (each session played from its own bankroll by the rational
reference, so that nothing relies on outcomes shifting with the bankroll), a
target series against its fixed-count limit, bad input, the bounds, Ctrl-C and
other threads."""

import math
import threading
import time as real_time
from fractions import Fraction
from functools import lru_cache, reduce

import pytest

import exact_reference
import Velloran
from ctrl_c import ctrl_c_counting_polls, stopped_at_its_next_poll

Q = Fraction(13, 37)


@lru_cache(maxsize=None)
def session(bankroll, base_unit, goal, max_loss, mode, limit, wait):
    """((final bankroll, probability) pairs, expected spins at the table) of one session."""
    odds = exact_reference.exact_odds(base_unit, bankroll, goal, max_loss, mode, limit)
    assert odds["endless"] == 0
    mean_wait = (Q ** -wait - 1) / (1 - Q)
    return (tuple(odds["final_balances"]),
            odds["expected_spins"] + odds["expected_waits"] * mean_wait)


def reference_series(base_unit, bankroll, goal, max_loss, sessions, mode=None, limit=None,
                     target=None, wait=0):
    """Every sequence of `sessions` sessions, with fractions: (finals, sessions, spins)."""
    cover = round(max_loss, 2)
    goal_line = None if target is None else round(target, 2)

    @lru_cache(maxsize=None)
    def play(bankroll, left):
        if left == 0 or bankroll < cover or (goal_line is not None and bankroll >= goal_line):
            return {bankroll: Fraction(1)}, Fraction(0), Fraction(0)
        outcomes, spins = session(bankroll, base_unit, goal, max_loss, mode, limit, wait)
        finals, count, total = {}, Fraction(1), spins
        for final, p in outcomes:
            after, more, more_spins = play(final, left - 1)
            for b, q in after.items():
                finals[b] = finals.get(b, 0) + p * q
            count += p * more
            total += p * more_spins
        return finals, count, total

    return play(round(bankroll, 2), sessions)


def until_target(base_unit, bankroll, goal, max_loss, target, mode=None, limit=None, wait=0):
    """The absorbing chain over live bankrolls, solved with fractions."""
    cover, goal_line = round(max_loss, 2), round(target, 2)
    live = lambda b: cover <= b < goal_line  # noqa: E731
    start = round(bankroll, 2)
    states, index = [start], {start: 0}
    for b in states:
        for final, _ in session(b, base_unit, goal, max_loss, mode, limit, wait)[0]:
            if live(final) and final not in index:
                index[final] = len(states)
                states.append(final)
    n = len(states)
    rows = [[Fraction(int(i == j)) for j in range(n)] + [Fraction(int(i == 0))] for i in range(n)]
    for i, b in enumerate(states):
        for final, p in session(b, base_unit, goal, max_loss, mode, limit, wait)[0]:
            if live(final):
                rows[index[final]][i] -= p
    for col in range(n):
        pivot = next(r for r in range(col, n) if rows[r][col] != 0)
        rows[col], rows[pivot] = rows[pivot], rows[col]
        rows[col] = [v / rows[col][col] for v in rows[col]]
        for r in range(n):
            if r != col and rows[r][col] != 0:
                rows[r] = [a - rows[r][col] * c for a, c in zip(rows[r], rows[col])]
    visits = [row[-1] for row in rows]
    finals, spins = {}, Fraction(0)
    for b, x in zip(states, visits):
        outcomes, per_session = session(b, base_unit, goal, max_loss, mode, limit, wait)
        spins += x * per_session
        for final, p in outcomes:
            if not live(final):
                finals[final] = finals.get(final, 0) + x * p
    return finals, sum(visits), spins


def assert_matches(got, finals, sessions, spins, max_loss, target):
    assert [b for b, _ in got["final_bankrolls"]] == sorted(finals)
    for (_, p), b in zip(got["final_bankrolls"], sorted(finals)):
        assert p == pytest.approx(float(finals[b]), abs=1e-12)
    ruin = sum(p for b, p in finals.items() if b < round(max_loss, 2))
    assert got["ruin"] == pytest.approx(float(ruin), abs=1e-12)
    assert got["ruin_possible"] == (ruin > 0)
    if target is None:
        assert got["target"] is None
    else:
        reached = sum(p for b, p in finals.items() if b >= round(target, 2))
        assert got["target"] == pytest.approx(float(reached), abs=1e-12)
    expected_final = sum(Fraction(b) * p for b, p in finals.items())
    assert got["expected_final"] == pytest.approx(float(expected_final), rel=1e-12)
    assert got["expected_sessions"] == pytest.approx(float(sessions), rel=1e-12)
    assert got["expected_table_spins"] == pytest.approx(float(spins), rel=1e-12)


# (base_unit, bankroll, goal, max_loss, mode, street_limit)
SERIES = [
    (1, 40, 12, 30, None, None),
    (0.35, 10.5, 2.675, 5.555, None, None),  # amounts that round
    (1, 40, 12, 30, "Conservative", None),
    (0.07, 10, 2, 5, "Normal", 0.2),  # table limits end most sessions
    # 10.05 + 0.4 rounds above 10.45, 10.13 - 1.6 + 0.8 above 9.33: sessions from these
    # bankrolls end differently from their neighbours' shifted
    (0.1, 10.05, 0.4, 1.6, "Normal", None),
    (0.1, 10.13, 0.4, 1.6, "Normal", None),
]


@pytest.mark.parametrize("base_unit, bankroll, goal, max_loss, mode, limit", SERIES)
@pytest.mark.parametrize("sessions, target, wait", [(1, None, 0), (3, None, 0), (3, 1.3, 2)])
def test_fixed_count_matches_every_sequence_of_sessions(base_unit, bankroll, goal, max_loss,
                                                         mode, limit, sessions, target, wait):
    if mode is None:
        wait = 0
    if target is not None:
        target = round(bankroll * target, 2)
    got = Velloran.Velloran_Exact_Series(base_unit, bankroll, goal, max_loss, sessions, mode=mode,
                                         street_limit=limit, target=target, wait=wait)
    finals, count, spins = reference_series(base_unit, bankroll, goal, max_loss, sessions, mode,
                                            limit, target, wait)
    assert_matches(got, finals, count, spins, max_loss, target)


@pytest.mark.parametrize("base_unit, bankroll, goal, max_loss, mode, limit, target", [
    (1, 40, 12, 30, None, None, 70),
    (1, 40, 12, 30, "Conservative", None, 61),
    (0.1, 10.05, 0.4, 1.6, "Normal", None, 12.01),
    (0.35, 10.5, 2.675, 5.555, None, None, 14),
])
def test_until_target_matches_the_rational_absorbing_chain(base_unit, bankroll, goal, max_loss,
                                                           mode, limit, target):
    got = Velloran.Velloran_Exact_Series(base_unit, bankroll, goal, max_loss, mode=mode,
                                         street_limit=limit, target=target)
    finals, count, spins = until_target(base_unit, bankroll, goal, max_loss, target, mode, limit)
    assert_matches(got, finals, count, spins, max_loss, target)
    assert got["ruin"] + got["target"] == pytest.approx(1, abs=1e-12)


def test_a_target_series_is_the_limit_of_longer_fixed_counts():
    settings = (1, 1000, 100, 500)
    until = Velloran.Velloran_Exact_Series(*settings, mode="Conservative", target=1400)
    capped = Velloran.Velloran_Exact_Series(*settings, 3000, mode="Conservative", target=1400)
    for key in ("ruin", "target", "expected_final", "expected_sessions",
                "expected_table_spins"):
        assert capped[key] == pytest.approx(until[key], rel=1e-10, abs=1e-12), key
    # sessions past the 3000th would only move a mass below a double's precision
    left = dict(capped["final_bankrolls"])
    for bankroll, p in until["final_bankrolls"]:
        assert left.pop(bankroll) == pytest.approx(p, abs=1e-12)
    assert sum(left.values()) < 1e-12
    shorter = Velloran.Velloran_Exact_Series(*settings, 5, mode="Conservative", target=1400)
    assert shorter["target"] < until["target"]


@pytest.mark.parametrize("bankroll, target, cap", [(60, None, 9), (60.05, 90, 14)])
def test_sessions_with_a_time_limit_are_the_capped_sessions_chained(bankroll, target, cap):
    """Three sessions, each ended after `cap` table spins too, against the capped odds of
    each session chained by hand from its own bankroll."""
    rules = dict(mode="Conservative", street_limit=1000, wait=1)
    finals = {round(bankroll * 100): 1.0}
    for _ in range(3):
        after = {}
        for cents, chance in finals.items():
            if cents < 5000 or (target is not None and cents >= target * 100):
                after[cents] = after.get(cents, 0.0) + chance
                continue
            odds = Velloran.Velloran_Exact_Odds(1, cents / 100, 20, 50, max_spins=cap, **rules)
            for balance, p in odds["final_balances"]:
                after[round(balance * 100)] = after.get(round(balance * 100), 0.0) + chance * p
        finals = after
    series = Velloran.Velloran_Exact_Series(1, bankroll, 20, 50, 3, target=target,
                                            max_spins=cap, **rules)
    got = {round(b * 100): p for b, p in series["final_bankrolls"]}
    assert got.keys() == {c for c, p in finals.items() if p}
    for cents, chance in got.items():
        assert chance == pytest.approx(finals[cents], abs=1e-12)


def test_ruin_that_cannot_happen_is_exactly_zero():
    safe = Velloran.Velloran_Exact_Series(1, 1000, 100, 250, 3)  # at most 744 lost
    assert (safe["ruin"], safe["ruin_possible"]) == (0.0, False)
    risky = Velloran.Velloran_Exact_Series(1, 1000, 100, 250, 4)
    assert risky["ruin_possible"] and risky["ruin"] > 0


@pytest.mark.parametrize("bankroll, sessions, target, expected", [
    (20, 5, None, {"ruin": 1.0, "target": None}),  # below the max loss: no session starts
    (100, 5, 100, {"ruin": 0.0, "target": 1.0}),  # at the target already
    (100, 0, None, {"ruin": 0.0, "target": None}),
])
def test_series_that_end_before_a_session(bankroll, sessions, target, expected):
    got = Velloran.Velloran_Exact_Series(1, bankroll, 20, 50, sessions, target=target)
    assert {k: got[k] for k in expected} == expected
    assert got["final_bankrolls"] == [(bankroll, 1.0)] and got["expected_sessions"] == 0


def test_sessions_that_never_stake_leave_the_bankroll_alone():
    # a street limit below the first stake per street ends every session at once
    got = Velloran.Velloran_Exact_Series(1, 100, 20, 50, 4, mode="Normal", street_limit=0.5)
    assert got["final_bankrolls"] == [(100, 1.0)] and got["expected_sessions"] == 4
    with pytest.raises(ValueError, match="never reaches the target or ruin"):
        Velloran.Velloran_Exact_Series(1, 100, 20, 50, mode="Normal", street_limit=0.5,
                                       target=200)


@pytest.mark.parametrize("arguments, keywords, error, text", [
    ((1, 100, 20, 50), {}, ValueError, "give sessions or a target"),
    ((1, True, 20, 50, 3), {}, TypeError, "bankroll"),
    ((1, "100", 20, 50, 3), {}, TypeError, "bankroll"),
    ((1, 10**13, 20, 50, 3), {}, ValueError, "bankroll must be at most 1e12"),
    ((1, 100, 20, 50, True), {}, TypeError, "sessions"),
    ((1, 100, 20, 50, 2.0), {}, TypeError, "sessions"),
    ((1, 100, 20, 50, -1), {}, ValueError, "sessions"),
    ((1, 100, 20, 50), {"target": "200"}, TypeError, "target"),
    ((1, 100, 20, 50), {"target": math.nan}, ValueError, "target"),
    ((1, 100, 20, 50, 3), {"wait": 1}, ValueError, "simulator never waits"),
    ((1, 100, 20, 50, 3), {"mode": "Normal", "wait": -2}, ValueError, "wait"),
    ((1, 100, 20, 50, 3), {"mode": 4}, TypeError, "mode"),
    ((0, 100, 20, 50, 3), {}, ValueError, "base_unit"),
    # a simulator stake of 0.0104 is no whole number of cents
    ((0.0013, 100, 1, 5, 3), {}, ValueError, "whole cents"),
    # stakes of 0.00: a session can go on for ever
    ((0.001, 1, 0.05, 0.1, 3), {"mode": "Conservative"}, ValueError, "for ever"),
    # spans past the bounds, refused before the memory is taken
    ((1, 1000, 100, 500), {"target": 10**11}, ValueError, "bankrolls"),
    ((1, 1000, 100, 500, 10**12), {}, ValueError, "bankrolls"),
    ((1, 1000, 100, 500, 10**9), {"target": 10**6}, ValueError, "steps"),
    ((1, 10**12 - 10, 100, 500, 5), {}, ValueError, "1e12"),
])
def test_bad_input_and_spans_past_the_bounds_are_refused(arguments, keywords, error, text):
    with pytest.raises(error, match=text):
        Velloran.Velloran_Exact_Series(*arguments, **keywords)


def test_new_parameters_are_keyword_only():
    with pytest.raises(TypeError):
        Velloran.Velloran_Exact_Series(1, 100, 20, 50, 3, "Normal")
    by_name = Velloran.Velloran_Exact_Series(base_unit=1, bankroll=100, goal=20, max_loss=50,
                                             sessions=3)
    assert by_name == Velloran.Velloran_Exact_Series(1, 100, 20, 50, 3)


LONG = ((0.1, 1000, 100, 500), {"target": 2000})  # a second or two of work


def test_ctrl_c_stops_a_long_series_at_its_next_poll():
    with ctrl_c_counting_polls(0.2, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Exact_Series(*LONG[0], **LONG[1])
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)


def test_other_threads_run_during_a_series():
    counted, stop = [0], threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    worker = threading.Thread(target=count)
    worker.start()
    try:
        before = counted[0]
        # Tens of milliseconds of work, which the counting thread stretches (each time the
        # solve takes the lock back to poll for Ctrl-C it waits for the thread's turn):
        # held all along, the lock would leave the count where it was.
        Velloran.Velloran_Exact_Series(0.2, 1000, 100, 500, target=1500)
        during = counted[0] - before
    finally:
        stop.set()
        worker.join()
    assert during > 1000


# --- cost and memory: a series costs what its sessions cost, inside the one budget -----

def test_a_one_session_series_solves_that_session_alone_in_its_memory():
    Velloran._exact_memory()
    session = Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500)
    session_peak = Velloran._exact_memory()["peak"]
    series = Velloran.Velloran_Exact_Series(0.02, 1000, 100, 500, 1)
    # No chain solved from bankrolls the series never starts a session at.
    assert series["session_states"] == session["states"]
    assert Velloran._exact_memory()["peak"] <= max(session_peak, 64 * series["states"])
    assert series["final_bankrolls"] == session["final_balances"]


@pytest.fixture
def small_budget():
    yield lambda size: Velloran._exact_memory(size)
    Velloran._exact_memory(0)


def test_the_system_of_a_series_until_the_target_is_held_in_the_budget(small_budget):
    Velloran._exact_memory()
    Velloran.Velloran_Exact_Series(0.1, 1000, 100, 500, target=2000)
    peak = Velloran._exact_memory()["peak"]
    # The banded system: 3750 bankrolls (40 cents apart) from 500 to 2000, 1501 cells wide.
    assert peak >= 8 * 3750 * 1501
    small_budget(peak // 2)
    with pytest.raises(ValueError, match="memory"):
        Velloran.Velloran_Exact_Series(0.1, 1000, 100, 500, target=2000)
    assert Velloran._exact_memory()["in_use"] == 0


def test_a_series_until_the_target_holds_exactly_its_cells_bytes_and_the_budget_decides(
        small_budget):
    # One kind of session: the series holds its outcomes (16 bytes each), its lattice (40
    # bytes a bankroll), its banded system (8 bytes a cell) and which offsets each of at
    # most 256 kinds has, and nothing else at its peak.
    Velloran._exact_memory()
    session = Velloran.Velloran_Exact_Odds(1, 100, 20, 50)
    session_peak = Velloran._exact_memory()["peak"]
    series = Velloran.Velloran_Exact_Series(1, 100, 20, 50, target=2000)
    peak = Velloran._exact_memory()["peak"]
    offsets = [round(100 * (balance - 100)) for balance, _ in session["final_balances"]]
    step = reduce(math.gcd, offsets)
    width = (max(offsets) - min(offsets)) // step + 1
    cells = (series["states"] - width + 1) * width
    assert peak == 16 * len(offsets) + 40 * series["states"] + 8 * cells + 256 * width
    # No count of cells bounds it: the budget does, to the byte, before the cells are taken.
    small_budget(peak)
    assert Velloran.Velloran_Exact_Series(1, 100, 20, 50, target=2000) == series
    small_budget(peak - 1)
    with pytest.raises(ValueError) as refused:
        Velloran.Velloran_Exact_Series(1, 100, 20, 50, target=2000)
    assert str(refused.value) == (
        f"the series until the target needs a system of about {cells:.3g} cells "
        f"({peak / 2**20:.4g} MiB of memory), more than the {(peak - 1) / 2**20:.4g} MiB the "
        "exact odds may take: choose a closer target or a larger base_unit")
    assert Velloran._exact_memory() == {"in_use": 0, "peak": session_peak, "budget": peak - 1}


def test_a_series_past_its_bound_is_refused_after_its_first_session_only():
    Velloran._exact_memory()
    session = Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500)
    session_peak = Velloran._exact_memory()["peak"]
    with pytest.raises(ValueError, match="system of about 1.79e"):
        Velloran.Velloran_Exact_Series(0.02, 1000, 100, 500, target=2000)
    assert session["states"] > 0 and Velloran._exact_memory()["peak"] <= session_peak


# A series of two sessions at 0.01 solves several chains of ten million states and walks
# them: Ctrl-C in the first chain, and in the walk of its boundaries (whose table grows
# and is given back in steps between polls).
@pytest.mark.parametrize("delay", [0.1, 1.5])
def test_ctrl_c_stops_every_phase_of_a_series_at_its_next_poll(delay):
    with ctrl_c_counting_polls(delay, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Exact_Series(0.01, 1000, 100, 500, 2)
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)
    assert Velloran._exact_memory()["in_use"] == 0


# Series whose chances, summed in doubles, came to 1 +- 5e-14.
@pytest.mark.parametrize("arguments, keywords", [
    ((0.1, 150, 40, 50, 200), {"mode": "Conservative"}),
    ((0.1, 210, 10, 70, 200), {"mode": "Conservative"}),
    ((0.25, 300, 10, 100), {"mode": "Conservative", "target": 500}),
])
def test_chances_lie_in_0_1_and_sum_to_1(arguments, keywords):
    got = Velloran.Velloran_Exact_Series(*arguments, **keywords)
    chances = [p for _, p in got["final_bankrolls"]]
    assert all(0 < p <= 1 for p in chances)
    assert abs(math.fsum(chances) - 1) <= 2.3e-16
    assert 0 <= got["ruin"] <= 1 and 0 <= (got["target"] or 0) <= 1
    if keywords.get("target"):
        assert abs(got["ruin"] + got["target"] - 1) <= 4.5e-16


@pytest.mark.parametrize("settings, target", [
    ((1, 100, 20, 50, None), 160),
    ((0.5, 60, 10, 30, "Conservative"), None),
])
def test_chances_after_each_count_equal_the_series_of_that_count(settings, target):
    """One series of 12 sessions reports the chances after 1, 2, ... 12 sessions, each
    that of the series of that count (the bankroll chart draws them from one solve)."""
    base_unit, bankroll, goal, max_loss, mode = settings
    series = Velloran.Velloran_Exact_Series
    longest = series(base_unit, bankroll, goal, max_loss, 12, mode=mode, target=target)
    for count in range(1, 13):
        alone = series(base_unit, bankroll, goal, max_loss, count, mode=mode, target=target)
        assert longest["ruin_by_count"][count - 1] == pytest.approx(alone["ruin"], abs=1e-12)
        if target is None:
            assert longest["target_by_count"] is None
        else:
            assert longest["target_by_count"][count - 1] == pytest.approx(alone["target"],
                                                                          abs=1e-12)
    until = series(base_unit, bankroll, goal, max_loss, None, mode=mode, target=bankroll + 60)
    assert until["ruin_by_count"] is None and until["target_by_count"] is None
