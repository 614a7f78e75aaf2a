"""Every command reads its settings once, with the same checks and the same words, and
answers in the same figures: a table of settings run through every command."""

import csv
import io
import json
import os
import re

import types

import pytest

import Velloran
from command_line import run
from paper_table.analysis import advisor
from paper_table.table import host
from paper_table.table import table as paper_table
from paper_table.table.setting import Setting

# A setting as each command spells it: amounts, a chip or base unit, the rest as given.
COMMANDS = ("play", "replay", "odds", "bankroll", "advise", "explore", "compare", "table")
# The commands of one session's setting (a goal, a max loss and a chip or base unit).
SESSION_COMMANDS = ("play", "replay", "odds", "bankroll", "compare", "table")


def argv(command, tmp_path, balance="100", goal="20", max_loss="50", unit="1", extra=()):
    """The command line of `command` for one setting; grid commands take the balance,
    the chips and the table's options only."""
    extra = list(extra)
    if command in ("play", "replay"):
        line = [command, "--balance", balance, "--goal", goal, "--max-loss", max_loss,
                "--base-unit", unit, "--out", str(tmp_path / "out"), "--sessions", "1"]
        if command == "replay":
            line += ["--spins", str(tmp_path / "spins.txt")]
        return line + extra
    if command == "odds":
        return ["odds", "--balance", balance, "--goal", goal, "--max-loss", max_loss,
                "--chips", unit, *extra]
    if command == "bankroll":
        return ["bankroll", "--bankroll", balance, "--goal", goal, "--max-loss", max_loss,
                "--base-unit", unit, "--sessions", "2", *extra]
    if command in ("compare", "table"):
        return [command, "--balance", balance, "--goal", goal, "--max-loss", max_loss,
                "--base-unit", unit, *extra] + (
            ["--spins", str(tmp_path / "spins.txt")] if command == "table" else [])
    return [command, "--balance", balance, "--chips", unit, *extra] + (
        ["--out", str(tmp_path / "page.html")] if command == "explore" else [])


@pytest.fixture
def spins(tmp_path):
    # Blanks separate results as well as commas.
    (tmp_path / "spins.txt").write_text("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n")
    return tmp_path


def refused(line):
    status, out, err = run(line)
    assert (status, out) == (2, ""), err
    assert err.count("\n") == 1 and "error: " in err, err
    return err


# -- refusals: one text wherever the mistake is made ------------------------------------
@pytest.mark.parametrize("setting, commands, message", [
    ({"extra": ["--wait", "11"]}, COMMANDS,
     r"--wait 11: a losing streak of 11 spins takes about 153,048 spins .* wait 10 or less"),
    # The longest wait within the limit is found at once, however long the one asked.
    ({"extra": ["--wait", "1000000000000"]}, COMMANDS,
     r"--wait 1000000000000: a losing streak of 1000000000000 spins takes forever to come, "
     r".* wait 10 or less"),
    ({"extra": ["--wait", "99999999999999999999999"]}, ("odds", "compare"),
     r"--wait 99999999999999999999999: a losing streak of 99999999999999999999999 spins "
     r"takes forever to come, .* wait 10 or less"),
    ({"goal": "0"}, SESSION_COMMANDS, "the goal must be above 0: a session with goal 0"),
    ({"goal": "-5"}, SESSION_COMMANDS, "the goal must be above 0, not -5"),
    ({"extra": ["--chips", "-1,1"]}, COMMANDS,
     r"chips: '-1,1' holds a chip of 0 or less \(-1\)"),
    # A first stake the street limit refuses: no session could ever stake.
    ({"unit": "2.5", "extra": ["--street-limit", "1"]}, SESSION_COMMANDS,
     "the first stake puts 2.5 on each street, more than the table's street limit 1"),
    ({"unit": "7"}, SESSION_COMMANDS,
     r"the first stake, 8 streets of the (base unit|chip) 7 \(56.00\), is more than the max "
     "loss 50"),
    # --chips is the table's chips in every command: the base unit is made from them.
    ({"unit": "0.25"}, ("play", "replay", "bankroll", "compare", "table"),
     r"the base unit 0.25 cannot be made from the table's chips"),
    ({"extra": ["--base-unit", "0.25"]}, ("odds",),
     r"the base unit 0.25 cannot be made from the table's chips \[1\]"),
    ({"max_loss": "-5"}, SESSION_COMMANDS, "the max loss must be 0 or more, not -5"),
    ({"balance": "0"}, ("play", "replay", "odds", "advise", "explore", "compare", "table"),
     "the balance must be above 0"),
])
def test_every_command_refuses_a_setting_alike_before_anything_runs(spins, setting, commands,
                                                                    message):
    for command in commands:
        err = refused(argv(command, spins, **setting))
        assert re.search(message, err), (command, err)
    assert not (spins / "out").exists() and not (spins / "page.html").exists()


