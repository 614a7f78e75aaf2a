"""The checks of a session's settings with their refusal texts, which every command
and the paper table's own sessions share, so that one mistake gets one refusal text
wherever it is made. Each raises CommandError (a ValueError)."""

from paper_table.errors import CommandError
from paper_table.table import money

STREETS = 8                    # a stake covers eight streets
# Beyond this a float no longer holds every cent the strategy computes.
LARGEST_AMOUNT = 1_000_000_000
CURRENCY = "USD"               # the paper table's currency
MODES = ("Conservative", "Normal")


def check_amounts(balance, goal, max_loss, base_unit=None, goal_above_zero=True):
    """Refuses money settings no session can be played with: amounts that are not
    whole cents, a balance or base unit of 0 or less, a negative goal or max loss,
    a loss limit above the balance and (`goal_above_zero`) a goal of 0."""
    amounts = {"balance": balance, "goal": goal, "max loss": max_loss}
    if base_unit is not None:
        amounts["base unit"] = base_unit
    cents = {name: money.to_cents(value, name) for name, value in amounts.items()}
    for name in ("base unit", "balance"):
        if cents.get(name, 1) <= 0:
            raise CommandError(f"the {name} must be above 0")
    if goal_above_zero and cents["goal"] == 0:
        raise CommandError("the goal must be above 0: a session with goal 0 is won before "
                           "it stakes anything")
    for name in ("goal", "max loss"):
        if cents[name] < 0:
            raise CommandError(f"the {name} must be 0 or more")
    if cents["max loss"] > cents["balance"]:
        raise CommandError("the loss limit cannot exceed the balance: the table would not "
                           "take stakes the account cannot pay")


def check_playable(settings):
    """Refuses settings under which a session would end before its first stake."""
    check_amounts(settings.balance, settings.goal, settings.max_loss, settings.base_unit)
    first = STREETS * money.to_cents(settings.base_unit)
    if first > money.to_cents(settings.max_loss):
        raise CommandError(f"the first stake, {STREETS} streets of the base unit "
                           f"{settings.base_unit} ({money.show(first)}), is more than the "
                           f"max loss {settings.max_loss}: no spin could be staked")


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


