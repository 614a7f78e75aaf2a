"""The live session's money rules, stepped over win/loss sequences.

A live session's money follows from whether each spin's chosen streets won: the
stake is priced from the progression level, charged, a win credits the payout,
the level moves by the mode's rules, waiting counts losses of the choice in force,
and the session ends at the goal, at the loss floor or at the street limit. Given
the wins and losses, these rules alone give the outcome, the final balance and the
spins, so a choice of streets other than the strategy's (random streets, say) can
be played by the same rules without a table.

Many sessions are stepped at once, one lane each, with numpy. Balances are kept in
whole cents: every stake and payout is priced per level with the session's own
Python arithmetic (two-decimal rounding of binary values included), and each
comparison is made between the same binary values the session compares, so the
lanes end exactly where the sessions do.
"""

import dataclasses

import numpy

from paper_table.table import money
from paper_table.table.session import RECORDING_ENDED

OUTCOMES = ("Won", "Lost", "Tied", "Table Limit", RECORDING_ENDED)
WON, LOST, TIED, TABLE_LIMIT, CUT_SHORT = range(len(OUTCOMES))
CHECK, WAIT, STAKE = range(3)          # where a lane is in its session's loop


@dataclasses.dataclass(frozen=True)
class Rules:
    """A live session's money settings, as `Velloran_Strategy` receives them."""
    base_unit: float
    balance: float
    goal: float
    max_loss: float
    wait: int
    mode: str
    street_limit: float

    @classmethod
    def of(cls, settings, table_settings):
        return cls(settings.base_unit, settings.balance, settings.goal, settings.max_loss,
                   settings.wait, settings.mode, table_settings.street_limit)


class _Levels:
    """Per progression level: the stake and payout in cents, the balance the loop
    needs to stake it (start - max loss + stake, as the session computes it) and
    whether its stake per street stays within the street limit. Levels below the
    first whose stake rounds to 0 price as that one, levels above the first whose
    stake passes goal + max loss (which no balance in play can cover) as that one."""

    def __init__(self, rules):
        start, max_loss = round(rules.balance, 2), round(rules.max_loss, 2)
        bound = money.to_cents(round(rules.goal, 2)) + money.to_cents(max_loss)
        lowest = 1
        while self._stake(lowest, rules) != 0:
            lowest -= 1
        highest = 1
        while money.to_cents(self._stake(highest, rules)) <= bound:
            highest += 1
        self.lowest = lowest
        stakes = [self._stake(level, rules) for level in range(lowest, highest + 1)]
        self.stake = numpy.array([money.to_cents(s) for s in stakes], dtype=numpy.int64)
        self.payout = numpy.array([money.to_cents(round(12 * s / 8, 2)) for s in stakes],
                                  dtype=numpy.int64)
        self.floor_line = numpy.array([float(start - max_loss + s) for s in stakes])
        self.street_ok = numpy.array([round(s / 8, 2) <= rules.street_limit for s in stakes])

    @staticmethod
    def _stake(level, rules):
        return round(8 * 2 ** (level - 1) * rules.base_unit, 2)

    def index(self, level):
        return numpy.clip(level - self.lowest, 0, len(self.stake) - 1)


@dataclasses.dataclass
class Sessions:
    """One row per session played: its lane, its number in the lane (from 0), its
    outcome (an index into OUTCOMES), its final balance in cents, its spins and its
    staked spins; in order of lane, then session."""
    lane: numpy.ndarray
    number: numpy.ndarray
    outcome: numpy.ndarray
    cents: numpy.ndarray
    spins: numpy.ndarray
    staked: numpy.ndarray

    def outcome_names(self):
        return [OUTCOMES[code] for code in self.outcome]


