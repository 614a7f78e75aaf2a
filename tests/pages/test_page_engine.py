"""The explorer's engine: the exact engine compiled to WebAssembly and embedded in the
page, against Velloran_Exact_Odds and Velloran_Exact_Series in headless chromium; the
typed view (A and B, the player's bankroll, maps recomputed in a worker); the page
without the engine. The engine is built by scripts/test.sh (build_engine in
scripts/env.sh, with Debian's emscripten); where it was not built these tests skip."""

import json
import math
import pathlib

import pytest

import browser
import Velloran
from command_line import run
from paper_table.analysis import advisor, systems
from paper_table.table import checks, money
from paper_table.table.setting import Setting, spins_in
from paper_table.show.pages import engine as page_engine

BUILT = page_engine.BUILD_FOLDER / page_engine.ENGINE_FILE
needs_engine = pytest.mark.skipif(
    page_engine.engine_script() is None,
    reason="the page's engine is not built (scripts/env.sh: build_engine, with Debian's "
           "emscripten; scripts/test.sh installs and builds it as root)")

# (base_unit, balance, goal, max_loss, mode, street_limit, wait): the module's arguments.
SETTINGS = [
    (1, 100, 20, 50, "Conservative", 1000, 0),
    (1, 100, 20, 50, "Conservative", 1000, 2),
    (1, 100, 20, 50, "Normal", 1000, 0),
    (1, 100, 20, 50, "Normal", None, 3),
    (0.5, 100, 5, 10, "Conservative", 1000, 0),
    (2.5, 100, 20, 50, "Normal", 1000, 1),
    (0.1, 100, 100, 100, "Conservative", 1000, 0),
    (0.35, 10.5, 2.675, 5.555, "Normal", None, 0),        # stakes that round to the cent
    (0.07, 10, 2, 5, "Conservative", None, 0),            # Level below 1: endless sessions
    (0.07, 10, 2, 5, "Conservative", None, 4),            # ... whose time is infinite
    (0.1, 10, 3, 8, "Normal", 0.2, 0),                    # the table limit ends most
    (1, 40, 12, 30, None, None, 0),                       # the simulator's rules
    (0.35, 10.5, 2.675, 5.555, None, None, 0),            # ... with stakes not in cents
    (25, 1000, 500, 1000, "Normal", 1000, 2),
    (0.01, 20, 5, 10, "Conservative", 1000, 0),           # a larger chain
    # Refusals, each in the module's words.
    (0, 100, 20, 50, "Normal", 1000, 0),                  # base_unit not above 0
    (0.0001, 100, 20, 50, "Normal", 1000, 0),             # the stake rounds to nothing
    (1, 1e13, 20, 50, "Normal", 1000, 0),                 # not countable to the cent
    (1, 100, 20, 50, None, 1000, 0),                      # a street limit without a mode
    (1, 100, 20, 50, None, None, 2),                      # waiting without a mode
    (1, 100, 20, 50, "Normal", 0, 0),                     # street limit not above 0
    (1, 100, 20, 50, "Normal", 1000, -1),                 # a negative wait
    (1, 100, 20, 50, "Normal", 1000, 2.5),                # a fractional wait
    (1, 100, 20, 50, "Normal", 1000, True),               # a bool wait
    (1, 100, "20", 50, "Normal", 1000, 0),                # a goal that is text
    (1, 100, 20, 50, 5, 1000, 0),                         # a mode that is a number
    (0.01, 10000, 100000, 5000, "Normal", 1000, 0),       # past the bound by its estimate
    (0.01, 10000, 300, 5000, "Normal", None, 0),          # past the bound by its count
]

SERIES = [
    # (base_unit, bankroll, goal, max_loss, sessions, mode, street_limit, target, wait)
    (1, 100, 20, 50, 5, "Conservative", 1000, None, 0),
    (1, 200, 20, 50, None, "Conservative", 1000, 400, 2),
    (0.5, 100, 10, 30, 8, "Normal", None, 150, 0),
    (1, 100, 20, 50, None, None, None, 300, 0),
    (1, 100, 20, 50, None, "Normal", 1000, None, 0),      # neither sessions nor a target
]


