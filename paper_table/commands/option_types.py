"""The types of the commands' options: money in whole cents, chips, the mode, counts,
seconds and minutes. Each reads one option's text and refuses a bad one with the words
argparse shows on its line.
"""

import argparse
import math

from paper_table.table import money
from paper_table.table.checks import LARGEST_AMOUNT, MODES


# Beyond this a run would fill the disk (a session folder takes about 100 kB) for hours.
MOST_SESSIONS = 10_000
# A spin slower than an hour is a typing mistake, not a table.
MOST_SECONDS_PER_SPIN = 3600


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


def _positive_time(text, unit, what):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of {unit}") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"{what} above 0 {unit}, not {text}")
    return value


def positive_minutes(text):
    return _positive_time(text, "minutes", "the time must be")


def positive_hours(text):
    return _positive_time(text, "hours", "the evening must last")
