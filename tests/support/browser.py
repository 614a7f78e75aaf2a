"""Headless chromium for the page tests: Debian's `chromium` driven through its own
`chromedriver` by selenium (nothing is downloaded). Where either is missing the tests
that need it skip and say why."""

import json
import os
import pathlib
import shutil

import pytest

BROWSERS = ("chromium", "chromium-browser", "google-chrome")
DRIVER = "chromedriver"
RENDER_SECONDS = 20          # the longest wait for a page's charts to be drawn
WINDOW = (1280, 1000)


def start():
    """A headless chromium WebDriver that keeps the console log; skips without one."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        pytest.skip("browser tests need selenium (pip install -r requirements-dev.txt)")
    binary = next(filter(None, map(shutil.which, BROWSERS)), None)
    driver = shutil.which(DRIVER)
    if binary is None or driver is None:
        pytest.skip("browser tests need Debian's chromium and chromium-driver "
                    "(apt-get install chromium chromium-driver; scripts/test.sh installs "
                    "them when run as root)")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", f"--window-size={WINDOW[0]},{WINDOW[1]}"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The sanitizer run preloads its runtimes into the interpreter; not into the browser.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    return webdriver.Chrome(service=Service(driver, env=environment), options=options)


def open_page(driver, path):
    """Loads the page file at `path` and waits until every plotly chart is drawn;
    the console messages of the load (errors and warnings)."""
    from selenium.webdriver.support.ui import WebDriverWait

    driver.get(pathlib.Path(path).resolve().as_uri())
    WebDriverWait(driver, RENDER_SECONDS).until(lambda d: d.execute_script(
        "const charts = document.querySelectorAll('.js-plotly-plot');"
        "return document.readyState === 'complete' && charts.length > 0 &&"
        " [...charts].every((gd) => gd._fullLayout !== undefined);"))
    return console(driver)


def console(driver):
    """The console messages since the last call, as (level, message) pairs."""
    return [(entry["level"], entry["message"]) for entry in driver.get_log("browser")]


def errors(messages):
    return [message for level, message in messages if level == "SEVERE"]


def charts(driver):
    """Each chart's id with its traces (type and the number of points or cells with
    data) and the count of drawn SVG or canvas nodes in it."""
    return json.loads(driver.execute_script("""
        const count = (v) => Array.isArray(v)
            ? v.reduce((n, x) => n + count(x), 0) : (v === null || v === undefined ? 0 : 1);
        return JSON.stringify([...document.querySelectorAll('.js-plotly-plot')].map((gd) => ({
            id: gd.id,
            traces: gd.data.map((t) => ({type: t.type, name: t.name,
                                         points: count(t.z ?? t.y ?? t.x)})),
            drawn: gd.querySelectorAll('path, rect, image, canvas').length})));
    """))


def page_data(driver, element_id):
    """The JSON a page embeds under `element_id`."""
    return json.loads(driver.execute_script(
        f"return document.getElementById({json.dumps(element_id)}).textContent"))