# (balance, goal, max_loss, base_unit, street_limit, wait) typed into the page, whose
# table's chips are 0.5 and 1: what every command refuses, the page refuses in its words.
JUDGED = [
    (100, 0, 50, 1, 1000, 0),         # a goal of 0 is won before any stake
    (100, -5, 50, 1, 1000, 0),        # a negative goal
    (100, 20, -5, 1, 1000, 0),        # a negative max loss
    (100, 20, 500, 1, 1000, 0),       # a max loss above the balance
    (0, 20, 0, 1, 1000, 0),           # no balance
    (100, 20, 50, 1, 1000, 11),       # a wait longer than the table's limit of spins
    (100, 20, 50, 7, 1000, 0),        # the first stake above the max loss
    (100, 20, 50, 2.5, 1, 0),         # the first stake above the street limit
    (100, 20, 50, 0.25, 1000, 0),     # a base unit the chips cannot make
    (100, 20, 50, 1, 0, 0),           # a street limit of 0
    (100, 20.005, 50, 1, 1000, 0),    # not whole cents
    (100, 20, 50, 1, 1000, 10),       # played: no refusal
    (100, 20, 50, 0.5, 1000, 0),
]


def module_answer(call):
    """What the module answers, or {"error": its words} for a refusal."""
    try:
        return call()
    except (ValueError, TypeError) as error:
        return {"error": str(error)}


def same(page, exact, where):
    """The page's answer equals the module's: keys and values to 1e-9, refusals word
    for word."""
    if "error" in exact:
        assert page == exact, where
        return
    assert "error" not in page, (where, page)
    for key, value in exact.items():
        got = page[key]
        if key.startswith("final_"):
            assert [b for b, _ in got] == pytest.approx([b for b, _ in value], abs=1e-9), where
            assert [p for _, p in got] == pytest.approx([p for _, p in value], abs=1e-9), where
        elif value is None or isinstance(value, (bool, str)):
            assert got == value, (where, key)
        elif isinstance(value, list):
            assert got == pytest.approx(value, rel=1e-9, abs=1e-9), (where, key)
        elif math.isinf(value):
            assert got == value, (where, key)     # JSON carries it as null: see solve()
        else:
            assert got == pytest.approx(value, rel=1e-9, abs=1e-9), (where, key)


def page_call(driver, function, settings):
    """window.<function>(settings) in the page, its answer read back as JSON (an
    infinity comes back as the string "inf")."""
    return json.loads(driver.execute_async_script(f"""
        const done = arguments[arguments.length - 1];
        Promise.resolve(window.{function}(arguments[0])).then((answer) => done(JSON.stringify(
            answer, (k, v) => v === Infinity ? "inf" : v)));
    """, settings), parse_constant=float, object_hook=lambda d: {
        k: math.inf if v == "inf" else v for k, v in d.items()})


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    path = tmp_path_factory.mktemp("engine") / "explorer.html"
    status, out, err = run(["explore", "--balance", "40", "--chips", "0.5,1", "--wait", "0,2",
                            "--out", str(path)])
    assert (status, err) == (0, ""), err
    return path


@pytest.fixture(scope="module")
def driver(page):
    if page_engine.engine_script() is None:
        pytest.skip("the page's engine is not built")
    chromium = browser.start()
    assert browser.errors(browser.open_page(chromium, page)) == []
    chromium.set_script_timeout(120)
    yield chromium
    chromium.quit()


def wait_until(driver, script, seconds=60):
    from selenium.webdriver.support.ui import WebDriverWait

    return WebDriverWait(driver, seconds).until(lambda d: d.execute_script(script))


@needs_engine
def test_the_engine_build_warns_about_nothing():
    log = BUILT.with_name("build.log")
    assert log.exists() and "warning" not in log.read_text(encoding="utf-8").lower()


@needs_engine
def test_the_page_answers_as_the_module_does(driver):
    for settings in SETTINGS:
        chip, balance, goal, max_loss, mode, limit, wait = settings
        exact = module_answer(lambda: Velloran.Velloran_Exact_Odds(
            chip, balance, goal, max_loss, mode, limit, wait=wait))
        got = page_call(driver, "velloranSolve", dict(
            base_unit=chip, balance=balance, goal=goal, max_loss=max_loss, mode=mode,
            street_limit=limit, wait=wait))
        same(got, exact, settings)
    refused = [s for s in SETTINGS if "error" in module_answer(
        lambda s=s: Velloran.Velloran_Exact_Odds(*s[:6], wait=s[6]))]
    assert len(refused) == 13 and len(SETTINGS) - len(refused) >= 15
    for settings in SERIES:
        chip, bankroll, goal, max_loss, sessions, mode, limit, target, wait = settings
        exact = module_answer(lambda: Velloran.Velloran_Exact_Series(
            chip, bankroll, goal, max_loss, sessions, mode=mode, street_limit=limit,
            target=target, wait=wait))
        got = page_call(driver, "velloranSeries", dict(
            base_unit=chip, bankroll=bankroll, goal=goal, max_loss=max_loss,
            sessions=sessions, mode=mode, street_limit=limit, target=target, wait=wait))
        same(got, exact, settings)


