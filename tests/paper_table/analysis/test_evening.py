"""An evening's bankroll: the engine's session spin by spin against the capped odds,
the evening against sessions chained by hand (each played from its own bankroll, so
that nothing relies on sessions shifting with the bankroll), the bankroll that keeps
ruin under a chance, the command, and bad input."""

import json
import re
import time as real_time
from collections import defaultdict

import pytest

import Velloran
from command_line import run
from ctrl_c import ctrl_c_counting_polls, stopped_at_its_next_poll
from paper_table.analysis import evening
from paper_table.commands import bankroll
from paper_table.table import money


def by_hand(base_unit, bankroll, goal, max_loss, spins, target=None, max_spins=None, **rules):
    """Every sequence of sessions of the evening (each ended by its own cap `max_spins`
    too): ({final cents: chance}, sessions)."""
    finals, sessions = defaultdict(float), [0.0]

    def play(cents, left, chance):
        if (cents < money.to_cents(max_loss) or left == 0
                or (target is not None and cents >= money.to_cents(target))):
            finals[cents] += chance
            return
        sessions[0] += chance
        cap = left if max_spins is None else min(left, max_spins)
        walked = Velloran._exact_session_spins(base_unit, money.from_cents(cents), goal,
                                               max_loss, max_spins=cap, **rules)
        for used in range(1, cap + 1):
            ends = walked["ended"][used] + (walked["running"][used] if used == cap else [])
            for profit, p in ends:
                if p:
                    play(cents + profit, left - used, chance * p)

    play(money.to_cents(bankroll), spins, 1.0)
    return finals, sessions[0]


EVENINGS = [
    ((1, 60, 20, 50, 14), dict(mode="Conservative", wait=2)),
    ((1, 60, 20, 50, 14), dict(mode="Conservative", target=90)),
    ((0.5, 57.5, 5, 30, 16), dict(mode="Normal", wait=1)),
    ((1, 60, 20, 50, 40), dict(mode="Conservative", wait=2, target=100)),
    # Bankrolls in fractions of a base unit, whose goal lines and loss floors round
    # differently from one bankroll to the next as sums of doubles.
    ((0.05, 10.05, 0.4, 2, 12), dict(mode="Normal", wait=1)),
    ((0.05, 10.05, 0.4, 1.2, 16), dict(mode="Conservative", target=10.9)),
    # Sessions with a time limit of their own, within the evening's.
    ((1, 60, 20, 50, 30), dict(mode="Conservative", wait=1, max_spins=7)),
]


@pytest.mark.parametrize("session, rules", EVENINGS)
def test_the_evening_is_its_sessions_chained_by_hand(session, rules):
    answer = evening.solve(Velloran, *session, **rules)
    finals, sessions = by_hand(*session, **rules)
    solved = {money.to_cents(b): p for b, p in answer.final_bankrolls}
    assert set(solved) <= set(finals)
    for cents, chance in finals.items():
        assert solved.get(cents, 0.0) == pytest.approx(chance, abs=1e-12)
    assert answer.expected_sessions == pytest.approx(sessions, rel=1e-12)
    floor = money.to_cents(session[3])
    assert answer.ruin == pytest.approx(sum(p for c, p in finals.items() if c < floor))
    assert sum(p for _, p in answer.final_bankrolls) == pytest.approx(1)
    assert answer.expected_table_spins <= session[4] * (1 + 1e-12)


@pytest.mark.parametrize("cap", [1, 7, 30])
def test_a_session_by_spin_adds_up_to_the_capped_odds(cap):
    walked = Velloran._exact_session_spins(1, 100, 20, 50, "Conservative", wait=2,
                                           max_spins=40)
    capped = Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Conservative", wait=2,
                                          max_spins=cap)
    ends = defaultdict(float)
    for row in walked["ended"][:cap + 1] + [walked["running"][cap]]:
        for profit, p in row:
            ends[profit] += p
    assert {money.to_cents(b) - 10000: pytest.approx(p, abs=1e-15)
            for b, p in capped["final_balances"]} == {c: p for c, p in ends.items() if p}


