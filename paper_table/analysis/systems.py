"""Velloran beside the classic betting systems, solved exactly.

Every system is asked the same question as Velloran: at this balance, goal, max loss
and table limit, with a first stake of 8 base units (the unit of every classic system),
what is the chance of the goal, the price per session and per hour, the time at the
table, and the worst that can happen. `Velloran_Exact_System_Odds` solves each session's
chain; this module gathers the answers into rows, orders them by the player's objective
and says in words what Velloran trades against flat betting on the same 24 numbers.

On a fair wheel the choice of streets cannot matter, so in money terms Velloran is a
doubling progression on 24 of the 37 numbers: the comparison shows what the progression
changes (how much is staked and when: often a higher chance of a small win for a rarer,
larger loss) at the same house edge of 1/37 on every unit staked.

Nothing here prints: `velloran compare` and the explorer present the rows.
"""

import dataclasses

from paper_table.analysis import advisor
from paper_table.table import checks, money

SYSTEMS = ("velloran", "flat", "martingale", "dalembert", "fibonacci", "paroli")
BETS = (24, 18, 12, 1)
NAMES = {"velloran": "Velloran", "flat": "flat", "martingale": "Martingale",
         "dalembert": "D'Alembert", "fibonacci": "Fibonacci", "paroli": "Paroli"}
BET_NAMES = {24: "24 numbers", 18: "even money", 12: "a dozen", 1: "one number"}
OBJECTIVES = ("chance", "loss-per-hour", "loss-per-session")
# By default every classic system on Velloran's 24 numbers and on an even-money
# chance, beside Velloran itself.
DEFAULT_BETS = (24, 18)


@dataclasses.dataclass(frozen=True)
class Row:
    """One system on one bet, with its exact figures; `refusal` is set (and the
    figures are None) when its chain cannot be solved, or when its first stake cannot
    be placed (`cannot_stake`): such a session never plays and is never ranked."""
    system: str
    bet: int
    seconds_per_spin: float
    refusal: str = None
    cannot_stake: bool = False
    chance: float = None            # % chance of the goal
    p_loss_limit: float = None
    p_table_limit: float = None
    expected_profit: float = None   # per session
    expected_spins: float = None
    largest_loss: float = None
    largest_stake: float = None
    states: int = None
    p_time_limit: float = 0.0       # the chance that a cap in table spins ends a session
    length_quantiles: dict = None   # {50, 90, 99: table spins}, where it can be had
    capped: bool = False            # the session ends after a cap in table spins

    @property
    def solved(self):
        return self.refusal is None

    @property
    def label(self):
        return f"{NAMES[self.system]} on {BET_NAMES[self.bet]}"

    @property
    def minutes(self):
        return self.expected_spins * self.seconds_per_spin / 60

    def length_minutes(self, share):
        """Minutes by which a session has ended with `share` % chance; None uncapped."""
        spins = (self.length_quantiles or {}).get(share)
        return None if spins is None else spins * self.seconds_per_spin / 60

    @property
    def profit_per_hour(self):
        hours = self.minutes / 60
        return self.expected_profit / hours if hours > 0 else 0.0

    def figures(self):
        """The row as plain values, as the explorer's systems panel holds it."""
        out = {"system": self.system, "bet": self.bet}
        if not self.solved:
            out["refusal"] = self.refusal
            out["cannot_stake"] = self.cannot_stake
            return out
        out.update(chance=self.chance, p_loss_limit=self.p_loss_limit,
                   p_table_limit=self.p_table_limit, expected_profit=self.expected_profit,
                   profit_per_hour=self.profit_per_hour, expected_minutes=self.minutes,
                   expected_spins=self.expected_spins, largest_loss=self.largest_loss,
                   largest_stake=self.largest_stake, states=self.states)
        if self.capped:
            out["p_time_limit"] = self.p_time_limit
        if self.length_quantiles:
            out["length_minutes"] = {f"{share}%": self.length_minutes(share)
                                     for share in (50, 90, 99)}
        return out

    def document(self):
        """The row as `velloran compare --json` writes it: chances from 0 to 1, as in
        every JSON document, and the spins named for what they count, the spins at the
        table (Velloran's waiting spins included)."""
        names = {"expected_spins": "expected_table_spins"}
        return {names.get(key, key): value / 100 if key == "chance" else value
                for key, value in self.figures().items()}


def pairs(systems=SYSTEMS, bets=DEFAULT_BETS):
    """The (system, bet) pairs to compare: Velloran on its own 24 numbers, every other
    system on each bet."""
    out = []
    for system in systems:
        for bet in ((24,) if system == "velloran" else bets):
            if (system, bet) not in out:
                out.append((system, bet))
    return out