@needs_engine
def test_the_page_refuses_what_every_command_refuses_in_the_same_words(driver):
    for case in JUDGED:
        balance, goal, max_loss, unit, limit, wait = case
        try:
            Setting.of(balance=balance, goal=goal, max_loss=max_loss, base_unit=unit,
                       chips=(0.5, 1), street_limit=limit, waits=(wait,))
            words = None
        except ValueError as error:
            words = str(error)
        got = page_call(driver, "velloranJudge", dict(
            balance=balance, goal=goal, max_loss=max_loss, base_unit=unit,
            street_limit=limit, wait=wait, mode="Conservative"))
        assert got == words, case
    # A classic system's first stake on its positions, as compare marks it.
    for unit, bet, limit in ((1, 18, 5), (1, 24, 5), (1, 24, 0.5), (0.5, 1, 4), (7, 18, 1000)):
        words = checks.first_stake_refusal(money.to_cents(unit), 5000, money.to_cents(limit),
                                           bet=bet)
        assert page_call(driver, "velloranFirstStake", dict(
            unit=unit, max_loss=50, street_limit=limit, bet=bet)) == words
    # Typed into A, a refused setting shows its refusal and no figure.
    type_into(driver, "a-goal", 0)
    settled(driver)
    state = driver.find_element("id", "a-state").text
    assert state == "refused: the goal must be above 0: a session with goal 0 is won " \
                    "before it stakes anything"
    assert {values[0] for values in figures(driver).values()} == {"—"}
    type_into(driver, "a-goal", 20)
    settled(driver)


def figures(driver):
    """The typed view's table: figure name -> (A, B, B - A) as shown."""
    rows = driver.execute_script("""
        return [...document.querySelectorAll('#typed-rows tr')].map((tr) =>
            [tr.dataset.figure, ...[...tr.cells].slice(1).map((td) => td.textContent)]);""")
    return {name: tuple(values) for name, *values in rows}


def type_into(driver, element_id, value):
    driver.execute_script("""
        const input = document.getElementById(arguments[0]);
        input.value = arguments[1];
        input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input'));""",
                          element_id, str(value))


def settled(driver):
    wait_until(driver, "return document.getElementById('typed').dataset.solving === '0'"
                       " && document.querySelectorAll('#typed-rows tr').length > 0")


@needs_engine
def test_typing_a_value_shows_its_exact_answer_beside_the_other_setting(driver, tmp_path,
                                                                         capsys):
    settled(driver)
    timing = driver.execute_script("return window.velloranTimings")
    with capsys.disabled():     # recorded in the test log, not asserted
        print(f"\nthe page solved its default setting in {timing[0]:.1f} ms")
    for element_id, value in (("a-balance", 40), ("a-goal", 10), ("a-max_loss", 20),
                              ("a-base_unit", 0.5), ("a-wait", 2), ("a-street_limit", 1000),
                              ("b-balance", 40), ("b-goal", 10), ("b-max_loss", 30),
                              ("b-base_unit", 0.5), ("b-wait", 0), ("b-street_limit", 1000)):
        type_into(driver, element_id, value)
    type_into(driver, "a-mode", "Conservative")
    type_into(driver, "b-mode", "Normal")
    settled(driver)
    a = Velloran.Velloran_Exact_Odds(0.5, 40, 10, 20, "Conservative", 1000, wait=2)
    b = Velloran.Velloran_Exact_Odds(0.5, 40, 10, 30, "Normal", 1000)
    shown = figures(driver)
    assert shown["chance"] == (f"{a['percentage']:.3f}", f"{b['percentage']:.3f}",
                               f"{b['percentage'] - a['percentage']:.3f}")
    assert shown["expected_profit"][:2] == (f"{a['expected_profit']:.2f}",
                                            f"{b['expected_profit']:.2f}")
    minutes = a["expected_table_spins"] * 30 / 60       # the pace the page opens on
    assert shown["minutes"][0] == f"{minutes:.1f}"
    assert shown["profit_per_hour"][0] == f"{a['expected_profit'] / (minutes / 60):.2f}"
    cell = advisor.solve_cell(Velloran, 4000, 1000, 2000, 50, "Conservative", 2,
                              street_limit=100_000)
    assert shown["largest_stake"][0] == f"{cell.largest_stake:.2f}"
    assert shown["largest_loss"][0] == f"{cell.largest_loss:.2f}"
    # The final balances of both, drawn.
    finals = driver.execute_script(
        "return document.getElementById('typed-finals').data.map((t) => t.name)")
    assert finals == ["A", "B"]
    # A refusal in the commands' words, and B still shown.
    type_into(driver, "a-base_unit", 0)
    settled(driver)
    assert driver.find_element("id", "a-state").text == (
        "refused: the base unit must be above 0")
    assert figures(driver)["chance"][1] == f"{b['percentage']:.3f}"
    assert driver.save_screenshot(str(tmp_path / "typed.png"))
    type_into(driver, "a-base_unit", 0.5)
    settled(driver)


