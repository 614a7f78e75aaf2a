"""An evening's bankroll: sessions one after another from the bankroll until the
evening's table time runs out, the last one ended by the time left, solved exactly.

The engine solves it (`_exact_evening`, `_exact_evening_bankroll`): each session from
a bankroll is the session that starts at that bankroll, walked spin by spin once per
way its goal line and loss floor round, and the evening a walk over (bankroll, spins
left) from the whole evening down to none. This module reads the values in and
writes the answer."""

import dataclasses

from paper_table.table import money


@dataclasses.dataclass(frozen=True)
class Evening:
    """The evening's exact answer; amounts as the host's numbers."""
    ruin: float                 # ends with the bankroll below the max loss
    target: float               # ends at or above the target (0 without one)
    expected_final: float
    expected_sessions: float
    expected_table_spins: float
    final_bankrolls: list       # [(bankroll, probability)] ascending


def _evening(answer):
    return Evening(ruin=answer["ruin"], target=answer["target"] or 0.0,
                   expected_final=answer["expected_final"],
                   expected_sessions=answer["expected_sessions"],
                   expected_table_spins=answer["expected_table_spins"],
                   final_bankrolls=[(money.from_cents(cents), p)
                                    for cents, p in answer["final_bankrolls"]])


def solve(velloran, base_unit, bankroll, goal, max_loss, spins, *, mode=None,
          street_limit=None, wait=0, target=None, max_spins=None):
    """The evening of `spins` table spins from `bankroll` (amounts as the module takes
    them, `target` None for none, `max_spins` each session's own cap in table spins or
    None): an `Evening`. The engine's ValueError says why an evening is refused (too
    large to solve exactly: what to change)."""
    return _evening(velloran._exact_evening(base_unit, bankroll, goal, max_loss, mode,
                                            street_limit, wait=wait, spins=spins,
                                            target=target, max_spins=max_spins))


def bankroll_for(velloran, ruin, base_unit, goal, max_loss, spins, *, unit=1, mode=None,
                 street_limit=None, wait=0, target=None, max_spins=None):
    """The smallest bankroll, in whole multiples of `unit` from the max loss up, whose
    evening (the same rules, `target` included) is ruined with at most `ruin` chance;
    (bankroll, Evening)."""
    answer = velloran._exact_evening_bankroll(base_unit, goal, max_loss, mode, street_limit,
                                              wait=wait, spins=spins, target=target,
                                              max_spins=max_spins, ruin=float(ruin),
                                              unit=money.to_cents(unit))
    return money.from_cents(answer["bankroll"]), _evening(answer)