# -- a first stake past the street limit: refused or "cannot stake", never a row --------
def test_a_chip_past_the_street_limit_cannot_stake_and_is_never_on_the_frontier():
    setting = Setting.of(balance=100, chips=(1, 5), street_limit=2, mode="Normal")
    cells = advisor.grid(Velloran, setting, max_losses=[5000])
    past = [cell for cell in cells if cell.chip == 5]
    assert past and all(cell.refusal == "the first stake puts 5 on each street, more than "
                                        "the table's street limit 2" for cell in past)
    # Solved as 0% it would open the explorer's frontier at (0%, 0).
    assert {cell.chip for cell in advisor.envelope(cells)} == {1}
    status, out, err = run(["advise", "--balance", "100", "--chips", "1,5", "--street-limit",
                            "2", "--mode", "Normal"])
    assert status == 0, err
    assert "200 settings cannot stake their first spin" in out


@pytest.mark.parametrize("objective", ["chance", "loss-per-hour", "loss-per-session"])
def test_compare_never_ranks_a_system_that_cannot_stake(objective):
    # At base unit 1 and street limit 5 every even-money system puts its first stake,
    # 8.00, on one position: past the limit, it never stakes.
    status, out, err = run(["compare", "--base-unit", "1", "--street-limit", "5",
                            "--optimise", objective, "--json"])
    assert status == 0, err
    rows = json.loads(out)["systems"]
    even = [row for row in rows if row["bet"] == 18]
    assert len(even) == 5 and all(
        row["cannot_stake"] and row["refusal"] == "the first stake puts 8.00 on its one "
        "position, more than the table's street limit 5" and "chance" not in row
        for row in even)
    assert rows[-5:] == even and all("chance" in row for row in rows[:-5])
    status, out, err = run(["compare", "--base-unit", "1", "--street-limit", "5"])
    assert out.count("cannot stake: the first stake puts 8.00 on its one position") == 5


def test_odds_solves_the_base_unit_beside_the_chips():
    status, out, err = run(["odds", "--balance", "100", "--goal", "20", "--max-loss", "50",
                            "--chips", "0.5,1", "--base-unit", "1.5", "--json"])
    assert status == 0, err
    answer = json.loads(out)
    assert [row["chip"] for row in answer["chips"]] == [0.5, 1, 1.5]
    odds = Velloran.Velloran_Exact_Odds(1.5, 100, 20, 50, "Conservative", 1000)
    assert answer["chips"][2]["chance"] == odds["percentage"] / 100
    assert answer["settings"]["base_unit"] == 1.5


@pytest.mark.parametrize("option, value", [("--casino", "Paper\nBcc: x@example.com"),
                                           ("--to", "me@example.com\nBcc: x@example.com"),
                                           ("--casino", "Paper\x00")])
def test_a_text_of_a_record_or_header_is_refused_before_a_session_is_played(tmp_path, option,
                                                                            value):
    err = refused(["play", option, value, "--out", str(tmp_path / "out")])
    assert f"{option} " in err and "control character" in err
    assert not (tmp_path / "out").exists()


def test_a_wait_the_biased_wheel_cannot_meet_is_refused_up_front(tmp_path):
    # Number 7 comes up almost always: its street is always staked, so the losing streak
    # that --wait 2 waits for never comes (once 100,000 spins and 6.5 minutes).
    err = refused(["play", "--bias", "7:1e308", "--wait", "2", "--out", str(tmp_path)])
    assert re.search(r"--wait 2: .* takes forever to come on this biased wheel, .* wait 0 or "
                     "less", err)
    # A mild bias shortens the wait a fair wheel allows (10): the streets of 17 and 32
    # miss 13 of 45 weights, so a streak of 9 takes about 100,800 spins.
    err = refused(["play", "--bias", "17:5,32:5", "--wait", "9", "--out", str(tmp_path)])
    assert "on this biased wheel" in err and "wait 8 or less" in err
    assert os.listdir(tmp_path) == []