@needs_engine
def test_the_players_bankroll_is_solved_as_the_series(driver):
    settled(driver)
    for element_id, value in (("own-bankroll", 100), ("own-sessions", 6), ("own-target", "")):
        type_into(driver, element_id, value)
    settings = dict(base_unit=float(driver.find_element("id", "a-base_unit").get_attribute(
        "value")), goal=float(driver.find_element("id", "a-goal").get_attribute("value")),
        max_loss=float(driver.find_element("id", "a-max_loss").get_attribute("value")))
    mode = driver.find_element("id", "a-mode").get_attribute("value")
    wait = int(driver.find_element("id", "a-wait").get_attribute("value"))
    series = Velloran.Velloran_Exact_Series(settings["base_unit"], 100, settings["goal"],
                                            settings["max_loss"], 6, mode=mode,
                                            street_limit=1000, wait=wait)
    wait_until(driver, "return document.getElementById('bankroll-answer').textContent"
                       ".startsWith('ruin')")
    shown = driver.find_element("id", "bankroll-answer").text
    assert shown.startswith(f"ruin {100 * series['ruin']:.3f}%")
    assert f"expected final bankroll {series['expected_final']:.2f}" in shown
    # A target those sessions cannot reach says so, in the words of `bankroll`.
    odds = Velloran.Velloran_Exact_Odds(settings["base_unit"], 100, settings["goal"],
                                        settings["max_loss"], mode, 1000)
    words = Velloran._target_refusal(10000, 1000000, 6, odds["final_balances"])
    assert words and words.startswith("6 sessions that each win the most a session can win")
    type_into(driver, "own-target", 10000)
    wait_until(driver, "return document.getElementById('bankroll-answer').textContent"
                       ".includes('cannot be reached')")
    shown = driver.find_element("id", "bankroll-answer").text
    assert f", the target 10000 cannot be reached: {words}," in shown


EVENINGS = [
    # (base_unit, bankroll, goal, max_loss, mode, wait, hours, seconds per spin, target,
    #  max_minutes): the evening as `bankroll --hours` asks the module for it.
    (1, 100, 20, 50, "Conservative", 2, 0.5, 30, None, None),
    (1, 60, 20, 50, "Conservative", 0, 0.25, 15, 90, None),
    (0.05, 10.05, 0.4, 1.2, "Conservative", 0, 0.1, 30, 10.9, None),  # fractional bankrolls
    (1, 100, 20, 50, "Normal", 1, 0.5, 30, 150, 7),                   # capped sessions
    (1, 100, 20, 50, "Normal", 0, 0.001, 30, None, None),             # no spin: refused
]


