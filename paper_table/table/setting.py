"""A command's settings, read and checked once, where the command starts.

`Setting` holds what a player chose (money in whole cents, the table's chips, the
mode, the waiting counts, the table's limits and pace) and refuses, while it is
made, every setting no session could be played with, with the same words for every
command: play and replay, odds, advise, bankroll, explore and table all build one
(`Setting.of_options`). What runs below takes it as it is and checks nothing again,
and reads it through its views: `session_settings()` for a live session on the paper
table, `table_settings()` for the table itself, and `simulator_arguments` for the
module's simulator and exact solvers.

The amounts of a grid command (advise, explore) are the balance alone: its goals and
max losses are shares of it, so `goal` and `max_loss` are None there; a command
that tries every chip (odds, advise) has no `base_unit`.
"""

import dataclasses
import math

from paper_table.errors import CommandError
from paper_table.table import money
from paper_table.table import checks
from paper_table.table.checks import (CURRENCY, LARGEST_AMOUNT, MODES, STREETS,  # noqa: F401
                                      check_text, first_stake_refusal, miss_chance)
from paper_table.table.table import TableError, TableSettings

# The paper table's own: its chips, street limit, pace (seconds a spin takes) and the
# spins after which it stops a session. Every command's defaults are these.
_TABLE = TableSettings()
DEFAULT_CHIPS = _TABLE.chips
DEFAULT_STREET_LIMIT = _TABLE.street_limit
DEFAULT_PACE = _TABLE.spin_seconds
DEFAULT_SPIN_LIMIT = _TABLE.max_spins


@dataclasses.dataclass(frozen=True)
class Setting:
    """One command's checked settings. Amounts are whole cents (ints); `amount(name)`
    gives the host's number of one (an int for whole units, else a float)."""
    balance: int
    goal: int = None
    max_loss: int = None
    base_unit: int = None
    chips: tuple = tuple(money.to_cents(chip) for chip in DEFAULT_CHIPS)
    street_limit: int = money.to_cents(DEFAULT_STREET_LIMIT)
    mode: str = "Conservative"       # None: both modes (a grid)
    waits: tuple = (0,)
    seconds_per_spin: float = DEFAULT_PACE
    bias: dict = None                # {number: weight} of the wheel played, None: fair
    spin_limit: int = DEFAULT_SPIN_LIMIT
    casino: str = "Paper"
    to_addr: str = "player@example.com"
    balance_name: str = "balance"    # "bankroll" for a series of sessions
    max_minutes: float = None        # a session's cap in minutes at the table, None: none

    def __post_init__(self):
        _check(self)

    @classmethod
    def of_options(cls, args, balance_name="balance", **given):
        """The command's Setting from its parsed options (argparse's namespace), checked
        once here; `given` overrides what the options say (explore's first pace, ...)."""
        def option(name, default=None):
            value = getattr(args, name, None)
            return default if value is None else value

        waits = option("wait", 0)
        fields = dict(balance=option(balance_name), goal=option("goal"),
                      max_loss=option("max_loss"), base_unit=option("base_unit"),
                      chips=option("chips", DEFAULT_CHIPS),
                      street_limit=option("street_limit", DEFAULT_STREET_LIMIT),
                      mode=getattr(args, "mode", None),
                      waits=tuple(waits) if isinstance(waits, (tuple, list)) else (waits,),
                      seconds_per_spin=option("seconds_per_spin", DEFAULT_PACE),
                      bias=option("bias"), casino=option("casino", "Paper"),
                      to_addr=option("to", "player@example.com"), balance_name=balance_name,
                      max_minutes=option("max_minutes"))
        fields.update(given)
        return cls.of(**fields)

    @classmethod
    def of(cls, balance, goal=None, max_loss=None, base_unit=None, chips=DEFAULT_CHIPS,
           street_limit=DEFAULT_STREET_LIMIT, **rest):
        """The Setting of amounts given as the host's numbers (checked)."""
        def cents(value, name):
            return None if value is None else money.to_cents(value, name)

        return cls(balance=cents(balance, "balance"), goal=cents(goal, "goal"),
                   max_loss=cents(max_loss, "max loss"),
                   base_unit=cents(base_unit, "base unit"),
                   chips=tuple(money.to_cents(chip, "chip") for chip in chips),
                   street_limit=cents(street_limit, "street limit"), **rest)

    def amount(self, name):
        """The host's number for the amount `name` ("balance", "goal", ...)."""
        cents = getattr(self, name)
        return None if cents is None else money.from_cents(cents)

    @property
    def wait(self):
        """The (first) waiting count."""
        return self.waits[0]

    @property
    def max_spins(self):
        """The cap in table spins of `max_minutes` at the table's pace (None: no cap)."""
        return spins_in(self.max_minutes, self.seconds_per_spin)

    @property
    def chip_amounts(self):
        return tuple(money.from_cents(chip) for chip in self.chips)

    @property
    def simulator_arguments(self):
        """The simulator's view: the session's money rules as `Velloran_Simulate_Live`
        and `Velloran_Exact_Odds` take them, in the host's numbers: the positional
        (base unit, balance, goal, max loss, mode, street limit) and the keywords
        ({"wait": the first waiting count})."""
        return ((self.amount("base_unit"), self.amount("balance"), self.amount("goal"),
                 self.amount("max_loss"), self.mode, self.amount("street_limit")),
                {"wait": self.wait})

    def session_settings(self, **session_only):
        """The live session's view: the `SessionSettings` a session on the paper table
        plays with, its amounts in the host's numbers; `session_only` gives what only
        a session has (live_stats, ...)."""
        from paper_table.table.session import SessionSettings

        amount = self.amount
        return SessionSettings(base_unit=amount("base_unit"), balance=amount("balance"),
                               goal=amount("goal"), max_loss=amount("max_loss"),
                               wait=self.wait, mode=self.mode, casino=self.casino,
                               to_addr=self.to_addr, **session_only)

    def table_settings(self, **table_only):
        """The paper table's view: the `TableSettings` of its chips, street limit, pace,
        spin limit, bias and the session's cap in spins; `table_only` gives what only
        the simulated table has (method, light_polls, charts, ...)."""
        return TableSettings(chips=self.chip_amounts, street_limit=self.amount("street_limit"),
                             spin_seconds=self.seconds_per_spin, max_spins=self.spin_limit,
                             bias=self.bias, session_spins=self.max_spins, **table_only)

    def above_limits(self, chip):
        """Why the chip searches pass over `chip` (cents), or None: it is above the
        goal, the balance or the max loss."""
        for limit, what in ((self.goal, "goal"), (self.balance, "balance"),
                            (self.max_loss, "max loss")):
            if limit is not None and chip > limit:
                return f"above the {what}"
        return None

    def why_not_staked(self, chip):
        """Why a session with `chip` (cents) as its base unit is not considered under
        the rules played, or None: the chip is above the goal, the balance or the max
        loss, or its first stake does not fit the max loss or the street limit."""
        return self.above_limits(chip) or first_stake_refusal(chip, self.max_loss,
                                                              self.street_limit, "chip")


