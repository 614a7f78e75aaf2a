"""What every command of the paper table shares: the option types (money, chips,
counts), the checks of settings with their refusal texts, `CommandError`, the exit
codes and the one-line error text.

A new command builds its options from the `add_*` helpers and the types here, and
raises `CommandError` (or lets `ValueError`, `OSError`, ... through) for a refusal:
`cli.main` turns it into one line on standard error and exit status `USAGE_ERROR`.
"""

import argparse
import math
import os

from . import money
from .files import is_png

USAGE_ERROR, INTERRUPTED = 2, 130
STREETS = 8                    # a stake covers eight streets
# Beyond these a float no longer holds every cent the strategy computes, or a run
# would fill the disk (a session folder takes about 100 kB) for hours.
LARGEST_AMOUNT = 1_000_000_000
MOST_SESSIONS = 10_000
# A spin slower than an hour is a typing mistake, not a table.
MOST_SECONDS_PER_SPIN = 3600
MODES = ("Conservative", "Normal")


class CommandError(Exception):
    """A command that cannot go on; its message is the one line the user sees."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, not the usage block: `--help` shows that.
        self.exit(USAGE_ERROR, f"{self.prog}: error: {message} (see --help)\n")


# -- option types ---------------------------------------------------------------------
def money_amount(text):
    """An amount of money in whole cents, at most `LARGEST_AMOUNT`: an int when it is
    written without a decimal point, else a float."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    value = int(value) if value.is_integer() and "." not in text else value
    try:
        money.to_cents(value)
    except (TypeError, ValueError) as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    if abs(value) > LARGEST_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text.strip()} is more than {LARGEST_AMOUNT:,}")
    return value


def chips(text):
    """Comma-separated chip values, as a tuple of amounts."""
    try:
        return tuple(money_amount(part.strip()) for part in text.split(",") if part.strip())
    except argparse.ArgumentTypeError as error:
        raise argparse.ArgumentTypeError(f"chips: {error}") from None


def count(text, least=0, most=None):
    """A whole number from `least` (to `most`)."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < least:
        raise argparse.ArgumentTypeError(f"must be {least} or more: {value}")
    if most is not None and value > most:
        raise argparse.ArgumentTypeError(f"must be at most {most:,}: {value:,} (split a "
                                         "longer run over several --out folders)")
    return value


def sessions(text):
    return count(text, 1, MOST_SESSIONS)


def counts(text):
    """Comma-separated whole numbers 0 or more (waiting counts), without repeats."""
    values = []
    for part in filter(None, (part.strip() for part in text.split(","))):
        value = count(part)
        if value not in values:
            values.append(value)
    if not values:
        raise argparse.ArgumentTypeError(f"no whole number in {text!r}")
    return tuple(values)


def seconds_per_spin(text):
    """The time one spin takes, in seconds: above 0 and at most `MOST_SECONDS_PER_SPIN`."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not (math.isfinite(value) and 0 < value <= MOST_SECONDS_PER_SPIN):
        raise argparse.ArgumentTypeError(f"must be above 0 and at most "
                                         f"{MOST_SECONDS_PER_SPIN} seconds: {text.strip()}")
    return value


def mode(text):
    """"Conservative" or "Normal", written in any case."""
    for name in MODES:
        if text.strip().lower() == name.lower():
            return name
    raise argparse.ArgumentTypeError(f"mode must be {' or '.join(MODES)}, not {text!r}")


# -- shared options -------------------------------------------------------------------
def add_money_options(parser):
    parser.add_argument("--balance", type=money_amount, default=100)
    parser.add_argument("--goal", type=money_amount, default=20)
    parser.add_argument("--max-loss", type=money_amount, default=50)


def add_table_options(parser, street_limit_default):
    from .table import TableSettings

    parser.add_argument("--chips", type=chips, default=TableSettings().chips,
                        help="the table's chip values, comma-separated (default: %(default)s)")
    parser.add_argument("--street-limit", type=money_amount, default=street_limit_default,
                        help="largest stake the table takes on one street (default: "
                             f"{TableSettings().street_limit})")
    parser.add_argument("--casino", default="Paper", help="casino name handed to the session")


def add_pace_option(parser):
    from .table import TableSettings

    parser.add_argument("--seconds-per-spin", type=seconds_per_spin, metavar="SECONDS",
                        default=TableSettings().spin_seconds,
                        help="time one spin of the wheel takes, in seconds; every time figure "
                             "(minutes, hours, per hour) follows it (default: %(default)s, "
                             "the paper table's own pace)")


# -- shared checks --------------------------------------------------------------------
def check_playable(settings):
    """Refuses settings under which a session would end before its first stake."""
    if money.to_cents(settings.goal) == 0:
        raise CommandError("the goal must be above 0: a session with goal 0 is won before "
                           "it stakes anything")
    first = STREETS * money.to_cents(settings.base_unit)
    if first > money.to_cents(settings.max_loss):
        raise CommandError(f"the first stake, {STREETS} streets of the base unit "
                           f"{settings.base_unit} ({money.show(first)}), is more than the "
                           f"max loss {settings.max_loss}: no spin could be staked")


def check_output_target(path, option, ours, kind, described):
    """Refuses an output file that would fail late or replace a file the paper table
    did not write: only a missing file, or one that `ours(path)` accepts, may be
    written. `kind` names the output ("chart"), `described` what `ours` accepts."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise CommandError(f"cannot write the {kind} {path!r}: no such folder")
    if os.path.lexists(path) and not ours(path):
        raise CommandError(f"{option} {path!r} exists and is not {described}; it is left "
                           "alone: choose another file name")
    if not os.access(folder, os.W_OK):
        raise CommandError(f"cannot write the {kind} {path!r}: the folder is not writable")


def check_chart_target(path, option="--chart"):
    """Refuses a chart path that would fail late or replace anything but a chart: only
    a missing file or a PNG (a chart drawn before) may be written."""
    check_output_target(path, option, is_png, "chart", "a PNG chart")


# The chance that a spin misses the eight streets the strategy would stake (13 of 37
# numbers), which lengthens its losing streak while it waits.
MISS = 13 / 37


def expected_wait(wait):
    """The mean number of spins until a losing streak of `wait` spins."""
    return (MISS ** -wait - 1) / (1 - MISS)


def check_wait(wait, spin_limit):
    """Refuses a --wait that would on average take more spins than the table's limit."""
    if expected_wait(wait) > spin_limit:
        longest = max(w for w in range(wait) if expected_wait(w) <= spin_limit)
        raise CommandError(f"--wait {wait}: a losing streak of {wait} spins takes about "
                           f"{expected_wait(wait):,.0f} spins to come, more than the table's "
                           f"limit of {spin_limit:,} spins a session; wait {longest} or less")


def needs(*names):
    """Refuses to go on without the libraries `names` (of the paper extra)."""
    for name in names:
        try:
            __import__(name)
        except ImportError:
            raise CommandError(f"the paper table needs {name}: install the extra with "
                               "pip install '.[paper]'") from None


def one_line(error):
    """The text of `error` on one line, with the file an OSError is about."""
    if isinstance(error, OSError) and error.filename is not None:
        text = f"{error.strerror or error}: {error.filename!r}"
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())
