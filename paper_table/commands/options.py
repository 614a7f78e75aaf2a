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
import sys

from paper_table.errors import CommandError
from paper_table.runs.files import is_png
from paper_table.table import money
from paper_table.table.checks import (  # noqa: F401 (the commands' shared checks)
    CURRENCY, LARGEST_AMOUNT, MISS, MODES, STREETS, check_amounts, check_playable, check_wait,
    expected_wait)

USAGE_ERROR, INTERRUPTED = 2, 130
# Beyond this a run would fill the disk (a session folder takes about 100 kB) for hours.
MOST_SESSIONS = 10_000
# A spin slower than an hour is a typing mistake, not a table.
MOST_SECONDS_PER_SPIN = 3600


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, not the usage block: `--help` shows that.
        self.exit(USAGE_ERROR, f"{self.prog}: error: {message} (see --help)\n")


DEFAULT_CHIPS = "0.1,0.5,1,2.5,5,25,100,500"


# -- option types ---------------------------------------------------------------------
def money_amount(text):
    """An amount of money in whole cents, at most `LARGEST_AMOUNT`: an int when it is
    written without a decimal point, else a float."""
    try:
        value = float(text)
    except ValueError:
        hint = ""
        if "," in text:
            hint = f" (write decimals with a dot: {text.strip().replace(',', '.')})"
        raise argparse.ArgumentTypeError(f"not a number: {text!r}{hint}") from None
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
        values = tuple(money_amount(part.strip()) for part in text.split(",") if part.strip())
    except argparse.ArgumentTypeError as error:
        raise argparse.ArgumentTypeError(f"chips: {error}") from None
    if any(money.to_cents(value) <= 0 for value in values):
        raise argparse.ArgumentTypeError(
            f"chips: {text!r} holds a chip of 0 or less (commas separate the chips: write "
            "a half as 0.5, with a dot)")
    return values


def mode(text):
    """The strategy's mode, "Conservative" or "Normal", from any letter case."""
    for name in MODES:
        if text.strip().casefold() == name.casefold():
            return name
    raise argparse.ArgumentTypeError(f"{text!r} is not a mode: choose {' or '.join(MODES)} "
                                     "(any letter case)")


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
                                         "longer run over several runs)")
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



def positive_count(text):
    return count(text, 1)


# -- shared options -------------------------------------------------------------------
def player_group(parser):
    """The argument group of the player's settings."""
    return parser.add_argument_group("player's settings",
                                     f"amounts are in the table's currency ({CURRENCY})")


def table_group(parser):
    """The argument group of what simulates the table and the host around it."""
    return parser.add_argument_group("table simulation", "the paper table stands in for the "
                                     "casino's table and the host program")


def add_money_options(group):
    """--balance, --goal and --max-loss, each an amount of money."""
    group.add_argument("--balance", type=money_amount, default=100, metavar="AMOUNT",
                       help="the money the session starts with (default: %(default)s)")
    group.add_argument("--goal", type=money_amount, default=20, metavar="AMOUNT",
                       help="profit at which the session stops as won, above 0 "
                            "(default: %(default)s)")
    group.add_argument("--max-loss", type=money_amount, default=50, metavar="AMOUNT",
                       help="loss beyond which no stake is made, at most the balance "
                            "(default: %(default)s)")


def add_grid_balance_option(group):
    """--balance of a grid of settings (advise, explore): its goals and max losses are
    shares of it."""
    group.add_argument("--balance", type=money_amount, required=True, metavar="AMOUNT",
                       help="the money a session starts with; goals run from 5%% to 100%% "
                            "of it and max losses from 10%% to 100%% (required, no default)")


def add_chip_options(group, street_limit_default):
    """--chips and --street-limit: the table's chips and its largest stake on a street."""
    add_chips_option(group)
    add_street_limit_option(group, street_limit_default)
    group.add_argument("--casino", default="Paper", metavar="NAME",
                       help="casino name handed to the strategy (default: %(default)s)")


def add_chips_option(group, help_text="the table's chip values"):
    group.add_argument("--chips", type=chips, default=DEFAULT_CHIPS, metavar="LIST",
                       help=f"{help_text}, comma-separated, decimals with a dot "
                            "(default: %(default)s)")


def add_street_limit_option(group, default):
    from paper_table.table.table import TableSettings

    shown = "the table's, " if default is None else ""
    group.add_argument("--street-limit", type=money_amount, default=default, metavar="AMOUNT",
                       help="largest stake the table takes on one street (default: "
                            f"{shown}{TableSettings().street_limit})")


def add_mode_option(group, default="Conservative", help_text=None):
    group.add_argument("--mode", type=mode, default=default, metavar="|".join(MODES),
                       help=help_text or "the strategy's level rules: Conservative or "
                                         "Normal, any letter case (default: %(default)s)")


def add_wait_option(group, several=False):
    """--wait: the losing streak, in spins, sat out before staking (with `several`, a
    comma-separated list of them). On a fair wheel it changes only the time."""
    if several:
        group.add_argument("--wait", type=counts, default=(0,), metavar="SPINS[,SPINS...]",
                           help="losing streaks, in spins, to sit out before staking, "
                                "comma-separated; waiting changes only the time and the "
                                "money per hour (default: 0)")
    else:
        group.add_argument("--wait", type=count, default=0, metavar="SPINS",
                           help="losing streak, in spins, to sit out before staking; 0 "
                                "stakes every spin (default: %(default)s)")


def add_chart_option(parser, what):
    """--chart PNG: where to draw `what`."""
    parser.add_argument("--chart", metavar="PNG", default=None,
                        help=f"write {what} to this PNG file; an existing file is replaced "
                             "only when it is a PNG (default: no chart)")


def add_pace_option(parser):
    from paper_table.table.table import TableSettings

    parser.add_argument("--seconds-per-spin", type=seconds_per_spin, metavar="SECONDS",
                        default=TableSettings().spin_seconds,
                        help="time one spin of the wheel takes, in seconds; every time figure "
                             "(minutes, hours, per hour) follows it (default: %(default)s, "
                             "the paper table's own pace)")


# -- output files -----------------------------------------------------------------------
# The checks of settings themselves live in paper_table.table.checks, shared with the
# paper table's sessions; these refuse output files before any work is done.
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


def needs(*names):
    """Refuses to go on without the libraries `names` (of the paper extra), naming the
    interpreter that lacks them: the one a player installed into is often another."""
    for name in names:
        try:
            __import__(name)
        except ImportError:
            raise CommandError(
                f"the paper table needs {name}, which {sys.executable} cannot import: install "
                f"the paper extra into that interpreter ({sys.executable} -m pip install "
                "'.[paper]' in the source folder)") from None


def one_line(error):
    """The text of `error` on one line, with the file an OSError is about."""
    if isinstance(error, OSError) and error.filename is not None:
        text = f"{error.strerror or error}: {error.filename!r}"
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())
