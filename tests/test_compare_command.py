"""velloran compare as a player uses it: every system's exact figures, best first by the
objective, the sentence on Velloran against flat betting, the JSON and the chart, and
refusals that are one line with exit 2."""

import json
import re

import matplotlib.image
import pytest

import Velloran
from command_line import run
from paper_table.analysis import advisor, systems

ROW = re.compile(r"^(?P<label>.+?)\s+(?P<chance>-?\d+\.\d{3})%\s+(?P<profit>-?\d+\.\d\d)\s+"
                 r"(?P<hourly>-?\d+\.\d\d)\s+(?P<minutes>\d+\.\d)\s+(?P<loss>-?\d+\.\d\d)\s+"
                 r"(?P<stake>\d+\.\d\d)(?:\s+(?P<spread>[-\d./]+))?$", re.M)


def rows_of(out):
    return [match.groupdict() for match in ROW.finditer(out)]


def test_the_default_compares_every_system_on_24_numbers_and_even_money_with_velloran():
    status, out, err = run(["compare"])
    assert status == 0, err
    rows = rows_of(out)
    labels = [row["label"] for row in rows]
    assert len(labels) == 11 and "Velloran on 24 numbers" in labels
    for system in ("flat", "Martingale", "D'Alembert", "Fibonacci", "Paroli"):
        assert {f"{system} on 24 numbers", f"{system} on even money"} <= set(labels)
    chances = [float(row["chance"]) for row in rows]
    assert chances == sorted(chances, reverse=True)
    # Each row as the engine answers it under the rules play plays.
    by_label = {row["label"]: row for row in rows}
    figures = Velloran.Velloran_Exact_System_Odds("martingale", 18, 1, 100, 20, 50,
                                                  "Conservative", 1000)
    martingale = by_label["Martingale on even money"]
    assert martingale["chance"] == f"{figures['percentage']:.3f}"
    assert martingale["profit"] == f"{figures['expected_profit']:.2f}"
    assert martingale["minutes"] == f"{figures['expected_spins'] * 30 / 60:.1f}"
    assert martingale["stake"] == "32.00" and martingale["loss"] == "48.00"
    velloran = by_label["Velloran on 24 numbers"]
    cell = advisor.solve_cell(Velloran, 10000, 2000, 5000, 100, "Conservative")
    assert velloran["chance"] == f"{cell.chance:.3f}"
    assert velloran["stake"] == f"{cell.largest_stake:.2f}"
    assert re.search(r"^Against flat betting on the same 24 numbers, Velloran (raises|lowers) "
                     r"the chance of the goal from 59\.7% to 55\.0% ", out, re.M)


@pytest.mark.parametrize("objective", ["loss-per-hour", "loss-per-session"])
def test_json_names_each_system_and_bet_in_the_objectives_order(objective):
    status, out, err = run(["compare", "--json", "--optimise", objective, "--systems",
                            "paroli,velloran,flat", "--bets", "1,12"])
    assert status == 0, err
    entries = json.loads(out)["systems"]
    assert [(e["system"], e["bet"]) for e in entries if e["system"] == "velloran"] == \
        [("velloran", 24)]
    assert sorted((e["system"], e["bet"]) for e in entries) == [
        ("flat", 1), ("flat", 12), ("paroli", 1), ("paroli", 12), ("velloran", 24)]
    key = "profit_per_hour" if objective == "loss-per-hour" else "expected_profit"
    losses = [-e[key] for e in entries]
    assert losses == sorted(losses)
    status, table, err = run(["compare", "--optimise", objective, "--systems",
                              "paroli,velloran,flat", "--bets", "1,12"])
    for entry, row in zip(entries, rows_of(table)):
        assert row["chance"] == f"{100 * entry['chance']:.3f}"
        assert row["hourly"] == f"{entry['profit_per_hour']:.2f}"
        assert row["loss"] == f"{entry['largest_loss']:.2f}"
        assert row["stake"] == f"{entry['largest_stake']:.2f}"


def test_the_pace_sets_the_time_and_the_money_per_hour():
    _, slow, _ = run(["compare", "--json", "--systems", "flat", "--bets", "24",
                      "--seconds-per-spin", "60"])
    _, usual, _ = run(["compare", "--json", "--systems", "flat", "--bets", "24"])
    slow, usual = json.loads(slow)["systems"][0], json.loads(usual)["systems"][0]
    assert slow["expected_minutes"] == pytest.approx(2 * usual["expected_minutes"])
    assert slow["profit_per_hour"] == pytest.approx(usual["profit_per_hour"] / 2)


def test_the_chart_shows_every_system(tmp_path):
    chart = tmp_path / "compare.png"
    status, out, err = run(["compare", "--chart", str(chart)])
    assert status == 0, err
    assert f"chart: {chart}" in out
    assert matplotlib.image.imread(chart).shape[:2] == (560, 1200)