def test_a_setting_is_whole_cents_checked_when_it_is_made():
    setting = Setting.of(balance=100, goal=20, max_loss=50, base_unit=0.1, chips=(0.1, 1))
    assert (setting.balance, setting.base_unit, setting.chips) == (10000, 10, (10, 100))
    assert setting.amount("base_unit") == 0.1 and setting.amount("goal") == 20
    with pytest.raises(ValueError, match="not a whole number of cents"):
        Setting.of(balance=100.001)
    with pytest.raises(TypeError, match="whole cents"):
        Setting(balance=100.0)


def test_the_advisor_hands_the_module_each_amount_as_the_host_writes_it():
    # Cents become the module's numbers once, at the call: 30 cents reach it as 0.3, not
    # as a float worked out on the way (0.1 + 0.2 is 0.30000000000000004).
    calls = []

    def odds(*args, **kwargs):
        calls.append(args)
        return Velloran.Velloran_Exact_Odds(*args, **kwargs)

    stand_in = types.SimpleNamespace(Velloran_Exact_Odds=odds)
    cell = advisor.solve_cell(stand_in, 1030, 210, 770, 30, "Normal", street_limit=330)
    assert calls[0] == (0.3, 10.3, 2.1, 7.7, "Normal", 3.3)
    assert (cell.chip, cell.balance, cell.street_limit) == (0.3, 10.3, 3.3)
    # The host's numbers where cents are due would be read a hundred times too small.
    with pytest.raises(TypeError, match="whole cents"):
        advisor.solve_cell(stand_in, 10.3, 210, 770, 30, "Normal")


def test_odds_asks_a_host_of_its_settings_and_builds_no_paper_table(monkeypatch):
    setting = Setting.of(10.3, 2.1, 7.7, chips=(0.1, 0.3, 0.7, 2.5))
    modules = host.chip_search_modules(setting, seed=7)
    assert modules["Tablehand"].get_base_units("Paper", "t", "USD") == [0.1, 0.3, 0.7, 2.5]
    # The sampled estimates draw what a paper table with that seed draws.
    table = paper_table.PaperTable(seed=7)
    assert ([modules["Percentages"].spin_wheel() for _ in range(200)]
            == [table.spin_wheel() for _ in range(200)])

    def no_table(*args, **kwargs):
        raise AssertionError("odds built a paper table")

    monkeypatch.setattr(paper_table.PaperTable, "__init__", no_table)
    status, out, err = run(["odds", "--balance", "10.3", "--goal", "2.1", "--max-loss", "7.7",
                            "--chips", "0.1,0.3,0.7,2.5", "--json"])
    assert status == 0, err
    picks = json.loads(out)["simulator_model"]["picks"]
    # The exact search asked for the chips: the first of the highest chance among those
    # at most the goal (2.5 is above it).
    chances = {chip: Velloran.Velloran_Exact_Odds(chip, 10.3, 2.1, 7.7)["percentage"]
               for chip in (0.1, 0.3, 0.7)}
    best = max(chances.values())
    assert picks["Velloran_Exact_Optimal_Base_Unit"] == {
        "chip": next(chip for chip, chance in chances.items() if chance == best),
        "chance": best / 100}
    assert picks["Velloran_Optimal_Base_Unit"]["chip"] in chances


# -- one answer, in the same figures -------------------------------------------------
def test_odds_and_bankroll_answer_in_the_module_s_figures_as_json():
    status, out, err = run(["odds", "--chips", "0.5,1,2.5", "--mode", "Normal", "--wait",
                            "1", "--seconds-per-spin", "20", "--json"])
    assert status == 0, err
    odds = json.loads(out)
    for row in odds["chips"]:
        exact = Velloran.Velloran_Exact_Odds(row["chip"], 100, 20, 50, "Normal", 1000, wait=1)
        assert row["chance"] == exact["percentage"] / 100
        assert row["expected_profit"] == exact["expected_profit"]
        assert row["expected_minutes"] == pytest.approx(exact["expected_table_spins"] * 20 / 60)
    best = max(odds["chips"], key=lambda row: row["chance"])
    assert odds["recommended"] == best["chip"] and odds["settings"]["optimise"] == "chance"
    assert odds["answer"].startswith(f"The exact search picks chip {best['chip']}:")

    status, out, err = run(["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--mode", "Normal", "--wait", "1",
                            "--sessions", "1", "--seconds-per-spin", "20", "--json"])
    assert status == 0, err
    series = json.loads(out)
    one = next(row for row in odds["chips"] if row["chip"] == 1)
    # One session of the series is the session odds priced.
    assert series["expected_final_bankroll"] - 100 == pytest.approx(one["expected_profit"])
    assert series["expected_hours"] * 60 == pytest.approx(one["expected_minutes"])


