"""Spins recorded at a real table, dealt again by the paper table's wheel.

A recording is a text or CSV file of results 0-36, separated by commas or new
lines; lines starting with `#` are comments and empty fields are skipped. The
first thirteen results are the table's history that a session reads first;
every later one is the result of one spin, and there must be at least one.
"""

import os

from .table import HISTORY_LENGTH, TableError


class RecordingEnded(TableError):
    """The wheel was asked for a spin past the end of the recording."""


class SpinsFileError(ValueError):
    """A spins file that cannot be replayed: the message names the file and line."""


def parse_spins(text, source="spins file"):
    """The results of a recording's text (or of its lines, as an open file gives
    them), every value checked with its line number."""
    results = []
    lines = text.splitlines() if isinstance(text, str) else text
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("#"):
            continue
        for field in line.split(","):
            value = field.strip()
            if not value:
                continue
            # Digits only: "5.5", "-1", "+3" and "1e1" are not results of a wheel.
            if not (value.isascii() and value.isdigit()) or int(value) > 36:
                raise SpinsFileError(f"{source}, line {number}: {value!r} is not a whole "
                                     "number from 0 to 36")
            results.append(int(value))
    if len(results) <= HISTORY_LENGTH:
        raise SpinsFileError(f"{source}: {too_short(len(results))}")
    return results


def too_short(found):
    """Why a recording of `found` results cannot be played or checked."""
    return (f"needs at least {HISTORY_LENGTH + 1} results (the table's history of "
            f"{HISTORY_LENGTH} before the first spin, then at least one spin), found "
            f"{f'only {found}' if found else 'none'}")


def read_spins(path):
    """The results recorded in the file at `path` (see `parse_spins`)."""
    name = os.fspath(path)
    try:
        # Line by line: a long recording costs its results, not its text as well.
        with open(name, encoding="utf-8-sig") as file:
            return parse_spins(file, f"spins file {name!r}")
    except UnicodeDecodeError:
        raise SpinsFileError(f"spins file {name!r} is not a text file") from None
    except OSError as error:
        raise SpinsFileError(f"cannot read spins file {name!r}: "
                             f"{error.strerror or error}") from None


def format_spins(history, spins):
    """A recording of a table's history and its spins, in the form `read_spins` reads."""
    return ("# the table's last 13 results before the session, oldest first\n"
            + ",".join(map(str, history)) + "\n"
            + "# then the result of every spin, in order\n"
            + "".join(f"{result}\n" for result in spins))


class RecordedWheel:
    """Deals the recorded results in order from `start`; `position` is the next one."""

    def __init__(self, results, start=0):
        self.results = results
        self.position = start

    def spin(self):
        if self.position >= len(self.results):
            raise RecordingEnded(f"the recording ended after {len(self.results)} results")
        result = self.results[self.position]
        self.position += 1
        return result

    def follow_on(self):
        """A wheel for the next session at the same table: it deals the last thirteen
        results again (that table's history), then the rest of the recording."""
        return RecordedWheel(self.results, max(0, self.position - HISTORY_LENGTH))

    @property
    def left(self):
        return len(self.results) - self.position
