"""The interactive pages: the odds explorer that `explore` writes and the report that
every `play` and `replay` run writes, read back from their files and loaded in headless
chromium (those tests skip, saying why, where no browser is installed)."""

import csv
import json
import os
import pathlib
import random
import re
import urllib.parse

import pytest

import browser
import Velloran
from paper_table.analysis import advisor
from command_line import run
from command_line import run_folder as folder_of

# The pages, the run and the browser are made once per module: on one worker.
pytestmark = pytest.mark.xdist_group("pages")

HOSTILE = '</script><script>document.title="hit"</script><b>Ace & "co"'
PACES = (20, 40)


def embedded(path, element_id):
    """The JSON a page file embeds under `element_id`."""
    with open(path, encoding="utf-8") as file:
        page = file.read()
    found = re.search(rf'<script type="application/json" id="{element_id}">(.*?)</script>',
                      page, re.S)
    return json.loads(found.group(1))


def explore(path, *options):
    status, out, err = run(["explore", "--out", str(path), *options])
    assert (status, err) == (0, ""), err
    return embedded(path, "explorer-data")


@pytest.fixture(scope="module")
def explorer_page(tmp_path_factory):
    path = tmp_path_factory.mktemp("explorer") / "explorer.html"
    data = explore(path, "--balance", "100", "--chips", "0.5,1,2.5", "--wait", "0,2",
                   "--seconds-per-spin", ",".join(map(str, PACES)))
    return path, data


@pytest.fixture(scope="module")
def odd_page(tmp_path_factory):
    """One chip whose first stake (40) is above the smaller max losses: refused cells."""
    path = tmp_path_factory.mktemp("odd") / "odd.html"
    return path, explore(path, "--balance", "100", "--chips", "5", "--wait", "0",
                         "--seconds-per-spin", "30")


@pytest.fixture(scope="module")
def run_folder(tmp_path_factory):
    out = tmp_path_factory.mktemp("run") / "runs"
    status, printed, err = run(["play", "--sessions", "12", "--seed", "3", "--casino",
                                HOSTILE, "--out", str(out)])
    assert (status, err) == (0, ""), err
    return pathlib.Path(folder_of(printed))


# -- the explorer's figures ---------------------------------------------------------
def test_explorer_cells_read_back_equal_the_exact_odds(explorer_page):
    path, data = explorer_page
    solved = [cell for cell in data["cells"] if cell["refusal"] is None]
    assert len(data["cells"]) == 20 * 10 * 3 * 2 * len(data["waits"]) and solved
    for cell in random.Random(5).sample(solved, 6):
        exact = Velloran.Velloran_Exact_Odds(cell["chip"], 100, cell["goal"],
                                             cell["max_loss"], cell["mode"], 1000)
        assert (cell["chance"], cell["p_loss_limit"], cell["p_table_limit"],
                cell["expected_profit"], cell["expected_staked_spins"], cell["states"]) == (
            exact["percentage"], exact["loss_limit"], exact["table_limit"],
            exact["expected_profit"], exact["expected_spins"], exact["states"])
        assert cell["minutes"] == pytest.approx(
            [cell["expected_table_spins"] * pace / 60 for pace in PACES], rel=1e-12)
        hours = [minutes / 60 for minutes in cell["minutes"]]
        assert cell["profit_per_hour"] == pytest.approx(
            [exact["expected_profit"] / h for h in hours], rel=1e-12)
    assert data["paces"] == list(PACES) and data["modes"] == list(advisor.MODES)
    # The frontier's points are cells of the grid, by rising chance and rising price.
    frontier = data["frontier"]
    assert frontier and all(point["refusal"] is None for point in frontier)
    chances = [point["chance"] for point in frontier]
    losses = [-point["expected_profit"] for point in frontier]
    assert chances == sorted(chances) and losses == sorted(losses)
    assert all("chip " in point["label"] for point in frontier)
    # The bankroll panel's rows are the series solver's own answers.
    for point in frontier[::5]:
        for row in point.get("series", ()):
            series = Velloran.Velloran_Exact_Series(
                point["chip"], row["bankroll"], point["goal"], point["max_loss"],
                mode=point["mode"], street_limit=1000, target=2 * row["bankroll"])
            assert (row["ruin"], row["target"], row["expected_final"]) == (
                series["ruin"], series["target"], series["expected_final"])


def test_odd_settings_keep_their_refused_cells_with_the_reason(odd_page):
    _, data = odd_page
    refused = [cell for cell in data["cells"] if cell["refusal"] is not None]
    # A first stake of 8 x 5 = 40 fits only max losses from 40 on.
    assert {cell["max_loss"] for cell in refused} == {10, 20, 30}
    assert all("first stake" in cell["refusal"] and "chance" not in cell for cell in refused)
    assert data["chips"] == [5] and data["chip"] == 5


