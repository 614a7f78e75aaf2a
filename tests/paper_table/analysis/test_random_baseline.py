"""The live money rules stepped over wins and losses, and the same spins played with
random streets."""

import numpy
import pytest

from paper_table import RecordedWheel, SessionSettings, TableSettings, play_session
from paper_table.analysis import choice_check, live_rules, random_baseline
from paper_table.table import money
from paper_table.table.wheel import Wheel

import Velloran

needs_exact = pytest.mark.skipif(not hasattr(Velloran, "Velloran_Exact_Odds"),
                                 reason="this Velloran has no Velloran_Exact_Odds")
CHIPS = (0.01, 0.1, 0.5, 1, 5, 25, 100, 500)


def recording(seed, spins, bias=None):
    wheel = Wheel(seed, bias)
    return [wheel.spin() for _ in range(13 + spins)]


@pytest.mark.parametrize("settings, street_limit", [
    (SessionSettings(), 1000),
    (SessionSettings(wait=2, mode="Normal"), 1000),
    # Amounts that binary floats cannot hold: the session compares them as floats.
    (SessionSettings(base_unit=0.09, balance=57.3, goal=7.77, max_loss=30.01, wait=1), 1000),
    (SessionSettings(base_unit=0.13, goal=3, mode="Normal"), 1000),
    # 10.05 + 0.24 is 10.290000000000001: a session at 10.29 has not reached its goal.
    (SessionSettings(base_unit=0.01, balance=10.05, goal=0.24, max_loss=5), 1000),
    (SessionSettings(base_unit=0.5, balance=60, goal=10, max_loss=30), 2),   # table limit
    (SessionSettings(goal=1000, max_loss=100, wait=2), 1000),      # the recording runs out
])
def test_the_stepper_ends_where_the_strategys_session_ends(settings, street_limit):
    settings.live_stats = False
    table = TableSettings(chips=CHIPS, street_limit=street_limit, charts=False)
    for seed, bias in ((1, None), (2, None), (3, {5: 4, 23: 4})):
        results = recording(seed, 120, bias)
        session = play_session(Velloran, settings, table, wheel=RecordedWheel(results))
        won = choice_check.choice_hits(results, Velloran)
        stepped = live_rules.play(live_rules.FixedWins(won), 1,
                                  live_rules.Rules.of(settings, table))
        assert stepped.outcome_names() == [session.outcome]
        assert (money.to_cents(session.balance), session.spins, session.staked_spins) == \
            (stepped.cents[0], stepped.spins[0], stepped.staked[0])


def test_sessions_follow_each_other_on_one_sequence_of_spins():
    rules = live_rules.Rules(1, 100, 20, 50, 1, "Conservative", 1000)
    won = numpy.random.default_rng(5).random(400) < 24 / 37
    chained = live_rules.play(live_rules.FixedWins(won), 1, rules, sessions=1000)
    assert chained.outcome_names()[-1] == "Recording ended"
    start = 0
    for number in range(len(chained.outcome)):
        alone = live_rules.play(live_rules.FixedWins(won[start:]), 1, rules)
        assert (alone.outcome[0], alone.cents[0], alone.spins[0], alone.staked[0]) == \
            (chained.outcome[number], chained.cents[number], chained.spins[number],
             chained.staked[number])
        start += alone.spins[0]
    assert start == len(won)


def test_every_random_choice_is_valid_and_wins_as_the_module_tests_it():
    choices = [tuple(int(street) for street in choice) for choice in random_baseline.CHOICES]
    assert len(set(choices)) == len(choices) == 165 + 3 * 330   # every valid choice, once
    for choice in choices:
        assert list(choice) == sorted(set(choice)) and len(choice) == 8
        assert set(choice) <= set(range(14)) and len(set(choice) & {0, 1, 2}) <= 1
        assert [bool(set(Velloran.find_street(number)) & set(choice)) for number in range(37)] \
            == list(random_baseline.COVERS[choices.index(choice)])
    drawn = random_baseline.draw_choices(numpy.random.default_rng(1), 100_000)
    assert drawn.min() == 0 and drawn.max() == len(choices) - 1
    assert numpy.bincount(drawn).min() > 0


@needs_exact
@pytest.mark.parametrize("rules", [
    live_rules.Rules(1, 100, 20, 50, 0, "Conservative", 1000),
    live_rules.Rules(1, 100, 20, 50, 2, "Normal", 1000),
    live_rules.Rules(0.5, 60, 10, 30, 0, "Conservative", 2),
])
def test_random_streets_on_fair_wheels_make_the_exact_expected_profit(rules):
    baseline = random_baseline.for_wheels(range(2000), rules, repetitions=10)
    profit = (baseline.sessions.cents - baseline.start_cents) / 100
    exact = Velloran.Velloran_Exact_Odds(rules.base_unit, rules.balance, rules.goal,
                                         rules.max_loss, mode=rules.mode,
                                         street_limit=rules.street_limit)
    error = profit.std() / numpy.sqrt(len(profit))
    assert abs(profit.mean() - exact["expected_profit"]) < 4 * error
    assert numpy.mean(baseline.mean_profits()) == pytest.approx(profit.mean())


def test_a_replay_baseline_plays_its_sessions_one_after_another_on_the_recording():
    rules = live_rules.Rules(1, 100, 8, 16, 0, "Conservative", 1000)
    baseline = random_baseline.for_recording(recording(7, 6), 4, rules, repetitions=50)
    spins = numpy.bincount(baseline.repetition, baseline.sessions.spins)
    sessions = numpy.bincount(baseline.repetition)
    cut = numpy.zeros(50, dtype=bool)
    cut[baseline.repetition[baseline.sessions.outcome == live_rules.CUT_SHORT]] = True
    # Four whole sessions, or as many as the recording held, the last cut short.
    assert (sessions[~cut] == 4).all() and (spins[cut] == 6).all() and (spins <= 6).all()
    assert cut.any() and not cut.all()
