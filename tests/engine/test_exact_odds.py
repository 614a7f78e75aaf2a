"""Exact odds: the solved chain against rational arithmetic, against sampled
sessions of the simulator and of the live session, its invariants, bad input,
the state bound, Ctrl-C and other threads during a long solve."""

import contextlib
import io
import math
import random
import threading
import time as real_time
import types

import pytest
from hypothesis import assume, given, settings, strategies as st

import exact_reference
from ctrl_c import ctrl_c_counting_polls, stopped_at_its_next_poll
import Tablehand
import Velloran
from live_script import SESSION, Table, calls_named, install_world

# (base_unit, initial_balance, goal, max_loss[, mode[, street_limit]])
SMALL = [
    (1, 40, 12, 30),
    (0.35, 10.5, 2.675, 5.555),  # settings that need rounding, a stake not in whole cents
    (0.001875, 10, 0.06, 0.1),  # a first stake of 1.5 cents: which cent it rounds to varies
    (0.1, 10, 3, 8),
    (1, 40, 12, 30, "Normal"),
    (0.07, 10, 2, 5, "Normal", 0.2),  # the table limit ends most sessions
    (1, 40, 12, 30, "Conservative"),
    (0.07, 10, 2, 5, "Conservative"),  # Level below 1 with stakes that round
    (0.13, 10, 3, 6, "Conservative"),
    (0.001, 1, 0.05, 0.1, "Conservative"),  # stakes of 0.00: endless sessions
]


# The two-decimal rounding can favour the player: a simulator stake of 0.0104
# costs 0.01 and wins 0.02; a live stake of 0.09 wins round(0.135, 2) = 0.14.
# These sessions gain on average although the house keeps 1/37 of an exact stake.
ROUNDING_FAVOURS_PLAYER = [(0.0013, 0, 0.01, 0.125), (0.011, 10, 0.1, 0.2, "Conservative")]


@pytest.mark.parametrize("settings", SMALL + ROUNDING_FAVOURS_PLAYER)
def test_matches_rational_arithmetic(settings):
    expected = exact_reference.exact_odds(*settings)
    got = Velloran.Velloran_Exact_Odds(*settings)
    assert got["states"] == expected["states"]
    for key in ("goal", "loss_limit", "table_limit", "endless"):
        assert got[key] == pytest.approx(float(expected[key]), abs=1e-12), key
    assert got["percentage"] == pytest.approx(100 * float(expected["goal"]), abs=1e-10)
    for key in ("expected_spins", "expected_profit"):
        assert got[key] == pytest.approx(float(expected[key]), rel=1e-12, abs=1e-12), key
    assert [b for b, _ in got["final_balances"]] == [b for b, _ in expected["final_balances"]]
    for (_, p), (_, q) in zip(got["final_balances"], expected["final_balances"]):
        assert p == pytest.approx(float(q), abs=1e-12)


def test_the_rational_cases_include_cycles_and_endless_sessions():
    conservative = exact_reference.exact_odds(1, 40, 12, 30, "Conservative")
    assert conservative["has_cycle"]
    frozen = Velloran.Velloran_Exact_Odds(0.001, 1, 0.05, 0.1, "Conservative")
    assert 0 < frozen["endless"] < 1 and frozen["goal"] == 0


@st.composite
def small_settings(draw):
    """Settings of both rule sets whose chains have a few dozen states: stakes
    that round, Level below 1, table limits, modes other than Conservative."""
    base_unit = draw(st.sampled_from([0.001, 0.0013, 0.0625, 0.07, 0.125, 0.13, 0.35, 1, 2.5]))
    stake = round(8 * base_unit, 2)
    goal = draw(st.integers(-1, 4)) * stake + draw(st.sampled_from([0, 0.01, 0.005]))
    max_loss = draw(st.integers(0, 7)) * stake + draw(st.sampled_from([0, 0.01, 0.125]))
    initial_balance = draw(st.sampled_from([0, 10, 10.005, -3.3, 100.125]))
    mode = draw(st.sampled_from([None, "Conservative", "Normal", "conservative"]))
    limit = None
    if mode is not None:
        limit = draw(st.sampled_from([None, base_unit, 2 * base_unit, 0.01, 4 * base_unit]))
    return base_unit, initial_balance, goal, max_loss, mode, limit