def _check(s):
    for name in ("balance", "goal", "max_loss", "base_unit", "street_limit"):
        value = getattr(s, name)
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise TypeError(f"{name} must be whole cents (an int), not {value!r}")
        if value is not None and abs(value) > LARGEST_AMOUNT * 100:
            raise CommandError(f"the {name.replace('_', ' ')} {money.from_cents(value)} is "
                               f"more than {LARGEST_AMOUNT:,}")
    if s.mode is not None and s.mode not in MODES:
        raise CommandError(f"{s.mode!r} is not a mode: choose {' or '.join(MODES)}")
    if not (math.isfinite(s.seconds_per_spin) and s.seconds_per_spin > 0):
        raise CommandError(f"a spin must take above 0 seconds, not {s.seconds_per_spin}")
    # The engine judges the setting, with the words the page's engine shows too.
    why = checks._engine()._setting_refusal(
        balance=s.balance, goal=s.goal, max_loss=s.max_loss, base_unit=s.base_unit,
        street_limit=s.street_limit, chips=s.chips,
        waits=[min(wait, checks._LONGEST_WAIT) for wait in s.waits],
        spin_limit=s.spin_limit, miss=miss_chance(s.bias), biased=bool(s.bias),
        balance_name=s.balance_name,
        max_minutes=None if s.max_minutes is None else float(s.max_minutes))
    why = checks.as_typed(why, s.waits)
    if why and why.startswith("laying out "):
        raise TableError(why)
    if why:
        raise CommandError(why)
    check_text("--casino", s.casino)
    check_text("--to", s.to_addr)


def spins_in(max_minutes, seconds_per_spin):
    """The table spins that `max_minutes` hold at `seconds_per_spin` a spin (whole
    spins only: floor(minutes x 60 / seconds), the engine's one conversion, which the
    page's engine makes too); None for no cap."""
    if max_minutes is None:
        return None
    return int(checks._engine()._spins_in(float(max_minutes), float(seconds_per_spin)))