def play(source, lanes, rules, sessions=1):
    """Plays `sessions` sessions one after another in each of `lanes` lanes, as one
    table plays them: each session starts where the one before ended.
    `source.next(lane_ids, positions)` gives (won, dealt): whether each lane's spin at
    that position won, and whether it was dealt at all (a lane whose spins run out
    ends its session with RECORDING_ENDED and plays no more)."""
    levels = _Levels(rules)
    start = money.to_cents(round(rules.balance, 2))
    goal_line = float(round(rules.balance, 2) + round(rules.goal, 2))
    conservative = rules.mode == "Conservative"
    cents = numpy.full(lanes, start, dtype=numpy.int64)
    level = numpy.ones(lanes, dtype=numpy.int64)
    high = cents.copy()
    scan = numpy.ones(lanes, dtype=bool)
    losses = numpy.zeros(lanes, dtype=numpy.int64)       # the waiting phase's streak
    phase = numpy.full(lanes, CHECK, dtype=numpy.int8)
    position = numpy.zeros(lanes, dtype=numpy.int64)
    spins = numpy.zeros(lanes, dtype=numpy.int64)
    staked = numpy.zeros(lanes, dtype=numpy.int64)
    played = numpy.zeros(lanes, dtype=numpy.int64)
    active = numpy.ones(lanes, dtype=bool)
    rows = []

    def finish(ids, outcome):
        if not ids.size:
            return
        rows.append((ids, played[ids].copy(), outcome, cents[ids].copy(), spins[ids].copy(),
                     staked[ids].copy()))
        played[ids] += 1
        active[ids] = (played[ids] < sessions) & (outcome != CUT_SHORT)
        cents[ids], high[ids], level[ids], scan[ids] = start, start, 1, True
        phase[ids], spins[ids], staked[ids] = CHECK, 0, 0

    live = numpy.flatnonzero(active)
    while live.size:
        # The loop condition, before every round.
        ids = live[phase[live] == CHECK]
        at = levels.index(level[ids])
        balance = cents[ids] / 100
        going = ((balance >= levels.floor_line[at]) & (balance < goal_line)
                 & levels.street_ok[at])
        ended, at, balance = ids[~going], at[~going], balance[~going]
        outcome = numpy.where(
            balance >= goal_line, WON,
            numpy.where((balance < levels.floor_line[at]) & (cents[ended] != start), LOST,
                        numpy.where(cents[ended] == start, TIED, TABLE_LIMIT)))
        finish(ended, outcome)
        going = ids[going]
        phase[going] = numpy.where(scan[going] & (rules.wait > 0), WAIT, STAKE)
        losses[going] = 0

        # One spin for every lane that waits or stakes.
        ids = numpy.flatnonzero(active & (phase != CHECK))
        won, dealt = source.next(ids, position[ids])
        finish(ids[~dealt], numpy.full((~dealt).sum(), CUT_SHORT))
        ids, won = ids[dealt], won[dealt]
        position[ids] += 1
        spins[ids] += 1
        waiting = phase[ids] == WAIT
        wait_ids, wait_won = ids[waiting], won[waiting]
        losses[wait_ids] = numpy.where(wait_won, 0, losses[wait_ids] + 1)
        phase[wait_ids[losses[wait_ids] == rules.wait]] = STAKE
        _settle(ids[~waiting], won[~waiting], levels, cents, level, high, scan, staked, start,
                conservative)
        phase[ids[~waiting]] = CHECK
        live = numpy.flatnonzero(active)

    if not rows:
        return Sessions(*(numpy.zeros(0, dtype=numpy.int64) for _ in range(6)))
    columns = [numpy.concatenate([numpy.broadcast_to(row[i], row[0].shape) for row in rows])
               for i in range(6)]
    order = numpy.lexsort((columns[1], columns[0]))
    return Sessions(*(column[order].astype(numpy.int64) for column in columns))


def _settle(ids, won, levels, cents, level, high, scan, staked, start, conservative):
    """A staked spin: charge the stake, credit a win, move the level."""
    at = levels.index(level[ids])
    staked[ids] += 1
    cents[ids] += numpy.where(won, levels.payout[at] - levels.stake[at], -levels.stake[at])
    scan[ids] = won
    level[ids[~won]] += 1
    winners = ids[won]
    above = cents[winners] >= high[winners]
    reset = winners[above & (conservative | (cents[winners] > start))]
    high[reset], level[reset] = cents[reset], 1
    if conservative:
        level[winners[cents[winners] < high[winners]]] -= 1


class FixedWins:
    """One sequence of wins and losses, the same for every lane."""

    def __init__(self, won):
        self.won = numpy.asarray(won, dtype=bool)

    def next(self, ids, positions):
        dealt = positions < len(self.won)
        won = numpy.zeros(len(ids), dtype=bool)
        won[dealt] = self.won[positions[dealt]]
        return won, dealt
