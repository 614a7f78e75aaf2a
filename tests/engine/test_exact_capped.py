"""A session capped in table spins: the engine's capped solve against a forward
propagation written here, spin by spin; no cap keeps today's figures; the cap's
bad values are refused."""

import time as real_time

import pytest

import exact_reference
from ctrl_c import ctrl_c_counting_polls, stopped_at_its_next_poll
import system_reference
import Velloran

W, L = 24 / 37, 13 / 37


def capped_reference(settings, wait, max_spins):
    """Steps the chance of every (state, losses in a row while waiting) one table
    spin at a time; a stake of 0.00 walks Level one spin at a time."""
    base_unit, initial, goal, max_loss, mode = (list(settings) + [None])[:5]
    start, step, initial_balance = exact_reference.session_rules(*settings)
    conservative = mode == "Conservative"
    out = {"goal": 0.0, "loss_limit": 0.0, "table_limit": 0.0, "time_limit": 0.0,
           "expected_spins": 0.0, "expected_table_spins": 0.0, "expected_profit": 0.0,
           "lengths": [0.0] * (max_spins + 1), "finals": {}}

    def end(balance, p, t, kind):
        out[kind] += p
        out["lengths"][t] += p
        out["finals"][balance] = out["finals"].get(balance, 0.0) + p
        out["expected_profit"] += p * (balance - initial_balance)

    def enter(into, state, progress, p, t):
        kind = step(state)
        if kind[0] == "end":
            end(state[0], p, t, kind[1])
        else:
            into[(state, progress)] = into.get((state, progress), 0.0) + p

    now = {}
    enter(now, start, 0, 1.0, 0)
    for t in range(1, max_spins + 1):
        nxt = {}
        for (state, progress), p in now.items():
            out["expected_table_spins"] += p
            if progress < wait:
                nxt[(state, 0)] = nxt.get((state, 0), 0.0) + p * W
                nxt[(state, progress + 1)] = nxt.get((state, progress + 1), 0.0) + p * L
                continue
            kind = step(state)
            balance, high, level = state
            if kind[0] == "frozen":
                if balance >= high and (conservative or balance > initial_balance):
                    won = (balance, high, 1)
                else:
                    won = (balance, high, level - 1 if conservative else level)
                enter(nxt, won, 0, p * W, t)
                enter(nxt, (balance, high, level + 1), wait, p * L, t)
                continue
            out["expected_spins"] += p
            enter(nxt, kind[1], 0, p * W, t)
            enter(nxt, kind[2], wait, p * L, t)
        now = nxt
    for (state, _), p in now.items():
        end(state[0], p, max_spins, "time_limit")
    return out


CASES = [
    # (settings, wait, cap)
    ((1, 40, 12, 30), 0, 15),
    ((0.35, 10.5, 2.675, 5.555), 0, 1),  # stakes not in whole cents
    ((1, 40, 12, 30, "Normal"), 2, 25),
    ((0.07, 10, 2, 5, "Normal", 0.2), 0, 12),  # the table limit
    ((1, 100, 20, 50, "Conservative"), 2, 120),  # the worked example: one hour at 30 s a spin
    ((0.07, 10, 2, 5, "Conservative"), 2, 40),
    ((0.001, 1, 0.05, 0.1, "Conservative"), 0, 30),  # stakes of 0.00: the cap ends the walk
    ((0.001, 1, 0.05, 0.1, "Conservative"), 2, 30),
    ((0.25, 100, 20, 50, "Normal"), 2, 60),  # a win below the high keeps the Level
    ((0.1, 100, 20, 50), 0, 40),
    ((0.001, 1, 0.05, 0.1, "Normal"), 3, 50),
]


