"""End to end: whole live sessions of Velloran on paper tables, checked against the
table's own books and against a plain-Python session played on the same wheel."""

import datetime
import email
import email.policy
import os
import random
import re
import subprocess
import sys
import types

import pytest

import live_model
from checkout import ROOT
from child_python import without_progress
from paper_table import SessionSettings, TableSettings, play_session
from paper_table.show import charts
from paper_table.table.money import to_cents

import Velloran

HOST = ("Tablehand", "Percentages", "Live_Graph", "pyautogui")
SESSIONS = 240
STREET_FUNCTIONS = ("find_street", "count_streets", "bet_on_streets", "bet_amount_per_level")

def reference_module(from_addr):
    """A stand-in for the module whose Velloran_Strategy is the plain-Python session;
    its host names are rebound per session exactly like the real module's."""
    module = types.ModuleType("ReferenceVelloran")
    for name in HOST + ("time",):
        setattr(module, name, None)
    module.rounds = []

    def Velloran_Strategy(*args):
        names = {name: getattr(module, name) for name in HOST + ("time",)}
        streets = {name: getattr(Velloran, name) for name in STREET_FUNCTIONS}
        V = types.SimpleNamespace(datetime=datetime.datetime, **names, **streets)
        live_model.session(V, *args, from_addr=from_addr, rounds=module.rounds)

    module.Velloran_Strategy = Velloran_Strategy
    # The module's street functions and simulator, which the runs' check of the choice
    # and its random streets read too.
    for name in (*STREET_FUNCTIONS, "Velloran_Simulate_Live"):
        setattr(module, name, getattr(Velloran, name))
    return module


