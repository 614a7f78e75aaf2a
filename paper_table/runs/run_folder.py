"""A run's own folder: its record (`RunRecord`), its name, its settings file run.json.

A run lives in a folder of its own under `--out`, named `<command>-<date>-<time>...`
and never used by another run. May import only the file helpers beside it.
"""

import dataclasses
import datetime
import json
import os

from paper_table.errors import CommandError
from paper_table.runs import files


@dataclasses.dataclass
class RunRecord:
    """One run of `play` or `replay`, as `play_run` returns it.

    folder: the run's own folder, which holds the session folders, outbox/, the
        summary files (summary.csv, summary.png, ...) and run.json;
    command: "play" or "replay"; options: every option as given (what run.json keeps);
    setting: the checked `Setting` of the run (what the simulator reads);
    settings, table_settings: its views the sessions played, `SessionSettings` and
        `TableSettings`;
    results: the `SessionResult` of every session that ended, in run order (a
        session cut short by the end of a recording included, one stopped by
        Ctrl-C not);
    exact: the `Velloran_Exact_Odds` figures of these settings, or None and
        why_not saying why;
    interrupted: None, or what Ctrl-C stopped (then the summary covers the sessions
        that ended and says so);
    failed: None, or why the summary files could not be written (run.json alone
        then says so, status "failed");
    title: one line that names the run's settings; version: the package's version;
    started, ended: local times, ISO 8601;
    choice: what the command's `analyse` made of the sessions (a
        `choice_report.Analysis`: the choice against chance and random streets), or
        None and why_no_choice saying why it could not be made."""
    folder: str
    command: str
    options: dict
    setting: object
    settings: object
    table_settings: object
    title: str
    version: str
    started: str
    results: list = dataclasses.field(default_factory=list)
    exact: dict = None
    why_not: str = None
    interrupted: str = None
    ended: str = None
    choice: object = None
    why_no_choice: str = None      # why the choice was not checked, when it failed
    failed: str = None

    @property
    def status(self):
        if self.ended is None:
            return "started"
        if self.failed:
            return "failed"
        return "interrupted" if self.interrupted else "finished"


def write_run_json(record, staging):
    """run.json: the run's command, version, seed, status ("started" until it ends,
    then "finished", "interrupted" or "failed"), times, sessions ended and every
    option; a failed run adds why (`failed`)."""
    data = {"command": record.command, "version": record.version,
            "seed": record.options.get("seed"), "status": record.status,
            "started": record.started, "ended": record.ended,
            "sessions_ended": len(record.results), "interrupted": record.interrupted,
            "options": record.options, "title": record.title}
    if record.failed:
        data["failed"] = record.failed
    with staging.open("run.json", encoding="utf-8") as file:
        json.dump(data, file, indent=1, default=list)
        file.write("\n")


def version():
    from importlib import metadata

    try:
        return metadata.version("velloran")
    except metadata.PackageNotFoundError:
        return "unknown (not installed)"


def now():
    return datetime.datetime.now().isoformat(timespec="seconds")


def session_name(prefix, number, sessions, seed=None):
    """`prefix`-<number> padded to the run's width (at least three digits), so that the
    folders sort in run order, with -seed-<seed> for a seeded wheel."""
    width = max(3, len(str(sessions)))
    return f"{prefix}-{number:0{width}d}" + ("" if seed is None else f"-seed-{seed}")


def new_run_folder(parent, stem):
    """A new folder `parent`/`stem` (`{stamp}` in `stem` becomes the date and time),
    with -2, -3, ... when the name is taken."""
    if os.path.exists(parent) and not os.path.isdir(parent):
        raise CommandError(f"--out {parent!r} is a file, not a folder")
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    name = stem.format(stamp=stamp)
    try:
        return files.new_folder(parent, name)
    except OSError as error:
        raise CommandError(f"cannot write into --out {parent!r}: "
                           f"{error.strerror or error}") from None