@settings(max_examples=200, deadline=None)
@given(small_settings())
def test_random_small_settings_match_rational_arithmetic(settings_):
    got = Velloran.Velloran_Exact_Odds(*settings_)
    assume(got["states"] <= 60)
    expected = exact_reference.exact_odds(*settings_)
    assert got["states"] == expected["states"]
    for key in ("goal", "loss_limit", "table_limit", "endless", "expected_spins",
                "expected_profit"):
        assert got[key] == pytest.approx(float(expected[key]), rel=1e-12, abs=1e-12), key
    assert [b for b, _ in got["final_balances"]] == [b for b, _ in expected["final_balances"]]
    for (_, p), (_, q) in zip(got["final_balances"], expected["final_balances"]):
        assert p == pytest.approx(float(q), abs=1e-12)


def test_rounding_can_favour_the_player():
    for settings_ in ROUNDING_FAVOURS_PLAYER:
        assert Velloran.Velloran_Exact_Odds(*settings_)["expected_profit"] > 0, settings_


# --- against sampling ---------------------------------------------------------------------

def within_four_standard_errors(estimate, exact, sessions):
    error = math.sqrt(max(exact * (1 - exact), 1e-9) / sessions)
    assert abs(estimate - exact) <= 4 * error + 5e-5, (estimate, exact)


@pytest.mark.parametrize("settings", [(1, 100, 20, 50), (0.3, 50.55, 3.33, 20.01),
                                      (2.5, 100, 40, 120), (0.05, 10, 1, 5)])
def test_simulator_percentage_on_a_fair_wheel_agrees(monkeypatch, settings):
    rng = random.Random(sum(map(hash, settings)))
    monkeypatch.setattr(Velloran, "Percentages",
                        types.SimpleNamespace(spin_wheel=lambda: rng.randrange(37)))
    sampled = Velloran.Velloran_Percentage(*settings, True) / 100
    within_four_standard_errors(sampled, Velloran.Velloran_Exact_Odds(*settings)["goal"], 10000)


LIVE = [
    (1, 40, 12, 30, "Conservative", None),
    (0.3, 20, 4, 10, "Conservative", None),
    (1, 40, 12, 30, "Normal", None),
    (1, 40, 20, 60, "Normal", 2),  # a street limit of 2: level 3 ends the session
]


@pytest.mark.parametrize("base_unit, balance, goal, max_loss, mode, limit", LIVE)
def test_live_sessions_on_a_fair_scripted_table_agree(monkeypatch, base_unit, balance, goal,
                                                      max_loss, mode, limit):
    install_world(monkeypatch, Velloran)
    rng = random.Random(7)
    sessions, reached, limited = 1500, 0, 0
    street = limit if limit is not None else 10**6
    for _ in range(sessions):
        spins = ["W" if rng.randrange(37) < 24 else "L" for _ in range(400)]
        Table(spins=spins, max_bets=(1, 1000, 1000, street, 1000)).install()
        with contextlib.redirect_stdout(io.StringIO()):
            Velloran.Velloran_Strategy(**dict(
                SESSION, base_unit=base_unit, initial_balance=balance, goal=goal,
                max_loss=max_loss, number=(0, mode)))
        record = calls_named("save_data")[0][0]
        reached += record[6] >= balance + goal
        limited += record[7] == "Table Limit"
    Tablehand.reset()
    exact = Velloran.Velloran_Exact_Odds(base_unit, balance, goal, max_loss, mode, limit)
    within_four_standard_errors(reached / sessions, exact["goal"], sessions)
    within_four_standard_errors(limited / sessions, exact["table_limit"], sessions)
    if limit is not None:
        assert exact["table_limit"] > 0.3


