"""Velloran_Simulate_Live: live sessions simulated with the real street choice."""

import collections
import math
import random

import pytest

import Velloran
from ctrl_c import interrupt_after
from paper_table import RecordedWheel, SessionSettings, TableSettings, play_session

import time as real_time

SETTINGS = (1, 100, 20, 50)
FAIR = [1] * 37


def simulate(*settings, **options):
    return Velloran.Velloran_Simulate_Live(*(settings or SETTINGS), **options)


# --- a fair wheel: the exact odds, within their sampling error ---------------------------

@pytest.mark.parametrize("mode", ["Conservative", "Normal"])
@pytest.mark.parametrize("wait", [0, 2])
def test_on_a_fair_wheel_the_chance_and_profit_agree_with_the_exact_odds(mode, wait):
    exact = Velloran.Velloran_Exact_Odds(*SETTINGS, mode, 1000, wait=wait)
    run = simulate(*SETTINGS, mode, 1000, wait=wait, sessions=20_000, seed=7)
    assert run["sessions"] == 20_000
    assert abs(run["percentage"] - exact["percentage"]) < 4 * run["percentage_standard_error"]
    assert abs(run["expected_profit"] - exact["expected_profit"]) < \
        4 * run["profit_standard_error"]
    assert run["expected_spins"] == pytest.approx(exact["expected_spins"], rel=0.05)
    assert run["expected_table_spins"] == pytest.approx(exact["expected_table_spins"], rel=0.1)
    counts = run["won"] + run["lost"] + run["tied"] + run["table_limit"] + run["endless"]
    assert counts == run["sessions"]
    assert sum(share for _, share in run["final_balances"]) == pytest.approx(1)
    balances = [balance for balance, _ in run["final_balances"]]
    assert balances == sorted(balances)
    assert run["choice_hits"] / run["choice_spins"] == pytest.approx(24 / 37, abs=0.01)


def test_a_table_limit_ends_sessions_as_the_exact_odds_say():
    exact = Velloran.Velloran_Exact_Odds(1, 200, 40, 150, "Normal", 4)
    run = simulate(1, 200, 40, 150, "Normal", 4, sessions=20_000, seed=1)
    share = run["table_limit"] / run["sessions"]
    error = math.sqrt(exact["table_limit"] * (1 - exact["table_limit"]) / run["sessions"])
    assert exact["table_limit"] > 0.05 and abs(share - exact["table_limit"]) < 4 * error


# --- reproducible on any number of threads ------------------------------------------------

@pytest.mark.parametrize("streets", ["own", "random"])
def test_the_same_seed_gives_the_same_result_on_one_and_two_threads(streets):
    one = simulate(wait=1, sessions=3000, seed=11, threads=1, streets=streets)
    two = simulate(wait=1, sessions=3000, seed=11, threads=2, streets=streets)
    assert one == two
    assert simulate(wait=1, sessions=3000, seed=12, threads=2, streets=streets) != one
    # Random streets on the same wheel's spins: the same sessions only by chance.
    assert simulate(wait=1, sessions=3000, seed=11, threads=2,
                    streets={"own": "random", "random": "own"}[streets]) != one


# --- a wheel that favours one street ------------------------------------------------------

def test_a_wheel_biased_towards_one_street_lifts_the_chance_and_profit_far_above_fair():
    fair = Velloran.Velloran_Exact_Odds(*SETTINGS, "Conservative", 1000)
    wheel = [1] * 37
    for number in (16, 17, 18):      # street 7 comes up about a third of the time
        wheel[number] = 6
    run = simulate(wheel=wheel, sessions=5000, seed=3)
    assert run["percentage"] - fair["percentage"] > 10 * run["percentage_standard_error"]
    assert run["expected_profit"] - fair["expected_profit"] > 10 * run["profit_standard_error"]
    assert run["choice_hits"] / run["choice_spins"] > 24 / 37 + 0.05


# --- a recording: the very sessions a replay plays ----------------------------------------

# Twelve sessions on 400 results; the second runs out of its recording part-way.
REPLAYS = [
    (SessionSettings(live_stats=False), TableSettings(charts=False)),
    (SessionSettings(base_unit=0.5, balance=60, goal=10, max_loss=30, wait=2, mode="Normal",
                     live_stats=False), TableSettings(street_limit=2, charts=False)),
]