@needs_engine
def test_the_page_answers_an_evening_as_the_module_does(driver):
    for case in EVENINGS:
        chip, bankroll, goal, max_loss, mode, wait, hours, pace, target, minutes = case
        spins = spins_in(hours * 60, pace)
        rules = dict(wait=wait, spins=spins, target=target,
                     max_spins=spins_in(minutes, pace))
        got = page_call(driver, "velloranEvening", dict(
            base_unit=chip, bankroll=bankroll, goal=goal, max_loss=max_loss, mode=mode,
            street_limit=1000, wait=wait, hours=hours, seconds_per_spin=pace, target=target,
            max_minutes=minutes, ruin_at_most=0.05))
        if spins == 0:
            status, out, err = run(["bankroll", "--bankroll", str(bankroll), "--goal",
                                    str(goal), "--max-loss", str(max_loss), "--base-unit",
                                    str(chip), "--hours", str(hours)])
            assert got == {"error": err.strip().removeprefix("velloran: error: ")}, case
            continue
        exact = Velloran._exact_evening(chip, bankroll, goal, max_loss, mode, 1000, **rules)
        needed = Velloran._exact_evening_bankroll(chip, goal, max_loss, mode, 1000, **rules,
                                                  ruin=0.05, unit=money.to_cents(chip))
        assert (got["spins"], got["max_spins"]) == (spins, rules["max_spins"]), case
        assert got.pop("bankroll_for_ruin") == {"bankroll": needed["bankroll"],
                                                "p_ruin": needed["ruin"]}, case
        same(got, exact, case)
    # Minutes become table spins by the engine's one rule on both faces, where the
    # product and quotient in doubles sit just off a whole number.
    for minutes, pace in ((0.7, 0.6), (1.1, 0.3), (0.35, 0.7), (10.9, 30)):
        assert driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.velloranSpinsIn(arguments[0], arguments[1]).then(done);",
            minutes, pace) == spins_in(minutes, pace)


@needs_engine
def test_the_players_evening_shows_what_bankroll_hours_shows(driver):
    settled(driver)
    before = {field: driver.find_element("id", f"a-{field}").get_attribute("value")
              for field in ("goal", "max_loss")}
    for element_id, value in (("a-goal", 10), ("a-max_loss", 20), ("own-bankroll", 100),
                              ("own-sessions", ""), ("own-target", 150), ("own-ruin", 5),
                              ("own-hours", 0.5)):
        type_into(driver, element_id, value)
    shown = {}
    for minutes in ("", 2):   # under a time limit too, as --max-minutes answers it
        type_into(driver, "a-max_minutes", minutes)
        type_into(driver, "own-hours", 0.5)
        wait_until(driver, "return document.getElementById('bankroll-answer').textContent"
                           ".startsWith('In short')")
        a = {field: driver.find_element("id", f"a-{field}").get_attribute("value")
             for field in ("base_unit", "goal", "max_loss", "mode", "wait", "pace")}
        argv = ["bankroll", "--bankroll", "100", "--target", "150", "--hours", "0.5",
                "--goal", a["goal"], "--max-loss", a["max_loss"], "--base-unit",
                a["base_unit"], "--mode", a["mode"], "--wait", a["wait"],
                "--seconds-per-spin", a["pace"], "--chips", "0.5,1"]
        status, out, err = run(argv + (["--max-minutes", str(minutes)] if minutes else []))
        assert status == 0, err
        lines = out.splitlines()
        text = driver.find_element("id", "bankroll-answer").text.splitlines()
        assert text == [lines[0], lines[-1]], minutes
        shown[minutes] = text
    assert shown[""] != shown[2]
    for field, value in dict(before, max_minutes="").items():
        type_into(driver, f"a-{field}", value)
    type_into(driver, "own-hours", "")
    settled(driver)


@needs_engine
def test_the_maps_are_recomputed_for_the_typed_balance_in_a_worker(driver):
    settled(driver)
    type_into(driver, "a-balance", 20)
    driver.find_element("id", "recompute").click()
    wait_until(driver, "return document.getElementById('map-progress').textContent"
                       ".startsWith('maps recomputed')", seconds=120)
    data = driver.execute_script("return window.velloranExplorer.data")
    goals = [money.from_cents(goal) for goal in advisor.goals_for(2000)]
    assert data["balance"] == 20 and data["goals"] == goals
    cells = advisor.grid(Velloran, Setting.of(20, chips=(0.5, 1), mode=None, waits=(0, 2),
                                              street_limit=1000))
    by_setting = {(c.chip, c.mode, c.wait, c.goal, c.max_loss): c for c in cells}
    assert len(data["cells"]) == len(cells)
    for page_cell in data["cells"]:
        cell = by_setting[(page_cell["chip"], page_cell["mode"], page_cell["wait"],
                           page_cell["goal"], page_cell["max_loss"])]
        assert (page_cell["refusal"] is None) == cell.solved, page_cell
        if cell.solved:
            assert page_cell["chance"] == pytest.approx(cell.chance, rel=1e-9)
            assert page_cell["largest_stake"] == cell.largest_stake
            assert page_cell["largest_loss"] == pytest.approx(cell.largest_loss)
        else:
            assert page_cell["refusal"] == cell.refusal
    assert driver.execute_script(
        "return document.getElementById('chance-map').data[0].x") == goals
    assert browser.errors(browser.console(driver)) == []