def solve_row(velloran, system, bet, balance, goal, max_loss, base_unit, mode, street_limit,
              seconds_per_spin=30.0, wait=0, max_spins=None):
    """The row of one system on one bet under the live session's money rules; the
    amounts are whole cents. `wait`, the losing streak Velloran sits out before each
    fresh stake, lengthens Velloran's time only: the classic systems stake every spin.
    `max_spins` ends every session after that many table spins.
    A system whose first stake (8 base units over the bet's positions) does not fit the
    max loss or the street limit is marked as one that cannot stake, as every command
    refuses such a Velloran session."""
    why_not = checks.first_stake_refusal(base_unit, max_loss, street_limit, bet=bet)
    if why_not:
        return Row(system, bet, seconds_per_spin, refusal=why_not, cannot_stake=True)
    try:
        figures = _system_odds(velloran, system, bet, balance, goal, max_loss, base_unit, mode,
                               street_limit, wait if system == "velloran" else 0, max_spins)
        stake = figures["largest_stake"]
        if stake is None:
            # Velloran's Levels: searched exactly by the advisor, as `odds` does.
            stake = money.from_cents(
                advisor.largest_stake(velloran, base_unit, balance, goal, max_loss, mode,
                                      street_limit, wait=wait, max_spins=max_spins)
                if figures["expected_spins"] > 0 else 0)
    except ValueError as error:
        return Row(system, bet, seconds_per_spin, refusal=" ".join(str(error).split()))
    return Row(system, bet, seconds_per_spin, chance=figures["percentage"],
               p_loss_limit=figures["loss_limit"], p_table_limit=figures["table_limit"],
               expected_profit=figures["expected_profit"],
               expected_spins=figures["expected_table_spins"],
               largest_loss=money.from_cents(advisor.largest_loss(balance,
                                                                  figures["final_balances"])),
               largest_stake=stake, states=figures["states"],
               p_time_limit=figures.get("time_limit", 0.0), capped=max_spins is not None,
               length_quantiles=figures.get("length_quantiles"))


def with_length(velloran, row, balance, goal, max_loss, base_unit, mode, street_limit,
                wait=0):
    """`row` with the quantiles of its session's length when uncapped: Velloran's own
    from Velloran_Exact_Session_Length (amounts in cents); a classic system's, or a
    session that can be endless (refused there), keeps none."""
    if not row.solved or row.length_quantiles is not None or row.system != "velloran":
        return row
    chip, balance, goal, max_loss, street_limit = (
        money.from_cents(cents) for cents in (base_unit, balance, goal, max_loss, street_limit))
    try:
        lengths = velloran.Velloran_Exact_Session_Length(chip, balance, goal, max_loss, mode,
                                                         street_limit, wait=wait)
    except (AttributeError, ValueError):
        return row
    return dataclasses.replace(row, length_quantiles=lengths["quantiles"])


def _system_odds(velloran, system, bet, balance, goal, max_loss, base_unit, mode, street_limit,
                 wait=0, max_spins=None):
    """The module's answer for one system, the amounts (cents) as its numbers."""
    balance, goal, max_loss, base_unit, street_limit = (
        money.from_cents(cents) for cents in (balance, goal, max_loss, base_unit, street_limit))
    return velloran.Velloran_Exact_System_Odds(system, bet, base_unit, balance, goal, max_loss,
                                               mode, street_limit,
                                               **({"wait": wait} if wait else {}),
                                               **({"max_spins": max_spins}
                                                  if max_spins is not None else {}))


def final_balances(velloran, row, balance, goal, max_loss, base_unit, mode, street_limit,
                   max_spins=None):
    """(balances, probabilities) of a solved row, for the chart; amounts in cents."""
    figures = _system_odds(velloran, row.system, row.bet, balance, goal, max_loss, base_unit,
                           mode, street_limit, max_spins=max_spins)
    return ([b for b, _ in figures["final_balances"]],
            [p for _, p in figures["final_balances"]])


def ranked(rows, objective="chance"):
    """Solved rows best first by the objective, as `odds` ranks its settings (the
    chance: ties to the cheaper; a loss: ties to the higher chance), then the shorter
    time; the refused ones last in their order."""
    def key(row):
        loss, hourly = -row.expected_profit, -row.profit_per_hour
        first = {"chance": (-row.chance, loss), "loss-per-hour": (hourly, -row.chance),
                 "loss-per-session": (loss, -row.chance)}[objective]
        return (*first, row.minutes)

    solved = sorted((row for row in rows if row.solved), key=key)
    return solved + [row for row in rows if not row.solved]


def _amount(value, currency):
    return f"{abs(value):,.2f} {currency}"


def against_flat(rows, currency):
    """What Velloran gains or gives up against flat betting on the same 24 numbers, in
    one sentence; None when either is not among the solved rows."""
    found = {(row.system, row.bet): row for row in rows if row.solved}
    ours, flat = found.get(("velloran", 24)), found.get(("flat", 24))
    if ours is None or flat is None:
        return None
    chance = "raises" if ours.chance > flat.chance else "lowers"
    price = ("costs less" if ours.expected_profit > flat.expected_profit else "costs more")
    return (f"Against flat betting on the same 24 numbers, Velloran {chance} the chance of "
            f"the goal from {flat.chance:.1f}% to {ours.chance:.1f}% and {price} per "
            f"session ({_amount(ours.expected_profit, currency)} expected loss against "
            f"{_amount(flat.expected_profit, currency)}, in {ours.minutes:.1f} minutes "
            f"against {flat.minutes:.1f}); its worst session loses "
            f"{_amount(ours.largest_loss, currency)} with stakes up to "
            f"{_amount(ours.largest_stake, currency)}, flat betting's "
            f"{_amount(flat.largest_loss, currency)} with stakes of "
            f"{_amount(flat.largest_stake, currency)}. Both pay the house 1/37 of every "
            "unit staked.")