@pytest.mark.parametrize("settings, wait, cap", CASES)
def test_matches_a_forward_propagation(settings, wait, cap):
    expected = capped_reference(settings, wait, cap)
    got = Velloran.Velloran_Exact_Odds(*settings, wait=wait, max_spins=cap)
    assert 0 < got["time_limit"] < 1
    assert got["endless"] == 0
    for key in ("goal", "loss_limit", "table_limit", "time_limit", "expected_spins",
                "expected_table_spins", "expected_profit"):
        assert got[key] == pytest.approx(expected[key], rel=1e-11, abs=1e-13), key
    assert got["percentage"] == pytest.approx(100 * expected["goal"], rel=1e-11, abs=1e-11)
    finals = sorted(expected["finals"].items())
    assert [b for b, _ in got["final_balances"]] == [b for b, _ in finals]
    for (_, p), (_, q) in zip(got["final_balances"], finals):
        assert p == pytest.approx(q, abs=1e-13)
    ended, quantiles = 0.0, {}
    for t, p in enumerate(expected["lengths"]):
        ended += p
        for share in (50, 90, 99):
            if share not in quantiles and ended >= share / 100 * (1 - 1e-12):
                quantiles[share] = t
    assert got["length_quantiles"] == quantiles


@pytest.mark.parametrize("settings, wait", [
    ((1, 40, 12, 30), 0),
    ((1, 100, 20, 50, "Conservative"), 2),
    ((0.07, 10, 2, 5, "Normal", 0.2), 0),
])
def test_a_cap_no_session_reaches_keeps_the_uncapped_figures(settings, wait):
    uncapped = Velloran.Velloran_Exact_Odds(*settings, wait=wait)
    assert Velloran.Velloran_Exact_Odds(*settings, wait=wait, max_spins=None) == uncapped
    capped = Velloran.Velloran_Exact_Odds(*settings, wait=wait, max_spins=3000)
    assert capped["time_limit"] < 1e-15
    for key in ("goal", "loss_limit", "table_limit", "expected_spins", "expected_table_spins",
                "expected_profit"):
        assert capped[key] == pytest.approx(uncapped[key], rel=1e-11, abs=1e-14), key
    # The cap's own endings are left with chances of a few 1e-300.
    likely = [(b, p) for b, p in capped["final_balances"] if p > 1e-15]
    assert [b for b, _ in likely] == [b for b, _ in uncapped["final_balances"]]
    for (_, p), (_, q) in zip(likely, uncapped["final_balances"]):
        assert p == pytest.approx(q, rel=1e-11, abs=1e-14)


def test_a_cap_of_nothing_ends_every_session_at_its_start():
    got = Velloran.Velloran_Exact_Odds(1, 40, 12, 30, max_spins=0)
    assert got["time_limit"] == 1 and got["final_balances"] == [(40.0, 1.0)]
    assert got["expected_table_spins"] == 0 and got["length_quantiles"] == {50: 0, 90: 0, 99: 0}


@pytest.mark.parametrize("cap, error, text", [
    (True, TypeError, "not bool"),
    (1.5, TypeError, "not float"),
    ("60", TypeError, "not str"),
    (-1, ValueError, "from 0 to"),
    (10**30, ValueError, "from 0 to"),
    (10**9, ValueError, "shorter cap"),
])
def test_bad_caps_are_refused_clearly(cap, error, text):
    with pytest.raises(error, match=text):
        Velloran.Velloran_Exact_Odds(1, 40, 12, 30, "Conservative", max_spins=cap)


def test_a_cap_too_costly_is_refused_before_the_work_in_one_line():
    # The simulator's doubling stakes reach some 1.7 million pairs within a hundred
    # spins: an hour is solved, a thousand spins are refused from the work counted
    # first, with no chance stepped (the budget's peak stays that of one group).
    hour = Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500, max_spins=120)
    assert hour["states"] > 10**6 and 0 < hour["time_limit"] < 1
    Velloran._exact_memory()
    with pytest.raises(ValueError, match="shorter cap") as caught:
        Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500, max_spins=1000)
    assert "\n" not in str(caught.value) and "counted before solving" in str(caught.value)
    assert Velloran._exact_memory()["peak"] < 32 << 20


@pytest.mark.parametrize("after", [0.05, 0.3])   # counting the work, then stepping
def test_ctrl_c_stops_a_capped_solve_at_its_next_poll(after):
    with ctrl_c_counting_polls(after, Velloran._exact_polls) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Exact_Odds(0.02, 1000, 100, 500, "Normal", wait=2, max_spins=360)
        caught = real_time.monotonic()
    stopped_at_its_next_poll(press, Velloran._exact_polls(), caught)