@needs_engine
@pytest.mark.parametrize("balance", [10.5, 0.07, 123.45])
def test_the_page_and_the_commands_have_one_grid(driver, balance):
    # At 10.50 a twentieth is 52.5 cents: both sides round it to 0.52.
    goals, losses = Velloran._advisor_grid(money.to_cents(balance))
    assert page_call(driver, "velloranGrid", balance) == {
        "goals": [money.from_cents(goal) for goal in goals],
        "max_losses": [money.from_cents(loss) for loss in losses]}


def embedded_paces(path):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    start = text.index('id="explorer-data">') + len('id="explorer-data">')
    return json.loads(text[start:text.index("</script>", start)])["paces"]


def test_without_the_engine_the_page_has_the_grid_and_says_why_not_more(tmp_path,
                                                                         monkeypatch):
    monkeypatch.setattr(page_engine, "engine_script", lambda: None)
    path = tmp_path / "grid-only.html"
    status, out, err = run(["explore", "--balance", "20", "--chips", "1", "--wait", "0",
                            "--out", str(path)])
    assert (status, err) == (0, "") and "typing needs the built engine" in out
    # Time figures at the pace every command uses by default (30 s a spin) first.
    assert embedded_paces(path) == [30, 15, 60]
    written = pathlib.Path(path).read_text(encoding="utf-8")
    assert "needs the page&#x27;s exact engine" in written or "needs the page's exact engine" \
        in written
    assert 'id="velloran-engine"' not in written and 'id="typed"' not in written


# The systems' settings: (base_unit, balance, goal, max_loss, mode, street_limit), each
# solved for every system on every bet (Velloran's progression refuses all but 24).
SYSTEM_SETTINGS = [
    (1, 40, 10, 20, "Conservative", 1000),
    (0.5, 30, 8, 15, "Normal", None),
    (0.35, 10.5, 2.675, 5.555, None, None),                # the simulator's rules, odd cents
    (0.1, 10, 3, 8, "Normal", 0.2),                        # the table limit ends many
]
# Refusals of the systems' own arguments, each in the module's words: (system, bet).
SYSTEM_REFUSALS = [(5, 24), ("labouchere", 24), (None, 24), ("flat", "24"), ("flat", True),
                   ("flat", 7), ("flat", 2.5), ("flat", None), ("paroli", 10 ** 12)]


@needs_engine
def test_the_page_answers_every_system_and_bet_as_the_module_does(driver):
    cases = [(system, bet, *money) for money in SYSTEM_SETTINGS
             for system in systems.SYSTEMS for bet in systems.BETS]
    cases += [(system, bet, *SYSTEM_SETTINGS[0]) for system, bet in SYSTEM_REFUSALS]
    cases += [("flat", 24, 0, 40, 10, 20, "Normal", 1000),        # a money refusal
              ("martingale", 18, 1, 40, "10", 20, "Normal", 1000),
              ("dalembert", 12, 1, 40, 10, 20, None, 1000)]
    # Velloran's waiting lengthens its time; a classic system, or the simulator, refuses it.
    cases += [(*case, wait) for case, wait in [
        (("velloran", 24, *SYSTEM_SETTINGS[0]), 2), (("velloran", 24, *SYSTEM_SETTINGS[1]), 1),
        (("paroli", 24, *SYSTEM_SETTINGS[0]), 1), (("velloran", 24, *SYSTEM_SETTINGS[2]), 1),
        (("flat", 18, *SYSTEM_SETTINGS[2]), 2), (("velloran", 24, *SYSTEM_SETTINGS[0]), -1)]]
    refusals = 0
    for case in cases:
        system, bet, chip, balance, goal, max_loss, mode, limit, *wait = case
        exact = module_answer(lambda: Velloran.Velloran_Exact_System_Odds(
            system, bet, chip, balance, goal, max_loss, mode, limit,
            **({"wait": wait[0]} if wait else {})))
        got = page_call(driver, "velloranSystem", dict(
            system=system, bet=bet, base_unit=chip, balance=balance, goal=goal,
            max_loss=max_loss, mode=mode, street_limit=limit,
            **({"wait": wait[0]} if wait else {})))
        same(got, exact, case)
        refusals += "error" in exact
    # Velloran off its 24 numbers on each setting, every refusal above, and four waits.
    assert refusals == 3 * len(SYSTEM_SETTINGS) + len(SYSTEM_REFUSALS) + 3 + 4