def test_play_s_summary_prices_its_sessions_as_odds_does(tmp_path):
    common = ["--mode", "Normal", "--wait", "1", "--street-limit", "8", "--json"]
    status, out, err = run(["odds", "--chips", "1", *common])
    assert status == 0, err
    (one,) = json.loads(out)["chips"]
    status, out, err = run(["play", "--sessions", "1", "--no-charts", "--base-unit", "1",
                            "--out", str(tmp_path), *common])
    assert status == 0, err
    exact = json.loads(out)["exact"]
    assert (exact["chance"], exact["expected_profit"]) == (one["chance"],
                                                           one["expected_profit"])


@pytest.mark.parametrize("objective", ["loss-per-hour", "loss-per-session"])
def test_odds_recommends_for_the_objective_and_names_the_runner_up(objective):
    status, out, err = run(["odds", "--chips", "0.5,1,2.5", "--optimise", objective])
    assert status == 0, err
    answer = out.splitlines()[-1]
    rows = {float(line.split()[0]): line.split() for line in out.split("\n\n")[0].splitlines()
            if re.match(r" *[\d.]+ +[\d.]+%", line)}
    column = 3 if objective == "loss-per-hour" else 2    # profit per hour or per session
    best, runner_up = sorted(rows, key=lambda chip: -float(rows[chip][column]))[:2]
    assert answer.startswith(f"The exact search picks chip {best:g}:")
    assert ("per hour" if objective == "loss-per-hour" else "per session") in answer
    assert f"the runner-up, chip {runner_up:g}," in answer
    assert "Please wait" not in out


# -- charts in the format their suffix names ---------------------------------------------
@pytest.mark.parametrize("name, head", [("odds.png", b"\x89PNG"), ("odds.svg", b"<svg"),
                                        ("odds.PDF", b"%PDF-")])
def test_a_chart_is_written_in_the_format_its_suffix_names(tmp_path, name, head):
    status, out, err = run(["odds", "--chips", "1,2.5", "--chart", str(tmp_path / name)])
    assert status == 0, err
    assert head in (tmp_path / name).read_bytes()[:1024]


@pytest.mark.parametrize("command", [["odds"], ["advise", "--balance", "100"],
                                     ["bankroll", "--bankroll", "100", "--goal", "20",
                                      "--max-loss", "50", "--base-unit", "1", "--sessions",
                                      "2"]])
def test_a_chart_of_another_format_is_refused(tmp_path, command):
    err = refused([*command, "--chart", str(tmp_path / "chart.jpg")])
    assert "a chart is written as PNG, SVG or PDF" in err
    assert os.listdir(tmp_path) == []


# -- options that do what their names say ------------------------------------------------
def test_real_time_waits_each_spin_at_the_table_s_pace(monkeypatch, tmp_path):
    from paper_table.table import session
    from paper_table.table.clock import RealClock, VirtualClock
    from paper_table.table.table import TableSettings

    wall = VirtualClock()          # stands in for the time module: no test sleeps for real
    monkeypatch.setattr(session, "RealClock", lambda: RealClock(wall))
    started = wall.time()
    result = session.play_session(Velloran, session.SessionSettings(live_stats=False),
                                  TableSettings(spin_seconds=45, charts=False), seed=3,
                                  real_clock=True)
    # Every spin was waited for on the wall clock, and the session's clock is that clock.
    assert result.spins > 0 and wall.time() - started >= 45 * result.spins
    assert result.seconds == wall.time() - started


def test_the_live_statistics_window_leaves_its_record_only_when_it_is_on(tmp_path):
    for flag, expected in (([], True), (["--no-live-stats"], False)):
        out_dir = tmp_path / str(expected)
        status, out, err = run(["play", "--sessions", "1", "--no-charts", *flag, "--out",
                                str(out_dir)])
        assert status == 0, err
        (session,) = [p for p in out_dir.glob("*/session-*") if p.is_dir()]
        assert (session / "live_stats.csv").exists() is expected
        if expected:
            rows = (session / "live_stats.csv").read_text().splitlines()
            assert rows[0] == "point,table_spin,balance,stake" and len(rows) > 2