def system_capped_reference(system, bet, settings, max_spins):
    """A classic system's session stepped spin by spin, ended by the cap."""
    start, step = system_reference.session_rules(system, bet, *settings)
    win = bet / 37
    out = {"goal": 0.0, "loss_limit": 0.0, "table_limit": 0.0, "time_limit": 0.0,
           "expected_profit": 0.0, "largest_stake": 0.0}

    def enter(into, state, p):
        kind = step(state)
        if kind[0] == "end":
            out[kind[1]] += p
            out["expected_profit"] += p * (state[0] - start[0])
        else:
            into[state] = into.get(state, 0.0) + p

    now = {}
    enter(now, start, 1.0)
    for _ in range(max_spins):
        nxt = {}
        for state, p in now.items():
            _, won, lost, stake = step(state)
            out["largest_stake"] = max(out["largest_stake"], stake)
            enter(nxt, won, p * win)
            enter(nxt, lost, p * (1 - win))
        now = nxt
    for state, p in now.items():
        out["time_limit"] += p
        out["expected_profit"] += p * (state[0] - start[0])
    return out


@pytest.mark.parametrize("system, bet, settings, cap", [
    ("martingale", 18, (1, 100, 20, 60), 5),
    ("dalembert", 24, (0.5, 50, 10, 30), 40),
    ("paroli", 1, (0.1, 40, 30, 20), 25),
])
def test_classic_systems_match_a_forward_propagation(system, bet, settings, cap):
    expected = system_capped_reference(system, bet, settings, cap)
    got = Velloran.Velloran_Exact_System_Odds(system, bet, *settings, max_spins=cap)
    assert 0 < got["time_limit"] < 1
    for key in ("goal", "loss_limit", "table_limit", "time_limit", "expected_profit",
                "largest_stake"):
        assert got[key] == pytest.approx(expected[key], rel=1e-11, abs=1e-13), key


def test_velloran_among_the_systems_is_its_capped_session():
    args = (1, 100, 20, 50, "Conservative")
    alone = Velloran.Velloran_Exact_Odds(*args, wait=2, max_spins=120)
    among = Velloran.Velloran_Exact_System_Odds("velloran", 24, *args, wait=2, max_spins=120)
    assert {key: among[key] for key in alone} == alone


def test_commands_cap_sessions_in_minutes_and_agree():
    import json

    from command_line import run

    setting = ["--balance", "100", "--goal", "20", "--max-loss", "50", "--wait", "2",
               "--seconds-per-spin", "30", "--max-minutes", "60.5"]
    exact = Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Conservative", wait=2, max_spins=121)
    status, out, err = run(["odds", "--json", "--chips", "1", *setting])
    assert status == 0, err
    document = json.loads(out)
    assert document["settings"]["max_spins"] == 121
    cell, = document["chips"]
    assert cell["chance"] == pytest.approx(exact["goal"], rel=1e-12)
    assert cell["p_time_limit"] == exact["time_limit"]
    assert cell["length_minutes"]["50%"] == exact["length_quantiles"][50] / 2
    status, out, err = run(["compare", "--json", "--systems", "velloran", *setting])
    assert status == 0, err
    compared = json.loads(out)
    assert compared["settings"]["max_spins"] == 121
    row, = compared["systems"]
    assert row["chance"] == pytest.approx(exact["goal"], rel=1e-12)
    assert row["p_time_limit"] == exact["time_limit"]
    assert row["largest_stake"] == cell["largest_stake"]
    status, out, err = run(["odds", *setting])
    assert status == 0 and "60.5 minutes (121 table spins)" in out
    status, _, err = run(["advise", "--max-minutes", "-3"])
    assert status == 2 and "--max-minutes" in err


