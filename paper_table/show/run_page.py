"""report.html of a run: the run's record turned into the plain rows of the report
page (pages.run_report), with links relative to the run's folder, written with the
run's other summary files."""

import csv
import itertools
import os

from paper_table.table import money, session_story
from paper_table.show import summary
from paper_table.table.wheel import bias_words

REPORT = "report.html"
# What a session's row links to, besides its folder: label and file name.
SESSION_LINKS = (("chart", "chart.png"), ("spin by spin", session_story.FILE),
                 ("record", "history.csv"), ("balances", "balance_history.csv"),
                 ("spins", "spins.txt"), ("log", "velloran.log"))
# The report steps through the first sessions' stories, each up to this many spins,
# so that a long run's page stays small.
STORY_SESSIONS = 20
STORY_SPINS = 5000


def _relative(path, out_dir):
    return os.path.relpath(path, out_dir).replace(os.sep, "/")


def session_row(result, out_dir):
    """One session as the report lists it; links only to the files that exist."""
    folder = result.session_dir
    files = {label: _relative(os.path.join(folder, name), out_dir)
             for label, name in SESSION_LINKS if os.path.isfile(os.path.join(folder, name))}
    if result.email and os.path.isfile(result.email):
        files["e-mail"] = _relative(result.email, out_dir)
    balance = result.balance
    return {"name": result.name, "seed": "" if result.seed is None else result.seed,
            "outcome": str(result.outcome),
            "balance": money.show(money.to_cents(balance))
            if isinstance(balance, (int, float)) else str(balance),
            "spins": result.spins, "staked_spins": result.staked_spins,
            "complete": result.complete, "folder": _relative(folder, out_dir), "files": files}


def plain(value):
    """An option's value as the page's JSON holds it."""
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value if isinstance(value, (int, float, str, bool, type(None))) else str(value)


def shown_option(name, value):
    """An option's value as the report shows it: a wheel's bias as "7 x3, 17 x3"."""
    if name == "bias" and isinstance(value, dict):
        return bias_words(value)
    return plain(value)


def posterior_of(record):
    """A replay's posterior figures of its recording, as the page shows them; or None."""
    posterior = getattr(record.choice, "posterior", None)
    return posterior.as_json() if posterior is not None else None


def stories(results):
    """The first `STORY_SESSIONS` sessions' spin_by_spin.csv, each to its
    `STORY_SPINS`th row, as the report steps through them."""
    shown = []
    for result in results[:STORY_SESSIONS]:
        path = os.path.join(result.session_dir or "", session_story.FILE)
        if not os.path.isfile(path):
            continue
        with open(path, newline="", encoding="utf-8") as file:
            reader = csv.reader(file)
            if tuple(next(reader, ())) != session_story.HEADER:
                continue
            rows = list(itertools.islice(reader, STORY_SPINS))
        if rows:
            shown.append({"name": result.name, "spins": result.spins,
                          "cut": result.spins > len(rows), "rows": rows})
    return {"columns": list(session_story.HEADER), "most_spins": STORY_SPINS,
            "sessions": shown}


def write_report(record, staging):
    """report.html of a run (a summary writer: see runs.SUMMARY_WRITERS)."""
    from paper_table.show.pages.run_report import report_html

    settings = {name.replace("_", "-"): shown_option(name, value)
                for name, value in record.options.items()}
    verdict, *lines = summary.lines(record)
    if record.interrupted:
        lines.append(f"interrupted: {record.interrupted}")
    choice = record.choice
    page = report_html(record.title, settings, lines,
                       [session_row(result, record.folder) for result in record.results],
                       record.exact, record.settings.currency,
                       {name: name for name in staging.names()},
                       money.to_cents(record.settings.balance) / 100, verdict,
                       choice and (choice.baseline_means, choice.own_mean),
                       summary.fair_wheel_note(record.table_settings),
                       posterior=posterior_of(record), stories=stories(record.results))
    with staging.open(REPORT, encoding="utf-8") as file:
        file.write(page)