# --- invariants ---------------------------------------------------------------------------

@pytest.mark.parametrize("settings", SMALL + [
    (1, 1000, 100, 500), (0.1, 1000, 100, 500), (0.1, 1000, 100, 500, "Conservative"),
    (1, 1000, 100, 500, "Normal", 8), (7, -300, 60.5, 300), (3, 10**6, 500, 2000),
    (1, 100, 0, 50), (10, 100, 10, 50), (0.0033, 100, 20, 50, "Other")])
def test_invariants(settings):
    odds = Velloran.Velloran_Exact_Odds(*settings)
    endings = odds["goal"] + odds["loss_limit"] + odds["table_limit"] + odds["endless"]
    assert endings == pytest.approx(1, abs=1e-12)
    balances = [b for b, _ in odds["final_balances"]]
    assert balances == sorted(set(balances))
    assert sum(p for _, p in odds["final_balances"]) == pytest.approx(1, abs=1e-12)
    mean = sum(b * p for b, p in odds["final_balances"])
    start = round(settings[1], 2)
    assert mean == pytest.approx(start + odds["expected_profit"], abs=1e-9 * max(1, abs(start)))
    if odds["expected_spins"] > 0:
        assert odds["expected_profit"] < 0  # here no credit rounds in the player's favour
    else:
        assert odds["expected_profit"] == 0 and odds["final_balances"] == [(start, 1.0)]
    assert odds["percentage"] == 100 * odds["goal"]


def test_no_spin_settings_are_certain():
    assert Velloran.Velloran_Exact_Odds(1, 100, 0, 50)["percentage"] == 100.0
    odds = Velloran.Velloran_Exact_Odds(10, 100, 10, 50)
    assert (odds["percentage"], odds["loss_limit"], odds["states"]) == (0.0, 1.0, 1)


# --- the exact chip choice ----------------------------------------------------------------

def test_exact_chip_choice_keeps_the_sampled_contract(chips, capsys):
    one = 1
    chips([0.5, one, 2, 60, "1", None])
    chip, percentage = Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 1000, 100, 500)
    best = max([0.5, 1, 2], key=lambda c: Velloran.Velloran_Exact_Odds(c, 1000, 100, 500)["goal"])
    assert chip == best and percentage == 100 * Velloran.Velloran_Exact_Odds(
        best, 1000, 100, 500)["goal"]
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"
    assert Tablehand.calls == [("get_base_units", ("c", "t", "EUR"), {})]

    first = 60.0
    chips([first, 70, 0.5])  # 0.5 is eligible, but its first stake of 4 exceeds the loss limit
    best = Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 3)
    assert best == (60.0, 0.0) and best[0] is first
    tie = [1, 1.0]
    chips(tie)
    chip, _ = Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50)
    assert chip is tie[0]


class Shifty(list):
    """A chip list whose len() and iteration disagree."""

    def __len__(self):
        return 3

    def __iter__(self):
        return iter(())


@pytest.mark.parametrize("answer", [[], Shifty()])
def test_exact_chip_choice_without_chips_fails_like_the_sampled_one(chips, answer):
    chips(answer)
    with pytest.raises(ValueError, match="no chip values"):
        Velloran.Velloran_Exact_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)


# --- bad input and the state bound --------------------------------------------------------

class LyingSize(int):
    """An int that reports a small size for a value past every bound."""

    def __abs__(self):
        return 3


class AlwaysAbove(float):
    def __gt__(self, other):
        return True