def test_played_capped_sessions_agree_with_the_exact_figures(tmp_path):
    import math
    import statistics

    from paper_table import SessionSettings, TableSettings, play_session

    cap, sessions = 40, 300
    settings = SessionSettings(base_unit=1, balance=100, goal=20, max_loss=50, wait=2,
                               mode="Conservative")
    table = TableSettings(session_spins=cap, charts=False)
    played = [play_session(Velloran, settings, table, seed=seed) for seed in range(sessions)]
    exact = Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Conservative", wait=2, max_spins=cap)
    assert max(result.spins for result in played) <= cap
    for outcome, key in (("Time", "time_limit"), ("Won", "goal")):
        share = sum(result.outcome == outcome for result in played) / sessions
        error = math.sqrt(exact[key] * (1 - exact[key]) / sessions)
        assert abs(share - exact[key]) <= 4 * error, outcome
    for figure, key in ((lambda r: r.spins, "expected_table_spins"),
                        (lambda r: r.balance - 100, "expected_profit")):
        values = [figure(result) for result in played]
        error = statistics.stdev(values) / math.sqrt(sessions)
        assert abs(statistics.mean(values) - exact[key]) <= 4 * error, key
    # A session stopped by the time ends with its record and e-mail, as any other.
    timed = next(seed for seed, result in enumerate(played) if result.outcome == "Time")
    result = play_session(Velloran, settings, table, seed=timed, out_dir=str(tmp_path))
    assert result.outcome == "Time" and result.spins == cap
    assert result.table.saved_records[-1][7] == "Time"
    with open(result.email, encoding="utf-8") as mail:
        assert "Outcome: Time" in mail.read()
    assert result.balance == result.table_balance


@pytest.mark.parametrize("settings, wait", [
    ((1, 100, 20, 50, "Conservative"), 2),
    ((1, 40, 12, 30), 0),
])
def test_the_length_of_a_session_matches_the_forward_propagation(settings, wait):
    got = Velloran.Velloran_Exact_Session_Length(*settings, wait=wait)
    cap = len(got["running"]) - 1
    expected = capped_reference(settings, wait, cap)
    ended = 0.0
    for t, p in enumerate(expected["lengths"][:cap]):   # the cap's own endings left out
        ended += p
        assert got["running"][t] == pytest.approx(1 - ended, abs=1e-12), t
    assert 1 - got["running"][cap - 1] < 0.99 <= 1 - got["running"][cap] + 1e-12
    capped = Velloran.Velloran_Exact_Odds(*settings, wait=wait, max_spins=cap)
    assert got["quantiles"] == capped["length_quantiles"]
    # Capped, the session is still running after t spins only before the cap.
    under = Velloran.Velloran_Exact_Session_Length(*settings, wait=wait, max_spins=10)
    assert len(under["running"]) == 11 and under["running"][10] == pytest.approx(0, abs=1e-15)
    assert under["running"][:10] == pytest.approx(got["running"][:10], abs=1e-15)


def test_sessions_that_can_be_endless_have_no_length_but_under_a_cap():
    with pytest.raises(ValueError, match="give a cap"):
        Velloran.Velloran_Exact_Session_Length(0.001, 1, 0.05, 0.1, "Conservative")
    capped = Velloran.Velloran_Exact_Session_Length(0.001, 1, 0.05, 0.1, "Conservative",
                                                    max_spins=50)
    assert capped["quantiles"][99] <= 50


def test_table_refuses_a_time_limit_it_would_ignore():
    from command_line import run

    status, _, err = run(["table", "--bias", "17:1.5", "--max-minutes", "60"])
    assert status != 0 and "without a time limit" in err