@pytest.mark.parametrize("options, message", [
    (["--seconds-per-spin", "30,0"], "must be above 0"),
    (["--seconds-per-spin", "fast"], "not a number of seconds"),
    (["--wait", "-1"], "must be 0 or more"),
    (["--wait", ","], "no whole number"),
    (["--chips", "0,5"], "a chip of 0 or less"),
    (["--balance", "0"], "the balance must be above 0"),
])
def test_explore_refuses_bad_options_in_one_line(tmp_path, options, message):
    status, out, err = run(["explore", "--out", str(tmp_path / "x.html"), *options])
    assert status == 2 and out == "" and err.count("\n") == 1
    assert message in err
    assert os.listdir(tmp_path) == []


def test_explore_replaces_its_own_page_and_nothing_else(tmp_path):
    options = ["--balance", "20", "--chips", "1", "--wait", "0"]
    theirs = {"mine.html": "<html>the player's own page</html>",
              # Quoting the mark in its head does not make a page the paper table's.
              "notes.html": '<html><head><title>notes</title><!-- <meta name="generator" '
                            'content="Velloran paper table"> --></head></html>'}
    for name, content in theirs.items():
        mine = tmp_path / name
        mine.write_text(content, encoding="utf-8")
        status, _, err = run(["explore", "--out", str(mine), *options])
        assert status == 2 and "not a page the paper table wrote" in err
        assert mine.read_text(encoding="utf-8") == content
    status, _, err = run(["explore", "--out", str(tmp_path / "none" / "x.html"), *options])
    assert status == 2 and "no such folder" in err
    page = tmp_path / "explorer.html"
    for _ in range(2):          # the second run replaces the page the first one wrote
        assert run(["explore", "--out", str(page), *options])[0] == 0
    assert sorted(os.listdir(tmp_path)) == ["explorer.html", *theirs]


# -- the report of a run ------------------------------------------------------------
def test_report_lists_every_session_with_links_into_the_run_folder(run_folder):
    data = embedded(run_folder / "report.html", "report-data")
    assert [session["name"] for session in data["sessions"]] == [
        f"session-{i:03d}-seed-{i + 2}" for i in range(1, 13)]
    for session in data["sessions"]:
        assert session["outcome"] in ("Won", "Lost") and re.fullmatch(r"\d+\.\d\d",
                                                                       session["balance"])
        assert set(session["files"]) >= {"chart", "record", "spins", "e-mail"}
        for target in [session["folder"], *session["files"].values()]:
            assert not os.path.isabs(target) and (run_folder / target).exists()
    assert data["settings"]["casino"] == HOSTILE and data["exact"]["percentage"] > 0
    # Each session's story, as its folder's spin_by_spin.csv tells it.
    story = embedded(run_folder / "report.html", "story-data")
    assert [session["name"] for session in story["sessions"]] == [
        session["name"] for session in data["sessions"]]
    with open(run_folder / "session-001-seed-3" / "spin_by_spin.csv", newline="") as file:
        assert [story["columns"], *story["sessions"][0]["rows"]] == list(csv.reader(file))
    page = (run_folder / "report.html").read_text(encoding="utf-8")
    # The casino name is text on the page, never markup.
    assert HOSTILE not in page and "&lt;/script&gt;&lt;script&gt;" in page


def test_replay_writes_its_report_beside_its_summary(run_folder, tmp_path):
    spins = run_folder / "session-001-seed-3" / "spins.txt"
    status, printed, err = run(["replay", "--spins", str(spins), "--sessions", "2",
                                "--out", str(tmp_path)])
    assert status == 0, err
    folder = folder_of(printed)
    report = pathlib.Path(folder) / "report.html"
    data = embedded(report, "report-data")
    assert [session["name"] for session in data["sessions"]] == ["replay-001", "replay-002"]
    page = report.read_text(encoding="utf-8")
    for name in ("summary.csv", "summary.png", "run.json"):
        assert f'href="{name}"' in page and os.path.isfile(os.path.join(folder, name))


# -- in the browser -----------------------------------------------------------------
@pytest.fixture(scope="module")
def driver():
    chromium = browser.start()
    yield chromium
    chromium.quit()


def drawn_with_data(driver):
    charts = browser.charts(driver)
    for chart in charts:
        assert chart["drawn"] > 0, chart
        assert any(trace["points"] > 0 for trace in chart["traces"]), chart
    return {chart["id"]: chart for chart in charts}


def z_of(driver, chart_id, trace=0):
    return driver.execute_script(
        f"return document.getElementById({json.dumps(chart_id)}).data[{trace}].z")


def choose(driver, control, index):
    from selenium.webdriver.support.ui import Select

    Select(driver.find_element("id", control)).select_by_index(index)


def hover_text(driver, chart_id, x, y):
    """What plotly shows when the mouse rests on the point (x, y) of a chart."""
    from selenium.webdriver.common.action_chains import ActionChains

    plot_area = driver.find_element("css selector", f"#{chart_id} .nsewdrag")
    across, down = driver.execute_script(
        f"const layout = document.getElementById({json.dumps(chart_id)})._fullLayout;"
        f"return [layout.xaxis.l2p({x}), layout.yaxis.l2p({y})];")
    ActionChains(driver).move_to_element_with_offset(
        plot_area, round(across - plot_area.rect["width"] / 2),
        round(down - plot_area.rect["height"] / 2)).perform()
    return driver.find_element("css selector", f"#{chart_id} .hoverlayer").text


