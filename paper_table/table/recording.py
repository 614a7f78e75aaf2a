"""Spins recorded at a real table, dealt again by the paper table's wheel.

A recording is a text or CSV file of results 0-36: either one line of results
separated by commas or blanks, or one result per line; lines starting with `#` are comments
and empty fields are skipped. From a table of several columns, `column` picks one
(counted from 1): the file is then read as CSV, quoted fields included, its first
non-empty line is the table's header whatever it holds (a `#` does not make it a
comment), and every later non-empty row must hold a result in that column. The first
thirteen results are the table's history that a session reads first; every later
one is the result of one spin, and there must be at least one. Whatever is refused
is refused with its line, in bounded memory: only regular files are read, lines and
fields have a length limit.
"""

import csv
import os
import re
import stat

from paper_table.table.table import HISTORY_LENGTH, TableError

MAX_LINE = 1 << 20            # characters of one line (about 350,000 results)
MAX_FIELD = 16                # characters of one field, spaces included
MOST_RESULTS = 10_000_000     # more than any run can deal (about 80 MB as a list)


class RecordingEnded(TableError):
    """The wheel was asked for a spin past the end of the recording."""


class SpinsFileError(ValueError):
    """A spins file that cannot be replayed: the message names the file and line."""


def _result(value, where):
    """The result a field holds, or a refusal naming its line."""
    if len(value) > MAX_FIELD:
        raise SpinsFileError(f"{where}: a field of {len(value):,} characters is not a whole "
                             f"number from 0 to 36: {value[:MAX_FIELD]!r}...")
    if value == "00":
        raise SpinsFileError(f"{where}: '00' is the double zero, which a single-zero wheel "
                             "does not have")
    # Digits only: "5.5", "-1", "+3" and "1e1" are not results of a wheel.
    if not (value.isascii() and value.isdigit()) or int(value) > 36:
        raise SpinsFileError(f"{where}: {value!r} is not a whole number from 0 to 36")
    return int(value)


def _list_values(line):
    # Commas, blanks or both separate the results of a line.
    return [field for field in re.split(r"[,\s]+", line.strip()) if field]


def _checked_lines(lines, source):
    """The lines, each refused past `MAX_LINE` characters with its number."""
    for number, line in enumerate(lines, 1):
        if len(line.rstrip("\r\n")) > MAX_LINE:
            raise SpinsFileError(f"{source}, line {number}: longer than {MAX_LINE:,} characters")
        yield line


def _column_results(lines, source, column):
    """The results in column `column` of a CSV table: the csv module splits the rows
    (a quoted field may hold commas), the first non-empty row is the header, and every
    later non-empty row must hold a result there."""
    results = []
    rows = csv.reader(_checked_lines(lines, source), strict=True)
    header = True
    try:
        for row in rows:
            where = f"{source}, line {rows.line_num}"
            if not any(field.strip() for field in row):
                continue
            if header:
                header = False
                continue
            if len(row) < column:
                raise SpinsFileError(f"{where}: {len(row)} column(s), no column {column}")
            value = row[column - 1].strip()
            if not value:
                raise SpinsFileError(f"{where}: column {column} is empty")
            results.append(_result(value, where))
            if len(results) > MOST_RESULTS:
                raise SpinsFileError(f"{where}: more than {MOST_RESULTS:,} results")
    except csv.Error as error:
        raise SpinsFileError(f"{source}, line {rows.line_num}: not a CSV row ({error})") \
            from None
    return results


def parse_spins(text, source="spins file", column=None):
    """The results of a recording's text (or of its lines, as an open file gives
    them), every value checked with its line number; `column` picks one column of
    a CSV table whose first non-empty line is its header."""
    lines = text.splitlines(keepends=True) if isinstance(text, str) else text
    if column is not None:
        results = _column_results(lines, source, column)
    else:
        results = _list_results(lines, source)
    if len(results) <= HISTORY_LENGTH:
        raise SpinsFileError(f"{source}: {too_short(len(results))}")
    return results


def _list_results(lines, source):
    """The results of one line of them or of one a line, `#` lines being comments."""
    results = []
    value_lines, several = 0, None         # lines holding results; the first with more
    for number, line in enumerate(_checked_lines(lines, source), 1):
        where = f"{source}, line {number}"
        if line.lstrip().startswith("#") or not line.strip():
            continue
        values = _list_values(line)
        if not values:
            continue
        value_lines += 1
        several = several or (len(values) > 1 and number)
        if several and value_lines > 1:
            raise SpinsFileError(
                f"{source}, line {several}: several results on a line of a file of several "
                "lines; a recording is one line of results or one result per line (for a "
                "table, pick its column with --column N)")
        try:
            results.extend(_result(value, where) for value in values)
        except SpinsFileError as error:
            if len(values) > 1:             # a header of a table, most likely
                raise SpinsFileError(f"{error} (for a table, pick its column with "
                                     "--column N)") from None
            raise
        if len(results) > MOST_RESULTS:
            raise SpinsFileError(f"{where}: more than {MOST_RESULTS:,} results")
    return results


def too_short(found):
    """Why a recording of `found` results cannot be played or checked."""
    return (f"needs at least {HISTORY_LENGTH + 1} results (the table's history of "
            f"{HISTORY_LENGTH} before the first spin, then at least one spin), found "
            f"{f'only {found}' if found else 'none'}")


def _lines(file):
    """The file's lines, none read past `MAX_LINE` characters (a longer one is cut
    there, and refused by its length)."""
    while line := file.readline(MAX_LINE + 1):
        yield line


def _open_regular(name):
    """Opens `name` for reading if it is a regular file: a pipe would block the open,
    a device (/dev/zero) never ends, a folder holds no results."""
    def refuse():
        return SpinsFileError(f"spins file {name!r} is not a regular file (a pipe, a device "
                              "or a folder): give a file of results")

    if not stat.S_ISREG(os.stat(name).st_mode):
        raise refuse()
    # Without waiting, in case a pipe took the file's place since.
    fd = os.open(name, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise refuse()
    if hasattr(os, "O_NONBLOCK"):
        os.set_blocking(fd, True)
    return open(fd, encoding="utf-8-sig")


def read_spins(path, column=None):
    """The results recorded in the file at `path` (see `parse_spins`)."""
    name = os.fspath(path)
    try:
        with _open_regular(name) as file:
            return parse_spins(_lines(file), f"spins file {name!r}", column)
    except UnicodeDecodeError:
        raise SpinsFileError(f"spins file {name!r} is not a text file") from None
    except OSError as error:
        raise SpinsFileError(f"cannot read spins file {name!r}: "
                             f"{error.strerror or error}") from None


def format_spins(history, spins):
    """A recording of a table's history and its spins, in the form `read_spins` reads."""
    return ("# the table's last 13 results before the session, oldest first\n"
            + "".join(f"{result}\n" for result in history)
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