@pytest.mark.parametrize("arguments, error, text", [
    ((True, 100, 10, 50), TypeError, "base_unit"),
    ((1, "100", 10, 50), TypeError, "initial_balance"),
    ((1, 100, float("nan"), 50), ValueError, "goal"),
    ((0, 100, 10, 50), ValueError, "base_unit"),
    ((0.0006, 100, 10, 50), ValueError, "base_unit too small"),
    ((1, 10**400, 10, 50), ValueError, "initial_balance"),
    ((1, 100, 10, 50, 5), TypeError, "mode"),
    ((1, 100, 10, 50, b"Conservative"), TypeError, "mode"),
    ((1, 100, 10, 50, None, 2), ValueError, "street_limit"),
    ((1, 100, 10, 50, "Normal", "2"), TypeError, "street_limit"),
    ((1, 100, 10, 50, "Normal", True), TypeError, "street_limit"),
    ((1, 100, 10, 50, "Normal", 0), ValueError, "street_limit"),
    ((1, 100, 10, 50, "Normal", -1.5), ValueError, "street_limit"),
    ((1, 100, 10, 50, "Normal", float("inf")), ValueError, "street_limit"),
    # Chains far past the memory budget or the bound are refused at once, before
    # any memory is taken.
    ((0.01, 10**9, 10**6, 10**6), ValueError, "groups of about 1.25e\\+07 that share one"),
    ((0.001, 1000, 1000, 1000, "Conservative"), ValueError, "about 1e\\+10 states"),
    ((0.01, 1e12, 1e12, 1e12), ValueError, r"about 1\.56e\+26 states"),
    # Stakes that round make a chain large that the rough estimate thinks small;
    # its count, made from a few of its groups, refuses it before it is solved.
    ((0.013, 100, 20, 50, "Conservative"), ValueError,
     r"needs at least 5\.24e\+08 states of work \(6\.55e\+07 states at least"),
    # Subclasses are read by their value, which must pass the same checks.
    ((1, LyingSize(10**15), 10, 50), ValueError, "initial_balance must be at most 1e12"),
    ((1, LyingSize(10**400), 10, 50), ValueError, "initial_balance must be at most 1e12"),
    ((1, 100, 10, 50, "Normal", AlwaysAbove(-1.0)), ValueError, "street_limit"),
])
def test_bad_input_is_refused_clearly(arguments, error, text):
    with pytest.raises(error, match=text):
        Velloran.Velloran_Exact_Odds(*arguments)


# Refused from a count made before the walk: no state is solved, and the budget holds
# only groups cut short at 2^15 states (10 MiB) and the bits that count a group whole
# (4 MiB at most), however large the chain's groups are (they held 20, 160, 320 and
# 20 MiB when the count built them whole). The work counted is a lower bound: the first
# counts states with cycles eight times, found in the groups cut short.
@pytest.mark.parametrize("settings, counted", [
    ((0.013, 100, 20, 50, "Conservative"), "5.24e+08 states of work (6.55e+07 states"),
    ((4.179, 10000, 6285.0, 4145.0, "Conservative"), "at least 1.44e+11 states of work"),
    ((0.01, 10**9, 10**6, 1), "at least 1.16e+12 states of work"),  # groups grow with the high
    # A first stake of 1.5 cents, moving the balance by 1 or 2 cents by the balance: counted
    # from groups of either move (built to the bound before, in some 15 s).
    ((0.001875, 1000, 100, 500), "at least 2.68e+08 states of work"),
    # Near the bound, groups of 74 thousand states (a win keeps the Level): counted in bits.
    ((0.01, 10000, 200, 9000), "at least 3.6e+08 states of work"),
    ((0.01, 10**9, 10**6, 10**6), "1024 MiB of memory"),  # one group past the budget
])
def test_chains_past_the_bound_are_refused_before_their_walk(settings, counted):
    Velloran._exact_memory()
    solved = Velloran._exact_solved()
    with pytest.raises(ValueError, match="choose a larger base_unit") as refusal:
        Velloran.Velloran_Exact_Odds(*settings)
    assert counted in str(refusal.value)
    assert Velloran._exact_solved() == solved
    memory = Velloran._exact_memory()
    assert memory["peak"] <= 14 << 20 and memory["in_use"] == 0