def test_the_bankroll_for_a_ruin_chance_is_the_smallest_that_keeps_it():
    rules = dict(mode="Conservative", wait=2)
    needed, answer = evening.bankroll_for(Velloran, 0.05, 1, 20, 50, 60, **rules)
    assert answer.ruin <= 0.05
    assert evening.solve(Velloran, 1, needed - 1, 20, 50, 60, **rules).ruin > 0.05
    # From the max loss itself, ruin is already small enough for a chance near 1.
    assert evening.bankroll_for(Velloran, 0.99, 1, 20, 50, 60, **rules)[0] == 50


def test_fractional_bankrolls_play_the_sessions_of_their_own_rounding():
    # From 10.05 the goal line and the loss floor round in more than one way over the
    # bankrolls the evening reaches: more than one session is walked, each exact (above).
    walked = Velloran._exact_evening(0.05, 10.05, 0.4, 1.2, "Conservative", spins=16,
                                     target=10.9)
    assert walked["session_kinds"] > 1
    assert Velloran._exact_evening(1, 60, 20, 50, "Conservative", spins=40)["session_kinds"] == 1


def test_the_bankroll_search_stops_at_the_target_as_the_evening_does():
    rules = dict(mode="Conservative", wait=2, target=90)
    needed, answer = evening.bankroll_for(Velloran, 0.05, 1, 20, 50, 60, **rules)
    assert answer == evening.solve(Velloran, 1, needed, 20, 50, 60, **rules)
    assert answer.ruin <= 0.05 < evening.solve(Velloran, 1, needed - 1, 20, 50, 60,
                                                **rules).ruin
    # Stopping at 90 spares the evenings that would have lost it again: a smaller
    # bankroll than without a target does.
    assert needed < evening.bankroll_for(Velloran, 0.05, 1, 20, 50, 60, mode="Conservative",
                                         wait=2)[0]


def test_bankroll_hours_answers_in_words_and_json():
    argv = ["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50",
            "--base-unit", "1", "--mode", "Conservative", "--wait", "2", "--hours", "0.5",
            "--target", "150"]
    status, out, err = run(argv + ["--json"])
    assert status == 0, err
    document = json.loads(out)
    solved = evening.solve(Velloran, 1, 100, 20, 50, 60, mode="Conservative", wait=2,
                           target=150)
    assert document["p_ruin"] == solved.ruin and document["p_target"] == solved.target
    assert document["settings"]["hours"] == 0.5 and document["settings"]["sessions"] is None
    needed = document["bankroll_for_ruin"]
    assert needed["p_ruin"] <= 0.05
    status, out, err = run(argv)
    assert status == 0, err
    assert "an evening of 0.5 hours (60 table spins)" in out
    assert f"{needed['bankroll']} USD" in out


@pytest.mark.parametrize("extra, words", [
    (["--hours", "1", "--sessions", "3"], "not both"),
    (["--hours", "0.001"], "hold no spin"),
    (["--hours", "-1"], "above 0 hours"),
    (["--hours", "1", "--ruin-at-most", "100"], "below 100%"),
    (["--hours", "1", "--max-minutes", "0.1", "--seconds-per-spin", "7"],
     "ends before its first spin"),
])
def test_bankroll_hours_refuses_bad_input(extra, words):
    status, out, err = run(["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", *extra])
    assert status != 0 and words in err


@pytest.mark.parametrize("length", [["--hours", "1"], ["--sessions", "4", "--target", "130"]])
def test_bankroll_with_a_session_time_limit(length):
    argv = ["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50",
            "--base-unit", "1", "--mode", "Conservative", *length, "--max-minutes", "10"]
    status, out, err = run(argv + ["--json"])
    assert status == 0, err
    document = json.loads(out)
    if "--hours" in length:
        solved = evening.solve(Velloran, 1, 100, 20, 50, 120, mode="Conservative",
                               max_spins=20).ruin
    else:
        solved = Velloran.Velloran_Exact_Series(1, 100, 20, 50, 4, mode="Conservative",
                                                street_limit=1000, target=130,
                                                max_spins=20)["ruin"]
        # The cap is played: these are not the uncapped sessions.
        assert solved != Velloran.Velloran_Exact_Series(1, 100, 20, 50, 4, mode="Conservative",
                                                        street_limit=1000, target=130)["ruin"]
    assert document["p_ruin"] == solved
    assert document["settings"]["max_minutes"] == 10
    status, out, err = run(argv)
    assert "each session ended after 10 minutes (20 table spins) at the latest" in out


