"""The checks of a session's settings with their refusal texts, which every command
and the paper table's own sessions share, so that one mistake gets one refusal text
wherever it is made. Each raises CommandError (a ValueError). The numeric rules and
their words are the engine's (the module's `_setting_refusal` and its kin), which the
explorer page's engine applies too."""

from paper_table.errors import CommandError
from paper_table.table import money

STREETS = 8                    # a stake covers eight streets
# Beyond this a float no longer holds every cent the strategy computes.
LARGEST_AMOUNT = 1_000_000_000
CURRENCY = "USD"               # the paper table's currency
MODES = ("Conservative", "Normal")


def _engine():
    """The Velloran module, whose engine judges every setting (the page's engine judges
    with the same code and words)."""
    from paper_table.table.host import import_velloran

    return import_velloran()


def check_amounts(balance, goal, max_loss, base_unit=None, goal_above_zero=True,
                  balance_name="balance"):
    """`check_cents` of amounts given as the host's numbers: each must be whole cents."""
    given = {balance_name: balance, "goal": goal, "max loss": max_loss,
             "base unit": base_unit}
    cents = {name: None if value is None else money.to_cents(value, name)
             for name, value in given.items()}
    check_cents(cents[balance_name], cents["goal"], cents["max loss"], cents["base unit"],
                goal_above_zero, balance_name)


def check_cents(balance, goal, max_loss, base_unit=None, goal_above_zero=True,
                balance_name="balance"):
    """Refuses money settings (whole cents) no session can be played with: a balance or
    base unit of 0 or less, a goal of 0 or less (`goal_above_zero`; else a negative
    goal), a negative max loss and a loss limit above the balance. A goal or max loss of
    None is not checked (a grid's)."""
    why = _engine()._setting_refusal(balance=balance, goal=goal, max_loss=max_loss,
                                     base_unit=base_unit, balance_name=balance_name,
                                     goal_above_zero=goal_above_zero)
    if why:
        raise CommandError(why)


def first_stake_refusal(unit, max_loss=None, street_limit=None, name="base unit",
                        bet=None):
    """Why a session whose base unit is `unit` cents can stake no spin at all, or None:
    its first stake (8 of the unit) is above the max loss (cents), or its share on one
    of its positions (the eight streets; with a classic system's `bet`, the numbers it
    covers, the positions of that bet) is above the table's street limit (cents)."""
    return _engine()._first_stake_refusal(unit, max_loss, street_limit, name, bet)


# The chance that a spin of a fair wheel misses the eight streets the strategy would
# stake (13 of 37 numbers), which lengthens its losing streak while it waits.
MISS = 13 / 37
ZERO_GROUP = (0, 1, 2)       # street indices that share numbers: at most one is staked


def _street_numbers(street):
    if street == 0:
        return (0, 1, 2)
    if street == 1:
        return (0, 2, 3)
    return tuple(range(3 * street - 5, 3 * street - 2))


def miss_chance(bias=None):
    """The chance that a spin misses the eight streets the strategy stakes. On a
    biased wheel ({number: weight}) the strategy keeps the streets credited most
    recently, which are the likeliest ones: the chance is that of the eight likeliest
    streets (at most one of the zero group), the least a choice can miss."""
    if not bias:
        return MISS
    total = sum(bias.get(number, 1) for number in range(37))
    chance = {street: sum(bias.get(n, 1) for n in _street_numbers(street)) / total
              for street in range(14)}
    others = sorted((chance[s] for s in range(14) if s not in ZERO_GROUP), reverse=True)
    covered = max(max(chance[s] for s in ZERO_GROUP) + sum(others[:7]), sum(others[:8]))
    return max(0.0, 1 - covered)


# Waits beyond this are refused alike: their mean is past any table's limit.
_LONGEST_WAIT = 2 ** 62


def check_wait(wait, spin_limit, bias=None):
    """Refuses a --wait that would on average take more spins than the table's limit
    on the wheel played (`bias`, None for a fair wheel)."""
    why = _engine()._wait_refusal(min(wait, _LONGEST_WAIT), spin_limit, miss_chance(bias),
                                  bool(bias))
    if why:
        raise CommandError(as_typed(why, (wait,)))


def as_typed(why, waits):
    """The engine's refusal `why` naming the wait as it was typed: a wait past
    _LONGEST_WAIT is judged as _LONGEST_WAIT (the engine's whole numbers end near it),
    and the first such wait is the one refused."""
    over = next((wait for wait in waits if wait > _LONGEST_WAIT), None)
    return why.replace(str(_LONGEST_WAIT), str(over)) if why and over is not None else why


def check_text(option, text):
    """Refuses a text that goes into a session record or an e-mail header (the
    casino's name, the report's address) when it holds a line break or another
    control character, which would break the record's line or the header."""
    if text is None:
        return
    if not isinstance(text, str):
        raise TypeError(f"{option} must be a text, not {type(text).__name__}")
    bad = next((c for c in text if not c.isprintable() and c != " "), None)
    if bad is not None:
        raise CommandError(f"{option} {text!r} holds the control character {bad!r} (a line "
                           "break or the like), which a session record or an e-mail header "
                           "cannot hold")
