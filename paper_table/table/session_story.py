"""A session's story, spin by spin: spin_by_spin.csv in the session folder.

The table's books say what happened at every spin (the result, the chips on the
layout, what they paid, the balance after it). They do not say why those streets
were on the layout, nor which streets a waiting spin followed: that is the street
counter, which only the strategy keeps. The story replays it with the module's own
functions (`count_streets`, `bet_on_streets`), in the order a session runs them: the
table's last thirteen results counted with the whole list and no zero trio in the
bet, then, after every spin, the result counted, the streets chosen again and
`bet_on_zero` recomputed. Each row shows the counter and the streets that were in
force for its spin, so the choice is read beside the result it met.
"""

import csv
import dataclasses

from paper_table.table import money
from paper_table.table.wheel import street_numbers

FILE = "spin_by_spin.csv"
HEADER = ("table_spin", "result", "phase", "counter", "streets", "numbers",
          "stake_per_street", "stake", "level", "outcome", "balance")
# The progression's stake doubles per level; past this no table takes it.
MOST_LEVELS = 64


@dataclasses.dataclass
class StoryRow:
    table_spin: int        # 1 for the session's first spin of the wheel
    result: int
    staked: bool           # chips on the layout (else the strategy sat the spin out)
    counter: list          # spins since each street 0-13 was last credited, before the spin
    streets: list          # the eight streets in force for the spin
    stake_per_street: int  # cents (0 while waiting)
    stake: int             # cents on the layout in all
    level: object          # the progression's level of the stake; None while waiting
    hit: bool              # the streets in force covered the result
    balance: int           # the table's balance after the spin, in cents

    @property
    def phase(self):
        return "staked" if self.staked else "waiting"

    @property
    def outcome(self):
        if self.staked:
            return "won" if self.hit else "lost"
        return "hit" if self.hit else "missed"

    def cells(self):
        """The row as spin_by_spin.csv writes it: money with two decimals, lists of
        numbers separated by blanks, the numbers of a street joined by hyphens."""
        return (self.table_spin, self.result, self.phase, " ".join(map(str, self.counter)),
                " ".join(map(str, self.streets)),
                " ".join("-".join(map(str, street_numbers(s))) for s in self.streets),
                money.show(self.stake_per_street), money.show(self.stake),
                "" if self.level is None else self.level, self.outcome,
                money.show(self.balance))


def level_of(per_street, base_unit):
    """The progression level whose stake puts `per_street` cents on each street, as the
    strategy prices it (8 x 2^(level - 1) base units over eight streets, each rounded
    to cents); None when no level does."""
    for level in range(1, MOST_LEVELS + 1):
        stake = round(8 * 2 ** (level - 1) * base_unit, 2)
        cents = money.to_cents(round(stake / 8, 2))
        if cents == per_street:
            return level
        if cents > per_street:
            return None
    return None


def story(velloran, history, spins, base_unit):
    """The rows of a session played on `spins` (the table's `Spin`s) after the table
    showed `history` (its thirteen results, oldest first), with the streets and the
    counter replayed by `velloran`'s own functions."""
    results = list(history)
    counter = [0] * 14
    for result in results:
        counter = velloran.count_streets(result, results, counter, False)
    streets = list(velloran.bet_on_streets(counter))
    rows = []
    for spin in spins:
        on_layout = sorted(target for target, cents in spin.layout.items()
                           if isinstance(target, int) and cents)
        # What lay on the table is the bet in force; the replay only fills the spins
        # that the strategy sat out.
        in_force = on_layout or streets
        per_street = max((spin.layout[s] for s in on_layout), default=0)
        hit = any(spin.result in street_numbers(s) for s in in_force)
        rows.append(StoryRow(spin.number, spin.result, bool(spin.staked), list(counter),
                             list(in_force), per_street, spin.staked,
                             level_of(per_street, base_unit) if spin.staked else None, hit,
                             spin.balance))
        results.append(spin.result)
        bet_on_zero = 0 in streets or 1 in streets
        counter = velloran.count_streets(spin.result, results, counter, bet_on_zero)
        streets = list(velloran.bet_on_streets(counter))
    return rows


def write_csv(path, rows):
    """spin_by_spin.csv: a header, then one row per spin of the wheel."""
    with open(path, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        writer.writerow(HEADER)
        writer.writerows(row.cells() for row in rows)
