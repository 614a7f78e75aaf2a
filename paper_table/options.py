"""What every command of the paper table shares: the option types (money, chips,
counts), the checks of settings with their refusal texts, `CommandError`, the exit
codes and the one-line error text.

A new command builds its options from the `add_*` helpers and the types here, and
raises `CommandError` (or lets `ValueError`, `OSError`, ... through) for a refusal:
`cli.main` turns it into one line on standard error and exit status `USAGE_ERROR`.
"""

import argparse

from . import money

USAGE_ERROR, INTERRUPTED = 2, 130
STREETS = 8                    # a stake covers eight streets
# Beyond these a float no longer holds every cent the strategy computes, or a run
# would fill the disk (a session folder takes about 100 kB) for hours.
LARGEST_AMOUNT = 1_000_000_000
MOST_SESSIONS = 10_000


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
