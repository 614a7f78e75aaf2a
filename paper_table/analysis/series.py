"""A bankroll over a series of sessions, from the exact answer of
`Velloran_Exact_Series`: quantiles of the final bankroll, whether ruin can happen
at all, and the chance of ruin as the count of sessions grows. Pure functions; the
`bankroll` command prints them."""

import dataclasses

from paper_table.table import money

QUANTILES = (0.05, 0.25, 0.5, 0.75, 0.95)
CURVE_POINTS = 40       # series solved for the chart's chance-of-ruin curve, at most
# A cumulative probability this close below a level counts as reaching it: the sum of
# the solved probabilities may miss 1 by a few rounding steps.
SUM_SLACK = 1e-12


def quantiles(final_bankrolls, levels=QUANTILES):
    """[(level, the lowest bankroll whose cumulative probability reaches the level)]
    of (bankroll, probability) pairs in ascending order."""
    points = [(bankroll, p) for bankroll, p in final_bankrolls if p > 0]
    if not points:
        raise ValueError("a distribution needs at least one bankroll of positive probability")
    answers, total, index = [], 0.0, -1
    for level in levels:
        while index + 1 < len(points) and total < level - SUM_SLACK:
            index += 1
            total += points[index][1]
        answers.append((level, points[max(index, 0)][0]))
    return answers


@dataclasses.dataclass(frozen=True)
class WorstCase:
    """What a series of sessions that each lose the most a session can leaves, as the
    host's numbers."""
    largest_loss: float     # the most one session can lose
    final: float            # the bankroll after `sessions` such losses (None: no limit)
    ruin_possible: bool


def worst_case(bankroll, max_loss, largest_loss, sessions):
    """Whether the series can end in ruin (the bankroll below the max loss); amounts in
    cents. With a count of sessions it can only when that many of the worst sessions
    take the bankroll below the max loss; without one, whenever a session can lose at
    all."""
    if sessions is None:
        return WorstCase(money.from_cents(largest_loss), None, largest_loss > 0)
    final = bankroll - sessions * largest_loss
    return WorstCase(money.from_cents(largest_loss), money.from_cents(final), final < max_loss)


def curve_counts(sessions, points=CURVE_POINTS):
    """Up to `points` counts of sessions from 1 to `sessions`, evenly spread, with both
    ends."""
    if sessions <= points:
        return list(range(1, sessions + 1))
    return sorted({1 + round(k * (sessions - 1) / (points - 1)) for k in range(points)})


def chance_curve(velloran, counts, base_unit, bankroll, goal, max_loss, **rules):
    """(counts, chance of ruin in %, chance of the target in % or None) of the series of
    each count of sessions: read from one solve of the largest count, which walks every
    smaller count on its way (solved one by one where the module does not record them)."""
    counts = list(counts)
    answer = velloran.Velloran_Exact_Series(base_unit, bankroll, goal, max_loss, max(counts),
                                            **rules)
    by_count = answer.get("ruin_by_count")
    if by_count is not None and len(by_count) == max(counts):
        targets = answer.get("target_by_count")
        return (counts, [100 * by_count[count - 1] for count in counts],
                None if targets is None else [100 * targets[count - 1] for count in counts])
    ruin, target = [], []
    for count in counts:
        answer = velloran.Velloran_Exact_Series(base_unit, bankroll, goal, max_loss, count,
                                                **rules)
        ruin.append(100 * answer["ruin"])
        target.append(None if answer["target"] is None else 100 * answer["target"])
    return list(counts), ruin, (None if rules.get("target") is None else target)
