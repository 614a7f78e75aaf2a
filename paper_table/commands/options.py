"""What every command of the paper table shares: the option types (money, chips,
counts), the checks of settings with their refusal texts, `CommandError`, the exit
codes and the one-line error text.

A new command builds its options from the `add_*` helpers and the types here, and
raises `CommandError` (or lets `ValueError`, `OSError`, ... through) for a refusal:
`cli.main` turns it into one line on standard error and exit status `USAGE_ERROR`.
"""

import argparse
import contextlib
import importlib.util
import json
import math
import os
import re
import sys
import threading
import time

from paper_table.errors import CommandError
from paper_table.runs.files import chart_format, is_chart
from paper_table.show.documents import answer_document, exact_json, probability  # noqa: F401
from paper_table.table import money, setting
from paper_table.table.checks import (  # noqa: F401 (the commands' shared checks)
    CURRENCY, LARGEST_AMOUNT, MISS, MODES, STREETS, check_amounts, check_wait)

USAGE_ERROR, INTERRUPTED = 2, 130
# A command whose reader closed the pipe ends as a program stopped by SIGPIPE does.
CLOSED_PIPE = 141
# Beyond this a run would fill the disk (a session folder takes about 100 kB) for hours.
MOST_SESSIONS = 10_000
# A spin slower than an hour is a typing mistake, not a table.
MOST_SECONDS_PER_SPIN = 3600


class Parser(argparse.ArgumentParser):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # A value that starts with a minus and a digit ("-1,1", "-5", "-0.5") is a value,
        # not an option: its own check then names it.
        self._negative_number_matcher = re.compile(r"^-\.?\d")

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
    bad = next((value for value in values if money.to_cents(value) <= 0), None)
    if bad is not None:
        raise argparse.ArgumentTypeError(
            f"chips: {text!r} holds a chip of 0 or less ({bad}); commas separate the chips: "
            "write a half as 0.5, with a dot")
    if not values:
        raise argparse.ArgumentTypeError(f"chips: no chip value in {text!r}")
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


def add_base_unit_option(group, default=1, help_text=None):
    """--base-unit: the stake on each street at the start of a progression, made from
    the table's chips."""
    shown = "%(default)s" if default is not None else "none"
    group.add_argument("--base-unit", type=money_amount, default=default, metavar="AMOUNT",
                       help=(help_text or "the stake on each street at the start of a "
                             "progression, made from the table's chips")
                       + f" (default: {shown})")


def add_session_player_options(parser):
    """The player's settings of a live session: base unit, money, wait and mode; the
    group, for more."""
    player = player_group(parser)
    add_base_unit_option(player)
    add_money_options(player)
    add_wait_option(player)
    add_max_minutes_option(player)
    add_mode_option(player)
    return player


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


def add_chip_options(group, street_limit_default, chips_help=None):
    """--chips and --street-limit: the table's chips and its largest stake on a street."""
    add_chips_option(group, *([chips_help] if chips_help else []))
    add_street_limit_option(group, street_limit_default)
    group.add_argument("--casino", default="Paper", metavar="NAME",
                       help="casino name handed to the strategy (default: %(default)s)")


# --chips means the same in every command: the table's denominations, from which each
# base unit is made; the commands that try chips try each one as a base unit.
CHIPS_MADE = "the table's chips, which make the base unit"
CHIPS_TRIED = "the table's chips, each tried as the base unit"


def add_chips_option(group, help_text=CHIPS_MADE):
    group.add_argument("--chips", type=chips, default=DEFAULT_CHIPS, metavar="LIST",
                       help=f"{help_text}, comma-separated (default: %(default)s)")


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
    """--chart FILE: where to draw `what`, in the format the suffix names."""
    parser.add_argument("--chart", metavar="FILE.png|svg|pdf", default=None,
                        help=f"write {what} to this file, as PNG, SVG or PDF by its suffix; "
                             "an existing file is replaced only when it is a chart of that "
                             "format (default: no chart)")


def add_pace_option(parser):
    from paper_table.table.table import TableSettings

    parser.add_argument("--seconds-per-spin", type=seconds_per_spin, metavar="SECONDS",
                        default=TableSettings().spin_seconds,
                        help="time one spin of the wheel takes, in seconds; every time figure "
                             "(minutes, hours, per hour) follows it (default: %(default)s, "
                             "the paper table's own pace)")