def grid(count):
    """Seeded settings across chip methods, modes, waits, base units and street
    limits (a third of them tight enough to end sessions at the table limit);
    every eighth session draws its chart."""
    for i in range(count):
        pick = random.Random(i)
        base_unit = pick.choice([0.1, 0.5, 1, 2.5, 5])
        balance = round(base_unit * pick.choice([60, 100, 250]) + pick.choice([0, 0.5]), 2)
        table = TableSettings(
            method=("old", "doubling")[i % 2],
            street_limit=(base_unit * pick.choice([1, 2, 4, 8]) if i % 3 == 0
                          else 200 * max(base_unit, 1)),
            light_polls=pick.choice([0, 0, 0, 3]),
            close_delay=pick.choice([0, 0, 2]),
            open_delay=pick.choice([0, 0, 1]),
            charts=i % 8 == 0)          # a chart costs more than the session it shows
        session = SessionSettings(
            base_unit=base_unit, balance=balance,
            goal=round(balance * pick.choice([0.05, 0.2, 0.5]), 2),
            max_loss=round(balance * pick.choice([0.1, 0.3, 0.6, 1.0]), 2),
            wait=i % 4, mode=("Conservative", "Normal")[(i // 2) % 2],
            live_stats=i % 5 != 0)
        yield i, session, table


def email_fields(path):
    with open(path, "rb") as file:
        message = email.message_from_binary_file(file, policy=email.policy.default)
    body = dict(line.split(": ", 1) for line in message.get_content().splitlines())
    return message, body


def check_books(result, rounds, settings):
    """What must hold for any session, whoever played it."""
    table = result.table
    spins_saved, balances_saved = table.saved_balances
    record = table.saved_records[0]
    assert len(table.saved_balances) == 2 and len(table.saved_records) == 1
    # The balance the session tracked and saved is the table's own.
    assert to_cents(record[6]) == to_cents(balances_saved[-1]) == table.balance
    # Every staked spin carried round(stake / 8, 2) on each of the eight chosen
    # streets and nothing else; every other spin (the waiting phase) carried nothing.
    staked = [spin for spin in table.spins if spin.staked]
    assert len(staked) == len(rounds) == len(spins_saved) - 1
    for spin, (streets, bet_amount) in zip(staked, rounds):
        assert len(streets) == 8
        assert spin.layout == {s: to_cents(round(bet_amount / 8, 2)) for s in streets}
        assert spin.layout[streets[0]] <= to_cents(settings.street_limit)
    assert all(not spin.layout for spin in table.spins if not spin.staked)
    # The chart and the e-mail tell what was saved.
    assert table.chart_points == (spins_saved, balances_saved)
    if table.settings.charts:
        assert charts.stored_text(result.chart)["Points"] == ";".join(
            f"{s},{b}" for s, b in zip(spins_saved, balances_saved))
    else:
        assert result.chart is None
    message, body = email_fields(result.email)
    assert message["To"] == SessionSettings().to_addr
    assert (body["Outcome"], body["Final balance"], body["Total time"], body["Base unit"]) == \
        (record[7], str(record[6]), record[8], str(record[3]))
    assert record[7] in ("Won", "Lost", "Tied", "Table Limit")
    return record


def test_the_reference_session_keeps_the_books(tmp_path):
    """The checks hold for the plain-Python session, so a failure below is the module's."""
    for i, session, table in grid(12):
        module = reference_module("bot@example.com")
        result = play_session(module, session, table, seed=i, out_dir=str(tmp_path), name=f"r{i}")
        check_books(result, module.rounds, table)


def test_live_sessions_on_paper_tables(tmp_path):
    outcomes = set()
    for i, session, table in grid(SESSIONS):
        played = play_session(Velloran, session, table, seed=i, out_dir=str(tmp_path / "module"),
                              name=f"s{i}")
        from_addr = email_fields(played.email)[0]["From"]
        reference = reference_module(from_addr)
        expected = play_session(reference, session, table, seed=i,
                                out_dir=str(tmp_path / "reference"), name=f"s{i}")
        where = f"session {i}: {session} {table}"
        record = check_books(played, reference.rounds, table)
        outcomes.add(record[7])
        # The same wheel, the same decisions: identical spins, layouts, host calls,
        # saved history, report and printed lines.
        assert played.table.spins == expected.table.spins, where
        assert played.table.calls == expected.table.calls, where
        assert played.table.saved_balances == expected.table.saved_balances, where
        assert [type(x) for x in played.table.saved_balances[1]] == \
            [type(x) for x in expected.table.saved_balances[1]], where
        assert played.table.saved_records == expected.table.saved_records, where
        assert played.table.clicks == expected.table.clicks, where
        for name in ("velloran.log",):
            with open(os.path.join(played.session_dir, name)) as mine, \
                    open(os.path.join(expected.session_dir, name)) as theirs:
                assert mine.read() == theirs.read(), where
        assert email_fields(played.email)[1] == email_fields(expected.email)[1], where
        if session.live_stats:
            graph, reference_graph = played.table.graphs[0], expected.table.graphs[0]
            assert graph.created == reference_graph.created, where
            assert graph.stakes == reference_graph.stakes, where
        else:
            assert not played.table.graphs, where
    assert outcomes >= {"Won", "Lost", "Table Limit"}


def test_play_command_lines_and_summary(tmp_path):
    import io

    from paper_table import cli
    from paper_table.commands import play

    args = cli.parser().parse_args(
        ["play", "--sessions", "10", "--seed", "3", "--base-unit", "0.5", "--balance", "60",
         "--goal", "10", "--max-loss", "30", "--wait", "1", "--mode", "Normal",
         "--method", "doubling", "--no-live-stats", "--out", str(tmp_path)])
    out, err = io.StringIO(), io.StringIO()
    assert play.run(args, reference_module("bot@example.com"), out, err) == 0
    lines = out.getvalue().splitlines()
    sessions = [line for line in lines if line.startswith("session-")]
    assert len(sessions) == 10 and sessions[0].startswith("session-001-seed-3: ")
    summary = next(line for line in lines if line.startswith("summary: "))
    won, lost = (sum(f" {word} " in line for line in sessions) for word in ("Won", "Lost"))
    assert f"10 sessions, {won} won, {lost} lost" in summary
    assert err.getvalue() == ""        # no progress bar off a terminal
    for label in ("last chart: ", "last e-mail: "):
        path = next(line for line in lines if line.startswith(label))[len(label):]
        assert os.path.isfile(path)
    with pytest.raises(SystemExit):
        cli.parser().parse_args(["play", "--balance", "1.005"])   # not whole cents
    with pytest.raises(ValueError, match="cannot be made"):
        args.base_unit = 0.25
        play.run(args, reference_module("bot@example.com"), out, err)


def test_command_line_plays_and_reports(tmp_path):
    run = subprocess.run(
        [sys.executable, "-m", "paper_table", "play", "--sessions", "12", "--seed", "7",
         "--base-unit", "1", "--balance", "100", "--goal", "20", "--max-loss", "50", "--wait",
         "2", "--mode", "Conservative", "--method", "doubling", "--out", str(tmp_path)],
        cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert sum(line.startswith("session-") for line in lines) == 12
    assert any(line.startswith("summary: 12 sessions") for line in lines)
    # In a pipe the run says how far it is on standard error, and nothing else.
    assert without_progress(run.stderr) == ""
    chart = next(line for line in lines if line.startswith("last chart: ")).split(": ", 1)[1]
    mail = next(line for line in lines if line.startswith("last e-mail: ")).split(": ", 1)[1]
    assert os.path.isfile(chart) and os.path.isfile(mail)

    refused = subprocess.run([sys.executable, "-m", "paper_table", "play", "--casino",
                              "Stake_us", "--out", str(tmp_path)], cwd=ROOT,
                             capture_output=True, text=True, timeout=60)
    assert refused.returncode == 2 and "Stake_us" in refused.stderr


def test_command_line_odds():
    run = subprocess.run(
        [sys.executable, "-m", "paper_table", "odds", "--balance", "100", "--goal", "20",
         "--max-loss", "50", "--chips", "0.5,1,25", "--seed", "3"],
        cwd=ROOT, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    rows = {line.split()[0]: line for line in run.stdout.splitlines() if line.strip()}
    # Each eligible chip: the estimate and its 95% interval, 1.96 standard errors wide.
    for chip in ("0.5", "1"):
        estimate, low, high = (float(x) for x in re.match(
            r"\s*[\d.]+\s+([\d.]+)% \(([\d.]+)-([\d.]+)%\)", rows[chip]).groups())
        half = 196 * (estimate / 100 * (1 - estimate / 100) / 10000) ** 0.5
        assert 0 < estimate < 100
        assert low == pytest.approx(estimate - half, abs=0.006)
        assert high == pytest.approx(estimate + half, abs=0.006)
    assert "not considered: above the goal" in rows["25"]
    assert re.search(r"^Velloran_Optimal_Base_Unit picks (0\.5|1) \(", run.stdout, re.M)