def test_explorer_draws_every_chart_and_follows_its_controls(driver, explorer_page, tmp_path):
    path, data = explorer_page
    assert browser.errors(browser.open_page(driver, path)) == []
    # The maps and the bankroll panel open on one setting: the frontier's nearest an even
    # chance, named under the frontier.
    opening = min([p for p in data["frontier"] if p.get("series")] or data["frontier"],
                  key=lambda p: abs(p["chance"] - 50))
    assert driver.find_element("id", "picked").text == opening["label"]
    if opening.get("series"):
        assert driver.execute_script("return document.getElementById('bankroll')"
                                     "._fullLayout.title.text") == opening["series_title"]
    assert set(drawn_with_data(driver)) >= {"chance-map", "loss-session-map", "loss-hour-map",
                                            "frontier"}
    chance, per_hour = z_of(driver, "chance-map"), z_of(driver, "loss-hour-map")
    choose(driver, "pace", 1)         # a slower table: the same chances, less loss per hour
    assert z_of(driver, "chance-map") == chance and z_of(driver, "loss-hour-map") != per_hour
    chip = (int(driver.find_element("id", "chip").get_attribute("value")) + 1) % 3
    choose(driver, "chip", chip)
    assert z_of(driver, "chance-map") != chance
    shown = hover_text(driver, "chance-map", 20, 50)         # goal 20, max loss 50
    cell = next(c for c in data["cells"] if (c["chip"], c["mode"], c["wait"], c["goal"],
                                             c["max_loss"]) == (data["chips"][chip],
                                                                "Conservative", 0, 20, 50))
    for figure in ("chance of the goal", "loss limit", "table limit", "expected profit",
                   "expected time", "largest stake", "largest loss"):
        assert figure in shown
    assert f"{cell['chance']:.3f}%" in shown and f"{cell['minutes'][1]:.1f} min" in shown

    from selenium.webdriver.common.action_chains import ActionChains

    point = driver.find_elements("css selector", "#frontier .scatterlayer .trace")[-1] \
        .find_elements("css selector", "path.point")[-1]
    ActionChains(driver).move_to_element(point).click().perform()
    chosen = data["frontier"][-1]
    assert driver.find_element("id", "picked").text == chosen["label"]
    assert data["chips"][int(driver.find_element("id", "chip").get_attribute("value"))] \
        == chosen["chip"]
    if chosen.get("series"):        # the bankroll panel follows the clicked setting
        assert driver.execute_script("return document.getElementById('bankroll')"
                                     "._fullLayout.title.text") == chosen["series_title"]
        assert driver.execute_script(
            "return document.getElementById('bankroll').data[0].y") == pytest.approx(
            [100 * row["ruin"] for row in chosen["series"]])
        # One bar group per bankroll, whichever setting the panel shows.
        assert driver.execute_script("return document.getElementById('bankroll')"
                                     "._fullLayout.xaxis.type") == "category"
    # The chosen cell is marked on every map; losses are coloured from 0.
    for chart_id in ("chance-map", "loss-session-map", "loss-hour-map"):
        assert driver.execute_script(
            f"const d = document.getElementById('{chart_id}').data[2]; return [d.x, d.y];"
        ) == [[chosen["goal"]], [chosen["max_loss"]]]
    assert driver.execute_script(
        "return document.getElementById('loss-hour-map').data[0].zmin") == 0
    assert browser.errors(browser.console(driver)) == []
    assert driver.save_screenshot(str(tmp_path / "explorer.png"))


def test_odd_page_shows_its_refused_cells_as_refused(driver, odd_page, tmp_path):
    path, _ = odd_page
    assert browser.errors(browser.open_page(driver, path)) == []
    drawn_with_data(driver)
    refused = z_of(driver, "chance-map", trace=1)
    assert [row.count(1) for row in refused] == [20, 20, 20] + [0] * 7
    shown = hover_text(driver, "chance-map", 5, 10)
    assert "refused:" in shown and "the first stake" in shown
    assert driver.save_screenshot(str(tmp_path / "odd.png"))


def test_report_draws_its_charts_and_links_each_session(driver, run_folder, tmp_path):
    messages = browser.open_page(driver, run_folder / "report.html")
    assert browser.errors(messages) == [] and driver.title != "hit"
    traces = {trace.get("name") for trace in drawn_with_data(driver)["summary-chart"]["traces"]}
    assert {"won so far", "95% band", "exact distribution"} <= traces
    links = [urllib.parse.urlparse(a.get_attribute("href")) for a in
             driver.find_elements("css selector", "#sessions a")]
    assert len(links) >= 12 * 5
    for link in links:
        assert link.scheme == "file" and os.path.exists(urllib.parse.unquote(link.path))
    # The story steps spin by spin, the chart's mark with it.
    driver.find_element("id", "story-next").click()
    detail = driver.find_element("id", "story-detail").text
    assert detail.startswith("table spin 2 of ") and "streets in force: " in detail
    mark = driver.execute_script("return document.getElementById('story-chart').data[2].x")
    assert mark == [2]
    assert driver.save_screenshot(str(tmp_path / "report.png"))