def add_max_minutes_option(group):
    """--max-minutes: a session also ends after this many minutes at the table."""
    group.add_argument("--max-minutes", type=positive_minutes, default=None, metavar="MINUTES",
                       help="a session also ends after this many minutes at the table, "
                            "waiting included: floor(MINUTES x 60 / seconds per spin) table "
                            "spins, its balance then final (default: no time limit)")


def cap_words(setting):
    """The words every command shows of a session's time limit ("" without one)."""
    if setting.max_spins is None:
        return ""
    return (f", each session ended after {setting.max_minutes:g} minutes "
            f"({setting.max_spins} table spins) at the latest")


def spread_words(row):
    """The minutes by which a session has ended with 50%, 90% and 99% chance."""
    minutes = [row.length_minutes(share) for share in (50, 90, 99)]
    return "/".join("-" if m is None else f"{m:.1f}" for m in minutes)


def positive_minutes(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of minutes") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"the time must be above 0 minutes, not {text}")
    return value


# -- the command's settings, read once --------------------------------------------------
def setting_of(args, balance_name="balance", **given):
    """The command's `Setting` from its parsed options, checked once here; `given`
    overrides what the options say (explore's first pace, ...)."""
    def option(name, default=None):
        value = getattr(args, name, None)
        return default if value is None else value

    waits = option("wait", 0)
    fields = dict(balance=option(balance_name), goal=option("goal"),
                  max_loss=option("max_loss"), base_unit=option("base_unit"),
                  chips=option("chips", setting.DEFAULT_CHIPS),
                  street_limit=option("street_limit", setting.DEFAULT_STREET_LIMIT),
                  mode=getattr(args, "mode", None),
                  waits=tuple(waits) if isinstance(waits, (tuple, list)) else (waits,),
                  seconds_per_spin=option("seconds_per_spin", setting.DEFAULT_PACE),
                  bias=option("bias"), casino=option("casino", "Paper"),
                  to_addr=option("to", "player@example.com"), balance_name=balance_name,
                  max_minutes=option("max_minutes"))
    fields.update(given)
    return setting.Setting.of(**fields)


# -- shared outputs: objectives, JSON ------------------------------------------------------
OBJECTIVES = ("chance", "loss-per-hour", "loss-per-session")
OBJECTIVE_WORDS = {"chance": "the highest chance of reaching the goal",
                   "loss-per-hour": "the smallest expected loss per hour at the table",
                   "loss-per-session": "the smallest expected loss per session"}


def add_optimise_option(parser, default="chance"):
    """--optimise chance|loss-per-hour|loss-per-session: what a recommendation makes
    best. `objective_key(name)` ranks solved cells by it."""
    parser.add_argument("--optimise", "--optimize", choices=OBJECTIVES, default=default,
                        metavar="|".join(OBJECTIVES),
                        help="what the recommended setting makes best: the chance of the "
                             "goal, the expected loss per hour or per session (default: "
                             "%(default)s)")


def objective_key(objective):
    """A sort key of advisor cells: the best cell for `objective` sorts first; ties go
    to the higher chance, then the smaller loss per session."""
    if objective == "chance":
        return lambda cell: (-cell.chance, cell.expected_loss)
    if objective == "loss-per-hour":
        return lambda cell: (cell.loss_per_hour if math.isfinite(cell.loss_per_hour)
                             else math.inf, -cell.chance)
    if objective == "loss-per-session":
        return lambda cell: (cell.expected_loss, -cell.chance)
    raise ValueError(f"unknown objective {objective!r}: choose {', '.join(OBJECTIVES)}")


def add_json_option(parser, what="the answer"):
    parser.add_argument("--json", action="store_true",
                        help=f"print {what} as one JSON document instead of the tables "
                             "(keys in docs/commands.md; money as numbers; default: the "
                             "tables)")


def finite(value):
    """A number for JSON: None in place of NaN or infinity (JSON has neither)."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def print_json(document, out):
    """Prints `document` as one JSON document (NaN and infinity as null)."""
    def clean(value):
        if isinstance(value, dict):
            return {str(k): clean(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [clean(v) for v in value]
        return finite(value)

    print(json.dumps(clean(document), indent=2, allow_nan=False), file=out)


# -- progress -------------------------------------------------------------------------------
FIRST_NOTE_SECONDS = 2      # work quicker than this says nothing
NOTE_EVERY_SECONDS = 5      # then a line this often (in a pipe or a log)


class _ProgressLines:
    """Progress in a pipe or a log: after `FIRST_NOTE_SECONDS`, one line on `err` every
    `NOTE_EVERY_SECONDS` saying how far the work is; a quick job says nothing."""

    def __init__(self, total, err, desc, unit):
        self.total, self.err, self.desc, self.unit = total, err, desc, unit
        self.n = 0
        self.started = time.monotonic()
        self.due = self.started + FIRST_NOTE_SECONDS

    def update(self, n=1):
        self.n += n
        now = time.monotonic()
        if now >= self.due:
            share = f" ({100 * self.n / self.total:.0f}%)" if self.total else ""
            print(f"{self.desc}: {self.n:,} of {self.total:,} {self.unit}s{share}, "
                  f"{now - self.started:.0f} s", file=self.err, flush=True)
            self.due = now + NOTE_EVERY_SECONDS

    @staticmethod
    def write(text, file=None):
        print(text, file=file)

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def _shown_to_a_person(err):
    """"terminal", "stream" (a pipe or a log file someone reads) or None: a stream in
    memory (a program that runs the command and reads its answer) gets no progress."""
    if hasattr(err, "isatty") and err.isatty():
        return "terminal"
    try:
        err.fileno()
    except (AttributeError, OSError, ValueError):
        return None
    return "stream"


def progress(total, err, desc, unit, leave=True):
    """A progress display of `total` steps on `err`: a bar on a terminal, a line every
    few seconds in a pipe or a log. Both have update(n) and write(text, file)."""
    shown = _shown_to_a_person(err)
    if shown == "terminal":
        from tqdm import tqdm

        return tqdm(total=total, desc=desc, unit=unit, file=err, dynamic_ncols=True,
                    leave=leave)
    lines = _ProgressLines(total, err, desc, unit)
    if shown is None:
        lines.due = math.inf
    return lines


@contextlib.contextmanager
def still_working(err, what, first=FIRST_NOTE_SECONDS, every=NOTE_EVERY_SECONDS):
    """Says on `err` that `what` is still under way once it has taken `first` seconds,
    then every `every` seconds: on a terminal one line rewritten in place, in a pipe
    or a log one line each time. The work runs in the caller's thread (the module's
    solvers release the interpreter lock while they compute); a quick one says
    nothing."""
    shown_to = _shown_to_a_person(err)
    if shown_to is None:
        yield
        return
    done = threading.Event()
    started = time.monotonic()
    terminal = shown_to == "terminal"
    shown = []

    def note():
        wait = first
        while not done.wait(wait):
            line = f"{what}... {time.monotonic() - started:.0f} s"
            print(f"\r{line}" if terminal else line, end="" if terminal else "\n",
                  file=err, flush=True)
            shown.append(line)
            wait = every

    thread = threading.Thread(target=note, daemon=True)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()
        if shown and terminal:
            print(file=err, flush=True)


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
    """Refuses a chart path that would fail late, replace anything but a chart of its
    format, or name a format the charts are not written in: the suffix names the
    format (.png, .svg or .pdf)."""
    form = chart_format(path)
    # A file of the player's is named first, whatever its name ends in.
    check_output_target(path, option, lambda p: is_chart(p, form or "png"), "chart",
                        f"a {(form or 'png').upper()} chart")
    if form is None:
        raise CommandError(f"{option} {path!r}: a chart is written as PNG, SVG or PDF, named "
                           "by its suffix: end the name in .png, .svg or .pdf")


def needs(*names):
    """Refuses to go on without the libraries `names` (of the paper extra), naming the
    interpreter that lacks them: the one a player installed into is often another. A
    library is found, not imported: a command loads it only where it uses it."""
    for name in names:
        if importlib.util.find_spec(name) is None:
            raise CommandError(
                f"the paper table needs {name}, which {sys.executable} cannot import: install "
                f"the paper extra into that interpreter ({sys.executable} -m pip install "
                "'.[paper]' in the source folder)")


def one_line(error):
    """The text of `error` on one line, with the file an OSError is about."""
    if isinstance(error, OSError) and error.filename is not None:
        text = f"{error.strerror or error}: {error.filename!r}"
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())