@pytest.mark.parametrize("settings, table", REPLAYS)
def test_a_recording_fed_to_it_plays_the_sessions_a_replay_plays(settings, table):
    rng = random.Random(5)
    recording = [rng.randrange(37) for _ in range(400)]
    replayed, wheel = [], RecordedWheel(recording)
    for _ in range(12):
        result = play_session(Velloran, settings, table, None, None, wheel=wheel)
        replayed.append((result.outcome, result.balance, result.spins, result.staked_spins))
        if not result.complete:
            break
        wheel = wheel.follow_on()
    run = simulate(settings.base_unit, settings.balance, settings.goal, settings.max_loss,
                   settings.mode, table.street_limit, wait=settings.wait, spins=recording,
                   sessions=12)
    simulated = [(s["outcome"], s["balance"], s["spins"], s["staked_spins"])
                 for s in run["session_results"]]
    assert simulated == replayed
    assert run["recording_ended"] == sum(outcome == "Recording ended"
                                         for outcome, *_ in replayed)


def test_a_wheel_given_as_a_mapping_is_read_by_its_numbers_not_as_its_keys():
    # A Counter of a fair recording, or {number: weight}: read as its keys these once
    # gave a wheel weighted 0, 1, ..., 36 and 83% of sessions won instead of 56%.
    fair = simulate(*SETTINGS, "Conservative", wheel=FAIR, sessions=2000, seed=4)
    counts = collections.Counter(range(37))
    for wheel in (counts, dict.fromkeys(range(37), 1.0), dict(zip(reversed(range(37)), FAIR))):
        assert simulate(*SETTINGS, "Conservative", wheel=wheel, sessions=2000, seed=4) == fair
    hot = dict.fromkeys(range(37), 1) | {7: 6, 8: 6, 9: 6}
    assert simulate(*SETTINGS, "Conservative", wheel=hot, sessions=2000, seed=4) == simulate(
        *SETTINGS, "Conservative", wheel=[hot[n] for n in range(37)], sessions=2000, seed=4)


# --- refusals -----------------------------------------------------------------------------

@pytest.mark.parametrize("options, error, message", [
    ({"wheel": [1] * 36}, ValueError, "37 weights"),
    ({"wheel": [1] * 36 + [-1]}, ValueError, "number 36"),
    ({"wheel": [0] * 37}, ValueError, "above 0"),
    ({"wheel": [1] * 36 + [math.inf]}, ValueError, "finite"),
    ({"wheel": "1" * 37}, TypeError, "37 numbers"),
    # Neither a sequence nor a mapping: no order of numbers to read the weights by.
    ({"wheel": set(range(37))}, TypeError, "a sequence of the weights .* not set"),
    ({"wheel": iter(FAIR)}, TypeError, "not list_iterator"),
    ({"wheel": dict.fromkeys(range(37), 1).values()}, TypeError, "not dict_values"),
    ({"wheel": dict.fromkeys(range(36), 1)}, ValueError, "a mapping, .* 36 is missing"),
    ({"wheel": dict.fromkeys(range(38), 1)}, ValueError, "numbers 0-36 only, got 38 keys"),
    ({"wheel": {**dict.fromkeys(range(37), 1), 0: "1"}}, TypeError, "number 0 must be an int"),
    ({"wheel": FAIR, "spins": [1] * 20}, ValueError, "not both"),
    ({"spins": [1] * 13}, ValueError, "at least 14"),
    ({"spins": collections.Counter(range(37))}, TypeError,
     "sequence of results 0-36, not .*Counter"),
    ({"spins": set(range(37))}, TypeError, "sequence of results 0-36, not set"),
    ({"spins": [1] * 13 + [37]}, ValueError, "0-36"),
    ({"spins": [1] * 13 + [True]}, TypeError, "spins[13]"),
    ({"sessions": 0}, ValueError, "sessions"),
    ({"sessions": 2.0}, TypeError, "sessions"),
    ({"threads": 0}, ValueError, "threads"),
    ({"seed": -1}, ValueError, "seed"),
    ({"mode": None}, TypeError, "mode"),
    ({"wait": -1}, ValueError, "wait"),
    ({"streets": "hot"}, ValueError, "streets must be \"own\" or \"random\""),
    ({"streets": None}, TypeError, "streets must be a str"),
    ({"repetitions": 2}, ValueError, "repetitions replay a recording"),
    ({"spins": [1] * 20, "repetitions": 0}, ValueError, "repetitions must be 1 or more"),
    ({"spins": [1] * 20, "sessions": 1000, "repetitions": 1001}, ValueError,
     "sessions x repetitions"),
])
def test_bad_arguments_are_refused_with_a_clear_exception(options, error, message):
    with pytest.raises(error, match=message.replace("[", r"\[").replace("]", r"\]")):
        simulate(**options)


def test_ctrl_c_stops_a_long_run_within_a_fifth_of_a_second():
    with interrupt_after(0.2) as due:
        with pytest.raises(KeyboardInterrupt):
            simulate(wait=8, sessions=10**9, threads=2)
        caught = real_time.monotonic()
    assert caught - due < 0.2