# Groups past 2^15 states are first counted cut short; where that proves nothing the
# count builds them whole, and the chain solves as it did (figures of the earlier build).
@pytest.mark.parametrize("settings, states, goal", [
    ((0.01, 10000, 0.5, 6000), 671742, 0.9992886986179479),
    ((0.01, 10000, 0.2, 9000, "Normal"), 483848, 0.9997223292247543),
])
def test_chains_of_large_groups_within_the_bound_still_solve(settings, states, goal):
    Velloran._exact_memory()
    odds = Velloran.Velloran_Exact_Odds(*settings)
    assert (odds["states"], odds["goal"]) == (states, goal)
    assert Velloran._exact_memory()["peak"] > 10 << 20  # groups past the cut, held whole


def test_a_chain_solved_is_walked_whole_once():
    solved = Velloran._exact_solved()
    odds = Velloran.Velloran_Exact_Odds(0.1, 1000, 100, 500)
    assert Velloran._exact_solved() - solved == odds["states"]


def test_arguments_by_name_with_defaults():
    by_name = Velloran.Velloran_Exact_Odds(base_unit=1, initial_balance=40, goal=12, max_loss=30,
                                           mode="Normal", street_limit=None)
    assert by_name == Velloran.Velloran_Exact_Odds(1, 40, 12, 30, "Normal")
    assert by_name["table_limit"] == 0
    with pytest.raises(TypeError):
        Velloran.Velloran_Exact_Odds(1, 40, 12)


# --- a long solve: Ctrl-C and other threads -----------------------------------------------

LONG = (0.0045, 1000, 100, 500)  # 106 million states: over a second of work


def test_ctrl_c_stops_a_long_solve_at_its_next_poll():
    with ctrl_c_counting_polls(0.2, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Exact_Odds(*LONG)
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)


# Later phases: the general solve of Conservative groups, iterated from the previous
# group; and a Conservative chain of 25.6 million states in groups of a repeated shape.
@pytest.mark.parametrize("settings", [(0.2527, 100, 31, 75.75, "Conservative"),
                                      (0.0269, 250, 50.98, 52.0, "Conservative")])
def test_ctrl_c_stops_the_later_phases_at_their_next_poll(settings):
    with ctrl_c_counting_polls(0.1, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Exact_Odds(*settings)
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)


def test_other_threads_run_during_a_solve():
    ticks, stop = [], threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(real_time.monotonic())
            real_time.sleep(0.002)

    worker = threading.Thread(target=tick)
    worker.start()
    try:
        real_time.sleep(0.01)
        began = real_time.monotonic()
        # Long enough (some 42 million states) that a held lock would show.
        Velloran.Velloran_Exact_Odds(0.005, 1000, 100, 500)
        ended = real_time.monotonic()
    finally:
        stop.set()
        worker.join()
    during = [t for t in ticks if began < t < ended]
    # A held lock lets the ticker in at most once; a busy machine may halve its turns.
    assert len(during) >= max(5, 0.1 * (ended - began) / 0.002)


# Chains whose chances, summed in doubles, came to 1 + 2e-14 and 1 + 4e-14.
@pytest.mark.parametrize("settings", [(0.1, 1000, 100, 500), (0.05, 1000, 100, 500, "Normal")])
def test_chances_lie_in_0_1_and_sum_to_1(settings):
    odds = Velloran.Velloran_Exact_Odds(*settings)
    endings = [odds[k] for k in ("goal", "loss_limit", "table_limit", "endless")]
    balances = [p for _, p in odds["final_balances"]]
    for chances in (endings, balances):
        assert all(0 <= p <= 1 for p in chances)
        assert abs(math.fsum(chances) - 1) <= 2.3e-16