def systems_panel_shown(driver, name):
    wait_until(driver, "const chart = document.getElementById('systems');"
                       f" return chart.dataset.setting === {json.dumps(name)}"
                       " && chart.dataset.solving === '0'", seconds=120)
    return driver.execute_script("return window.velloranSystemsPanel.rows")


def assert_panel_is(driver, rows, settings, pace, wait=0):
    """The panel's rows and bars are `velloran compare`'s for these settings."""
    settings = {name: value if name == "mode" else money.to_cents(value)
                for name, value in settings.items()}
    expected = systems.ranked([systems.solve_row(Velloran, system, bet, **settings,
                                                 seconds_per_spin=pace, wait=wait)
                               for system, bet in systems.pairs()])
    assert [(r["system"], r["bet"]) for r in rows] == [(r.system, r.bet) for r in expected]
    for got, row in zip(rows, expected):
        for key, value in row.figures().items():
            if isinstance(value, str):
                assert got[key] == value, (row.label, key)
            else:
                assert got[key] == pytest.approx(value, rel=1e-9, abs=1e-9), (row.label, key)
    bars = driver.execute_script("return document.getElementById('systems').data[0].x")
    assert bars == pytest.approx([r.chance for r in expected if r.solved][::-1], rel=1e-12)


@needs_engine
def test_the_systems_panel_follows_setting_a_and_the_frontier(driver, capsys):
    settled(driver)
    for element_id, value in (("a-balance", 30), ("a-goal", 8), ("a-max_loss", 15),
                              ("a-base_unit", 0.5), ("a-street_limit", 1000)):
        type_into(driver, element_id, value)
    type_into(driver, "a-mode", "Normal")
    type_into(driver, "a-wait", 2)
    rows = systems_panel_shown(driver, "setting A")
    with capsys.disabled():     # recorded in the test log, not asserted
        ms = driver.execute_script("return window.velloranSystemsPanel.ms")
        print(f"\nthe page solved the systems panel of setting A in {ms:.1f} ms")
    assert_panel_is(driver, rows, dict(balance=30, goal=8, max_loss=15, base_unit=0.5,
                                       mode="Normal", street_limit=1000), pace=30, wait=2)
    title = driver.execute_script(
        "return document.getElementById('systems').layout.title.text")
    assert title == ("the systems at chip 0.5, Normal,<br>goal 8, max loss 15, Velloran waits 2,"
                     "<br>a spin every 30 s (setting A)")
    # A click on a frontier point shows that point's systems.
    data = browser.page_data(driver, "explorer-data")
    point = data["frontier"][0]
    driver.execute_script("""
        const frontier = document.getElementById('frontier');
        const line = frontier.data.findIndex((trace) => trace.name === 'frontier');
        frontier.emit('plotly_click', {points: [{curveNumber: line, pointIndex: 0}]});""")
    rows = systems_panel_shown(driver, point["label"])
    assert_panel_is(driver, rows, dict(balance=40, goal=point["goal"],
                                       max_loss=point["max_loss"], base_unit=point["chip"],
                                       mode=point["mode"], street_limit=1000), pace=30,
                    wait=point["wait"])
    # A refused setting: every system refused, in the module's words.
    type_into(driver, "a-base_unit", 0)
    systems_panel_shown(driver, "setting A")
    assert "flat on 24 numbers refused: base_unit must be above 0, got 0" in \
        driver.find_element("id", "systems-state").text
    type_into(driver, "a-base_unit", 0.5)
    systems_panel_shown(driver, "setting A")
    assert browser.errors(browser.console(driver)) == []