def test_progress_in_a_pipe_is_a_line_every_few_seconds(monkeypatch, tmp_path):
    from paper_table.commands import progress

    now = iter([0.0, 1.0, 2.5, 3.0, 7.4, 7.6, 20.0])       # the monotonic clock, per call
    monkeypatch.setattr(progress.time, "monotonic", lambda: next(now))
    with open(tmp_path / "log", "w") as log:
        bar = progress.progress(6, log, "solving", "setting")
        for _ in range(6):
            bar.update()
    # Nothing for the first 2 seconds, then a line at most every 5 seconds.
    assert (tmp_path / "log").read_text().splitlines() == [
        "solving: 2 of 6 settings (33%), 2 s", "solving: 5 of 6 settings (83%), 8 s",
        "solving: 6 of 6 settings (100%), 20 s"]
    # A stream in memory (a program reading the answer) gets none.
    monkeypatch.setattr(progress.time, "monotonic", lambda: 100.0)
    quiet = io.StringIO()
    progress.progress(2, quiet, "solving", "setting").update(2)
    assert quiet.getvalue() == ""


# -- answers first, in words -----------------------------------------------------------
def test_a_run_opens_with_its_verdict_and_its_report_keeps_the_settings_last(tmp_path):
    status, out, err = run(["play", "--sessions", "3", "--bias", "7:3,17:3", "--no-charts",
                            "--no-live-stats", "--out", str(tmp_path)])
    assert status == 0, err
    verdict = next(line for line in out.splitlines() if line.startswith("In short: "))
    assert re.match(r"In short: won \d of 3 sessions against a chance of \d+\.\d% \(assumes a "
                    r"fair wheel\), (won|lost) \d+\.\d\d USD in all, \d+\.\d hours at the "
                    "table; .*choice beats chance.*; .*random streets", verdict)
    assert re.search(r"^random streets: verdict: (these sessions|a hint)", out, re.M)
    (folder,) = [p for p in tmp_path.iterdir() if p.is_dir()]
    page = (folder / "report.html").read_text(encoding="utf-8")
    assert page.index('id="verdict"') < page.index('id="summary-chart"') < page.index(
        'id="settings"')
    assert "7 x3, 17 x3" in page and "exact distribution (assumes a fair wheel)" in page
    assert "random streets: mean profit of each repetition" in page
    status, out, err = run(["play", "--sessions", "2", "--no-charts", "--out", str(tmp_path),
                            "--json"])
    assert status == 0, err
    summary = json.loads(out)
    assert summary["answer"].startswith("In short: won ") and len(summary["sessions"]) == 2
    assert summary["won"] + summary["lost"] <= 2 and summary["exact"]["chance"] > 0
    assert "session-001-seed-1" in err           # the sessions' lines, beside the document


def test_advise_holds_a_goal_and_answers_the_best_other_setting_with_its_grid(tmp_path):
    grid = tmp_path / "grid.csv"
    status, out, err = run(["advise", "--balance", "100", "--chips", "0.5,1", "--goal", "20",
                            "--mode", "Normal", "--csv", str(grid), "--json"])
    assert status == 0, err
    answer = json.loads(out)["answer"]
    with grid.open(encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    # The whole grid of the held goal: every max loss x chip, one setting a row.
    assert {row["goal"] for row in rows} == {"20.00"} and len(rows) == 10 * 2
    best = max((row for row in rows if row["chance"]), key=lambda row: float(row["chance"]))
    assert answer.startswith(f"With the goal 20 held, the best other setting for the highest "
                             f"chance of reaching the goal: chip {float(best['chip']):g}, max "
                             f"loss {float(best['max_loss']):g}, Normal, wait 0")
    assert (f": it reaches the goal in {100 * float(best['chance']):.3f}% of sessions"
            in answer)
    # The grid file is the command's own: run again, it is replaced; a player's is not.
    assert run(["advise", "--balance", "100", "--chips", "1", "--csv", str(grid)])[0] == 0
    (tmp_path / "mine.csv").write_text("my,own\n")
    assert "exists and is not a grid" in refused(["advise", "--balance", "100", "--csv",
                                                  str(tmp_path / "mine.csv")])


def test_a_run_whose_check_of_the_choice_fails_is_still_summarised(monkeypatch, tmp_path):
    from paper_table.show import choice_report

    def failing(velloran, record):
        raise ValueError("the recording needs at least 14 results")

    monkeypatch.setattr(choice_report, "of_play", failing)
    status, out, err = run(["play", "--sessions", "1", "--no-charts", "--out", str(tmp_path)])
    assert status == 0, err
    assert "the choice of streets was not checked: the recording needs at least 14" in out
    (folder,) = [p for p in tmp_path.iterdir() if p.is_dir()]
    assert json.loads((folder / "run.json").read_text())["status"] == "finished"
    assert (folder / "summary.csv").exists() and (folder / "report.html").exists()
