"""Money on the paper table is kept in whole cents, so chip sums never drift."""

from decimal import Decimal, InvalidOperation
import math


def to_cents(value, what="amount"):
    """The whole number of cents in `value` (an int or a float holding whole cents)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"{what} must be finite, not {value!r}")
    try:
        # repr gives the shortest text that reads back as the same float, so
        # 0.1 becomes exactly 10 cents instead of 10.000000000000002.
        cents = Decimal(repr(value)) * 100
    except InvalidOperation as error:  # pragma: no cover - repr of a number always parses
        raise ValueError(f"{what} {value!r} is not a money value") from error
    if cents != cents.to_integral_value():
        raise ValueError(f"{what} {value!r} is not a whole number of cents")
    return int(cents)


def from_cents(cents):
    """The host's number for a sum of cents: an int for whole units, else a float."""
    return cents // 100 if cents % 100 == 0 else cents / 100


def show(cents):
    """Cents as text with two decimals, for messages and files."""
    sign = "-" if cents < 0 else ""
    return f"{sign}{abs(cents) // 100}.{abs(cents) % 100:02d}"