CAPPED = [
    # (base_unit, balance, goal, max_loss, mode, wait, max_spins)
    (1, 100, 20, 50, "Conservative", 2, 120),
    (0.5, 40, 10, 20, "Normal", 0, 30),
    (1, 40, 12, 30, None, 0, 15),
    (0.001, 1, 0.05, 0.1, "Conservative", 2, 30),   # stakes of 0.00 walk until the cap
    (1, 100, 20, 50, "Conservative", 0, -1),         # refused, word for word
    (1, 100, 20, 50, "Conservative", 0, 2.5),
]


@needs_engine
def test_the_page_caps_sessions_as_the_module_does(driver):
    for chip, balance, goal, max_loss, mode, wait, cap in CAPPED:
        exact = module_answer(lambda: Velloran.Velloran_Exact_Odds(
            chip, balance, goal, max_loss, mode, wait=wait, max_spins=cap))
        quantiles = {str(k): v for k, v in exact.pop("length_quantiles", {}).items()}
        got = page_call(driver, "velloranSolve", dict(
            base_unit=chip, balance=balance, goal=goal, max_loss=max_loss, mode=mode,
            wait=wait, max_spins=cap))
        same(got, exact, (chip, mode, wait, cap))
        if "error" not in exact:
            assert got["length_quantiles"] == quantiles
    exact = Velloran.Velloran_Exact_System_Odds("fibonacci", 18, 1, 100, 20, 50, "Normal",
                                                1000, max_spins=20)
    quantiles = {str(k): v for k, v in exact.pop("length_quantiles").items()}
    got = page_call(driver, "velloranSystem", dict(
        system="fibonacci", bet=18, base_unit=1, balance=100, goal=20, max_loss=50,
        mode="Normal", street_limit=1000, max_spins=20))
    same(got, exact, "fibonacci")
    assert got["length_quantiles"] == quantiles


@needs_engine
def test_the_page_answers_every_capped_goal_as_the_module_does(driver):
    goals = [20, 5, 0.01, 12.5]
    for mode, limit, wait, cap in (("Conservative", 1000, 2, 120), ("Normal", 1000, 0, 40),
                                   (None, None, 0, 30)):
        exact = Velloran.Velloran_Exact_Odds_Goals(0.5, 100, goals, 50, mode, limit,
                                                   waits=(wait,), max_spins=cap)
        got = json.loads(driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.velloranGoals(arguments[0], arguments[1]).then(
                (answer) => done(JSON.stringify(answer)));
        """, dict(base_unit=0.5, balance=100, goal=20, max_loss=50, mode=mode,
                  street_limit=limit, wait=wait, max_spins=cap), goals))
        for (one,), answer in zip(exact, got):
            quantiles = {str(k): v for k, v in one.pop("length_quantiles").items()}
            assert answer.pop("length_quantiles") == quantiles
            answer.pop("largest_stake")
            same(answer, one, (mode, wait, cap))


@needs_engine
def test_max_minutes_typed_caps_the_session_as_odds_shows_it(driver):
    settled(driver)
    for element_id, value in (("a-balance", 40), ("a-goal", 10), ("a-max_loss", 20),
                              ("a-base_unit", 0.5), ("a-wait", 2), ("a-street_limit", 1000),
                              ("a-mode", "Conservative"), ("a-max_minutes", 10.9)):
        type_into(driver, element_id, value)
    settled(driver)
    # 10.9 minutes at 30 s a spin: 21 whole table spins, as --max-minutes counts them.
    exact = Velloran.Velloran_Exact_Odds(0.5, 40, 10, 20, "Conservative", 1000, wait=2,
                                         max_spins=21)
    shown = figures(driver)
    assert shown["chance"][0] == f"{exact['percentage']:.3f}"
    assert shown["time_limit"][0] == f"{100 * exact['time_limit']:.3f}"
    assert shown["length"][0] == " / ".join(
        f"{exact['length_quantiles'][share] / 2:.1f}" for share in (50, 90, 99))
    # Refused in the commands' words; with no limit, no time figures.
    for minutes in (0, -2.5):
        try:
            Setting.of(balance=40, goal=10, max_loss=20, max_minutes=float(minutes))
        except ValueError as error:
            words = str(error)
        type_into(driver, "a-max_minutes", minutes)
        settled(driver)
        assert driver.find_element("id", "a-state").text == f"refused: {words}"
    type_into(driver, "a-max_minutes", "")
    settled(driver)
    assert figures(driver)["time_limit"][0] == "—"