@pytest.mark.parametrize("keywords, error, words", [
    (dict(), TypeError, "spins must be a whole number of table spins, not NoneType"),
    (dict(spins=0), ValueError, "spins must be from 1 to 1000000000 table spins, got 0"),
    (dict(spins=True), TypeError, "not bool"),
    (dict(spins=10, target="x"), TypeError, "target must be an int or a float"),
    (dict(spins=10, max_spins=-1), ValueError, "max_spins must be from 0"),
    (dict(spins=10, max_spins=0), ValueError, "ends before its first spin"),
    (dict(spins=10, ruin=1.5), ValueError, "ruin must be from 0 to below 1"),
    (dict(spins=10, ruin=0.05, unit=0), ValueError, "unit must be a whole number of cents"),
])
def test_the_engines_evening_refuses_bad_input(keywords, error, words):
    search = "ruin" in keywords
    with pytest.raises(error, match=words):
        if search:
            Velloran._exact_evening_bankroll(1, 20, 50, "Conservative", **keywords)
        else:
            Velloran._exact_evening(1, 100, 20, 50, "Conservative", **keywords)


@pytest.mark.parametrize("chance, shown", [
    (0.3642294185137849, "36.423%"), (0.0, "0.000%"), (1e-9, "1.00e-07%"), (4.9e-6, "4.90e-04%"),
    (5e-6, "0.001%"),
])
def test_a_chance_shows_in_percent_and_a_tiny_one_in_scientific_form(chance, shown):
    assert bankroll.percent(chance) == shown


def test_session_spins_needs_a_cap():
    with pytest.raises(ValueError, match="max_spins"):
        Velloran._exact_session_spins(1, 100, 20, 50)


def test_ctrl_c_stops_the_bankroll_search_at_its_next_poll():
    # Some second of work: six hours' evenings from every bankroll the bisection tries.
    with ctrl_c_counting_polls(0.2, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran._exact_evening_bankroll(1, 20, 50, "Conservative", wait=2, spins=720,
                                             ruin=0.01)
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)


def test_the_evening_holds_its_cells_within_the_memory_budget():
    Velloran._exact_memory()
    answer = Velloran._exact_evening(1, 1000, 20, 50, "Conservative", wait=2, spins=360)
    assert Velloran._exact_memory()["peak"] >= 8 * answer["cells"]
    try:
        Velloran._exact_memory(8 * answer["cells"] // 2)
        with pytest.raises(ValueError, match="memory"):
            Velloran._exact_evening(1, 1000, 20, 50, "Conservative", wait=2, spins=360)
    finally:
        Velloran._exact_memory(0)


@pytest.mark.parametrize("spins, words", [
    (3600, "this evening would take about 1.2e+13 steps"),  # its cells fit the budget
    (5000, "this evening holds about 1.8e+08 bankrolls x spins left (1387 MiB of memory)"),
])
def test_an_evening_past_its_work_or_the_budget_is_refused_before_taking_its_cells(spins, words):
    Velloran._exact_memory()
    with pytest.raises(ValueError, match=re.escape(words)):
        Velloran._exact_evening(0.1, 100, 20, 50, "Conservative", wait=2, spins=spins)
    # Its sessions walked, not the hundreds of MB of its cells.
    assert Velloran._exact_memory()["peak"] < 10**8


def test_an_evening_too_large_is_refused_in_one_line():
    status, out, err = run(["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--hours", "200"])
    assert status == 2 and len(err.strip().splitlines()) == 1
    assert "choose fewer hours or a larger base unit" in err