def test_explore_solves_its_grid_and_systems_under_the_cap(tmp_path):
    import json

    import re

    from command_line import run

    page = tmp_path / "explorer.html"
    status, out, err = run(["explore", "--json", "--balance", "20", "--chips", "1", "--wait",
                            "0", "--max-minutes", "10", "--out", str(page)])
    assert status == 0, err
    document = json.loads(out)
    # One pace (the cap in spins follows it), no bankroll panel (series are uncapped).
    assert (document["settings"]["seconds_per_spin"], document["settings"]["max_minutes"],
            document["settings"]["max_spins"]) == ([30], 10, 20)
    assert document["bankroll_panel"] is False
    assert "10 minutes (20 table spins)" in document["answer"]
    data = json.loads(re.search(r'<script type="application/json" id="explorer-data">'
                                r'(.*?)</script>', page.read_text(encoding="utf-8"),
                                re.S).group(1))
    assert (data["paces"], data["max_spins"]) == ([30], 20)
    cell = next(c for c in data["cells"] if c.get("chance") and c["mode"] == "Conservative")
    exact = Velloran.Velloran_Exact_Odds(1, 20, cell["goal"], cell["max_loss"], "Conservative",
                                         data["street_limit"], max_spins=20)
    assert cell["chance"] == pytest.approx(exact["percentage"], rel=1e-12)
    assert cell["p_time_limit"] == exact["time_limit"]


def test_compare_shows_the_length_spread_uncapped_where_it_can_be_had():
    from command_line import run

    status, out, err = run(["compare", "--balance", "100", "--goal", "20", "--max-loss", "50",
                            "--wait", "2", "--systems", "velloran,flat", "--bets", "24"])
    assert status == 0, err
    quantiles = Velloran.Velloran_Exact_Session_Length(1, 100, 20, 50, "Conservative",
                                                       wait=2)["quantiles"]
    lines = {line.split("  ")[0].strip(): line for line in out.splitlines()}
    spread = "/".join(f"{quantiles[share] / 2:.1f}" for share in (50, 90, 99))
    assert "minutes 50/90/99%" in out and "time up" not in out
    velloran_line = next(line for name, line in lines.items() if name.startswith("Velloran"))
    flat_line = next(line for name, line in lines.items() if name.startswith("flat"))
    assert velloran_line.endswith(spread) and flat_line.endswith("-/-/-")


@pytest.mark.parametrize("max_minutes", [None, 30])
def test_the_odds_chart_draws_the_chance_a_session_is_still_running(max_minutes):
    from paper_table.commands import odds
    from paper_table.table.setting import Setting

    setting = Setting.of(balance=100, goal=20, max_loss=50, base_unit=1,
                         mode="Conservative", street_limit=1000, waits=(2,),
                         seconds_per_spin=20, max_minutes=max_minutes)
    label, minutes, chances = odds._running(setting, Velloran, 1)
    length = Velloran.Velloran_Exact_Session_Length(
        1, 100, 20, 50, "Conservative", 1000, wait=2,
        max_spins=None if max_minutes is None else 90)
    assert chances == [100 * share for share in length["running"]]
    assert minutes[:3] == [0, 1 / 3, 2 / 3] and chances[0] == 100
    assert ("ended at 30 min" in label) == (max_minutes is not None)


def test_the_odds_chart_names_a_session_that_can_be_endless():
    from paper_table.commands import odds
    from paper_table.table.setting import Setting

    # Stakes that round to 0.00 after a loss: a session that can walk for ever.
    setting = Setting.of(balance=1, goal=0.05, max_loss=0.1, chips=(0.01,),
                         mode="Conservative", waits=(2,))
    label, words = odds._running(setting, Velloran, 0.001)
    assert words.startswith("not drawn: ")


def test_the_odds_chart_draws_the_played_rules_under_the_cap(monkeypatch, tmp_path):
    from paper_table.commands import odds
    from paper_table.show import charts
    from paper_table.table.setting import Setting

    drawn = {}
    monkeypatch.setattr(charts, "odds_figure", lambda goals, lines, *a, **k: drawn.update(
        goals=goals, lines=lines))
    monkeypatch.setattr(charts, "save", lambda figure, path: path)
    setting = Setting.of(balance=100, goal=20, max_loss=50, base_unit=1, mode="Conservative",
                         street_limit=1000, waits=(2,), max_minutes=60)
    odds._odds_chart(setting, str(tmp_path / "odds.png"), Velloran, 1)
    (label, (chances, _)), _ = drawn["lines"].items()
    exact = Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Conservative", 1000, wait=2,
                                         max_spins=120)
    assert "ended at 60 min" in label
    assert chances[drawn["goals"].index(20)] == exact["percentage"]