def test_loss_per_hour_says_when_it_ranks_hours_long_sessions_first():
    # Waiting out 6 losing spins before each stake, Velloran's sessions last 37 hours.
    status, out, err = run(["compare", "--wait", "6", "--optimise", "loss-per-hour"])
    assert status == 0, err
    assert ("Velloran on 24 numbers ranks first by the loss per hour with sessions of 37.2 "
            "hours on average, longer than a sitting") in out
    status, out, err = run(["compare", "--optimise", "loss-per-hour"])
    assert "longer than a sitting" not in out


def test_a_chain_past_the_bound_is_named_and_the_rest_is_solved():
    status, out, err = run(["compare", "--balance", "10000000", "--goal", "10000000",
                            "--max-loss", "10000000", "--base-unit", "0.01", "--chips", "0.01",
                            "--street-limit", "100000000"])
    assert status == 0, err
    refused = [line for line in out.splitlines() if "not solved:" in line]
    assert len(refused) == 11 and all("states" in line for line in refused)


@pytest.mark.parametrize("argv, words", [
    (["--goal", "0"], "the goal must be above 0"),
    (["--max-loss", "150"], "the loss limit cannot exceed the balance"),
    (["--base-unit", "10"], "no spin could be staked"),
    (["--street-limit", "0"], "the street limit must be above 0"),
    (["--street-limit", "0.5"], "more than the table's street limit 0.5"),
    (["--systems", "labouchere"], "'labouchere' is not one of the systems"),
    (["--bets", "6"], "'6' is not one of the bets"),
    (["--optimise", "fun"], "invalid choice"),
    (["--seconds-per-spin", "0"], "must be above 0"),
])
def test_refusals_are_one_line(argv, words):
    status, out, err = run(["compare", *argv])
    assert status == 2 and out == ""
    assert words in err and err.count("\n") == 1


def test_a_chart_never_replaces_another_file(tmp_path):
    notes = tmp_path / "notes.txt"
    notes.write_text("mine")
    status, _, err = run(["compare", "--chart", str(notes)])
    assert status == 2 and "is not a PNG chart" in err
    assert notes.read_text() == "mine"


def test_velloran_waits_as_odds_says_and_the_classic_systems_do_not():
    setting = ["--balance", "100", "--goal", "20", "--max-loss", "50", "--mode", "normal"]
    rows = {}
    for wait in ("0", "2"):
        status, out, err = run(["compare", "--json", "--systems", "velloran,flat", "--bets",
                                "24", "--wait", wait, *setting])
        assert status == 0, err
        rows[wait] = {entry["system"]: entry for entry in json.loads(out)["systems"]}
    assert rows["2"]["flat"] == rows["0"]["flat"]
    waited, staked = rows["2"]["velloran"], rows["0"]["velloran"]
    assert waited["chance"] == staked["chance"] and waited["expected_minutes"] > \
        staked["expected_minutes"]
    # The same setting in odds gives the same time and price per hour.
    status, out, err = run(["odds", "--json", "--chips", "1", "--wait", "2", *setting])
    assert status == 0, err
    cell, = (c for c in json.loads(out)["chips"] if c["chip"] == 1)
    assert waited["expected_minutes"] == pytest.approx(cell["expected_minutes"], rel=1e-12)
    assert waited["profit_per_hour"] == pytest.approx(cell["profit_per_hour"], rel=1e-12)
    status, out, err = run(["compare", "--wait", "-1"])
    assert status == 2 and "--wait" in err


def test_the_pairs_put_velloran_on_its_own_streets():
    assert systems.pairs(("velloran", "flat"), (1,)) == [("velloran", 24), ("flat", 1)]


def test_the_explorer_shows_the_systems_at_its_setting(tmp_path):
    page = tmp_path / "explorer.html"
    status, out, err = run(["explore", "--balance", "20", "--chips", "1", "--wait", "0",
                            "--seconds-per-spin", "30", "--out", str(page)])
    assert (status, err) == (0, ""), err
    html = page.read_text(encoding="utf-8")
    assert 'id="systems"' in html and "the systems at chip 1, " in html
    assert html.count("on even money") >= 5 and "Velloran on 24 numbers" in html


def test_the_explorer_panel_holds_the_figures_of_compare():
    from paper_table.commands import explore
    from paper_table.table.setting import Setting

    frontier = [{"chance": 30.0, "goal": 10, "max_loss": 16, "chip": 1, "mode": "Normal"},
                {"chance": 55.0, "goal": 5, "max_loss": 16, "chip": 1, "mode": "Normal",
                 "wait": 2}]
    panel = explore.systems_panel(Velloran, frontier,
                                  Setting.of(20, mode=None, seconds_per_spin=40))
    assert panel["title"].startswith("the systems at chip 1, Normal,<br>goal 5, max loss 16, "
                                     "Velloran waits 2")
    status, out, _ = run(["compare", "--json", "--balance", "20", "--goal", "5", "--max-loss",
                          "16", "--mode", "normal", "--seconds-per-spin", "40", "--wait", "2"])
    # The page holds chances in % and the spins as the engine names them.
    shown = [{k: v for k, v in row.items() if k != "label"} for row in panel["rows"]]
    for row in shown:
        row["chance"] /= 100
        row["expected_table_spins"] = row.pop("expected_spins")
    assert shown == json.loads(out)["systems"]
