"""The advisor: exact answers to the choices a player makes before a session.

A cell is one setting a player can choose (chip, goal, max loss, mode, waiting
count) at a given balance, solved on the session's exact chain with
`Velloran_Exact_Odds` under the live-session rules. It carries the chance of
each ending, the expected profit and spins, and what they mean in time at a
given pace: on a fair wheel waiting changes neither the chance nor the price,
only the spins sat out, and so the loss per hour. Over many sessions the money
per hour is the expected profit over the expected time (renewal reward), which
is how `profit_per_hour` is computed.

Two figures are not keys of the chain's answer and are worked out exactly here:
- the largest possible loss: the start balance less the lowest final balance
  with a positive probability;
- the largest stake: the progression's stakes are fixed by Level, so the
  question is the highest Level the session ever stakes. A street limit just
  below Level k's stake per street turns every state that would stake Level k
  into a table-limit ending and leaves the rest of the chain as it was, so
  Level k is staked exactly when that chain ends at the table limit with a
  positive probability. Levels are reached one loss at a time, so the answer is
  monotone in k and a bisection over a handful of small chains finds it. A larger
  goal or max loss only takes endings away, so the grid starts each search from the
  stake placed under the next smaller goal or max loss. The grid itself reads the
  answer from the chain: the highest Level of a state it stakes from with a positive
  chance (`Velloran_Exact_Odds_Goals`), the same Level without the probes.

Amounts come in as whole cents (ints): a grid takes the command's `Setting`, a cell
its own amounts. They become the module's numbers once, where the module is called, and
the host's numbers of a `Cell` once more, for the pages and tables that present it.

Nothing here prints: the commands and the browser explorer present the records.
"""

import dataclasses
import math

from paper_table.table import checks, money
from paper_table.table.setting import Setting

MODES = ("Conservative", "Normal")
CHANCE_LEVELS = tuple(range(5, 100, 5))   # the frontier's levels of chance, in %
STREETS = 8             # a stake covers eight streets
WIN_PER_STAKE = 12 / 8  # a winning street pays 11 to 1 on an eighth of the stake


@dataclasses.dataclass(frozen=True)
class Cell:
    """One setting and its exact figures, amounts as the host's numbers (as the pages,
    tables and JSON show them); `refusal` is set (and the figures are None) when the
    setting cannot be solved or cannot stake a single spin."""
    balance: float
    goal: float
    max_loss: float
    chip: float
    mode: str
    wait: int
    street_limit: float
    seconds_per_spin: float
    refusal: str = None
    chance: float = None              # % chance of reaching the goal
    p_loss_limit: float = None        # probabilities of the other endings
    p_table_limit: float = None
    p_endless: float = None
    expected_profit: float = None     # per session, in the balance's currency
    expected_staked_spins: float = None
    expected_table_spins: float = None   # spins seen at the table, staked or sat out
    largest_loss: float = None        # the most a session can lose
    largest_stake: float = None       # the largest stake the session can place
    states: int = None
    max_spins: int = None             # the cap in table spins, None: none
    p_time_limit: float = 0.0         # the chance that the cap ends a session
    length_quantiles: dict = None     # {50, 90, 99: table spins}, under a cap

    @property
    def solved(self):
        return self.refusal is None

    @property
    def expected_loss(self):
        return -self.expected_profit

    @property
    def minutes(self):
        """Expected minutes at the table per session."""
        return self.minutes_at(self.seconds_per_spin)

    @property
    def profit_per_hour(self):
        return self.profit_per_hour_at(self.seconds_per_spin)

    def minutes_at(self, seconds_per_spin):
        """`minutes` at another pace."""
        return self.expected_table_spins * seconds_per_spin / 60

    def profit_per_hour_at(self, seconds_per_spin):
        """`profit_per_hour` at another pace."""
        hours = self.minutes_at(seconds_per_spin) / 60
        return self.expected_profit / hours if hours > 0 else math.nan

    def length_minutes(self, share):
        """The minutes at the table by which a session has ended with `share` % chance
        (50, 90 or 99), or None where it is not known (see `with_lengths`)."""
        spins = (self.length_quantiles or {}).get(share)
        return None if spins is None else spins * self.seconds_per_spin / 60

    @property
    def loss_per_hour(self):
        return -self.profit_per_hour

    @property
    def setting(self):
        """What the player chooses, waiting aside (waiting changes only the time)."""
        return (self.chip, self.goal, self.max_loss, self.mode)


# A recommendation whose sessions last longer than this (on average, in minutes) says
# so: no player sits at a table that long, and only the loss per hour favours them.
LONG_SESSION_MINUTES = 180
# A recommended setting that can lose at least this many times its goal says the ratio.
RISK_NOTED = 5


def single_bet(cell):
    """True when every session of a solved cell is one bet: its first stake is staked
    once and the session ends, won or lost (no progression follows)."""
    return cell.solved and abs(cell.expected_staked_spins - 1) < 1e-9


def risk_ratio(cell):
    """The most a solved cell's session can lose for each unit of its goal."""
    return cell.largest_loss / cell.goal


def caveats(cell, objective=None):
    """What a recommended solved cell is, in words, where it is not what a
    recommendation suggests: a single bet, a large loss risked for a small goal, sessions
    hours long under the loss per hour. An empty list when none applies."""
    notes = []
    if single_bet(cell):
        notes.append(f"each session is a single bet of {cell.largest_stake:.2f}, not a "
                     "progression")
    if risk_ratio(cell) >= RISK_NOTED:
        notes.append(f"it risks {cell.largest_loss:.2f} to win {cell.goal:.2f}, "
                     f"{risk_ratio(cell):.3g} to 1")
    if objective == "loss-per-hour" and cell.minutes > LONG_SESSION_MINUTES:
        notes.append(f"its sessions last {cell.minutes / 60:.1f} hours on average, longer "
                     "than a sitting: the loss per hour favours sessions that last for "
                     "hours")
    return notes


@dataclasses.dataclass(frozen=True)
class FrontierRow:
    """The cheapest setting that reaches at least `level` % chance of the goal, and
    the same setting at every waiting count of the grid (same chance and price)."""
    level: float
    cell: Cell
    waits: tuple


def grid_axes(balance):
    """The grid's goals and max losses (lists of cents) at a balance of `balance` cents:
    5% to 100% and 10% to 100% of it, from the engine's one rule, which the page's
    engine applies too (so the page and the commands show one grid)."""
    from paper_table.table.host import import_velloran

    return import_velloran()._advisor_grid(balance)


def goals_for(balance):
    """The grid's goals (cents) at a balance of `balance` cents."""
    return grid_axes(balance)[0]


def max_losses_for(balance):
    """The grid's max losses (cents) at a balance of `balance` cents."""
    return grid_axes(balance)[1]


def modes_of(setting):
    """The modes a grid tries: the setting's, or both when it names none."""
    return MODES if setting.mode is None else (setting.mode,)


def first_stake_refusal(chip, max_loss, street_limit=None):
    """Why a session with this chip and max loss (and street limit), all cents, cannot
    stake at all, or None."""
    return checks.first_stake_refusal(chip, max_loss, street_limit, name="chip")


def live_stake(chip, level):
    """The stake (cents) of a live session at `level` with a base unit of `chip` cents.
    The session stakes round(8 x 2^(Level - 1) x base unit, 2) of the host's numbers:
    a power of two times whole cents, which that rounding gives back exactly."""
    return 2 ** (level + 2) * chip


def _amounts(*cents):
    """The host's numbers of amounts in cents: as the module takes them (at each call)
    and as a Cell shows them."""
    for value in cents:
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"the advisor takes amounts in whole cents (ints), not {value!r}")
    return [money.from_cents(value) for value in cents]


def _odds(velloran, chip, balance, goal, max_loss, mode, street_limit, wait=0, max_spins=None):
    extra = {"wait": wait} if wait else {}
    if max_spins is not None:
        extra["max_spins"] = max_spins
    chip, balance, goal, max_loss, street_limit = _amounts(chip, balance, goal, max_loss,
                                                           street_limit)
    return velloran.Velloran_Exact_Odds(chip, balance, goal, max_loss, mode, street_limit,
                                        **extra)


def largest_stake(velloran, chip, balance, goal, max_loss, mode, street_limit, at_least=0,
                  wait=0, max_spins=None):
    """The largest stake (cents) a live session with these settings (cents) can place
    (exact; see the module's docstring), within `max_spins` table spins when capped
    (waiting `wait` losses in a row then counts). The session must stake at least once.
    `at_least` is a stake known to be placed (by the same settings with a smaller goal
    or max loss)."""
    if max_spins is None:
        wait = 0      # waiting changes only the time
    span = goal + max_loss

    def placeable(level):
        # A stake fits between the floor and the goal line, and within the table; its
        # eighth on each street is a power of two times the chip, whole cents.
        amount = live_stake(chip, level)
        return amount < span and amount // STREETS <= street_limit

    stake = [None, live_stake(chip, 1)]
    while placeable(len(stake)):
        stake.append(live_stake(chip, len(stake)))
    top = len(stake) - 1
    # Losing from the start stakes every Level whose stakes up to it fit in the max loss
    # (under a cap, those its spins reach after the first wait).
    reach = top if max_spins is None else min(top, max(1, max_spins - wait))
    staked = 1
    while staked < reach and (sum(stake[1:staked + 2]) <= max_loss
                              or stake[staked + 1] <= at_least):
        staked += 1
    above = top + 1
    # A Level is staked within the cap when it is reached within one spin less: a
    # probe that ends at its stake must end before the cap's last spin.
    probe_spins = None if max_spins is None else max_spins - 1
    while above - staked > 1:
        level = (staked + above) // 2
        probe = _odds(velloran, chip, balance, goal, max_loss, mode,
                      live_stake(chip, level - 1) // STREETS, wait, probe_spins)
        if probe["table_limit"] > 0:
            staked = level
        else:
            above = level
    return live_stake(chip, staked)


def largest_loss(balance, final_balances):
    """The start balance (cents) less the lowest final balance with a positive
    probability (the module's numbers), in cents."""
    lowest = min(final for final, p in final_balances if p > 0)
    return balance - round(lowest * 100)


def _lowest_loss(balance, final_balances):
    """`largest_loss` of final balances in ascending order: the first with a positive
    probability is the lowest."""
    lowest = next(final for final, p in final_balances if p > 0)
    return balance - round(lowest * 100)


def table_spins(figures):
    """Spins seen at the table; a build without waiting sees only the staked spins."""
    return figures.get("expected_table_spins", figures["expected_spins"])


def _cell(balance, goal, max_loss, chip, mode, wait, street_limit, seconds_per_spin,
          figures=None, extremes=None, refusal=None, max_spins=None):
    """The Cell of a setting (cents) with its figures and (largest loss, largest stake)
    in cents: the host's numbers, as the cell presents them."""
    balance, goal, max_loss, chip, street_limit = _amounts(balance, goal, max_loss, chip,
                                                           street_limit)
    settings = dict(balance=balance, goal=goal, max_loss=max_loss, chip=chip, mode=mode,
                    wait=wait, street_limit=street_limit, seconds_per_spin=seconds_per_spin,
                    max_spins=max_spins)
    if figures is None:
        return Cell(**settings, refusal=refusal)
    return Cell(**settings, chance=figures["percentage"], p_loss_limit=figures["loss_limit"],
                p_table_limit=figures["table_limit"], p_endless=figures["endless"],
                expected_profit=figures["expected_profit"],
                expected_staked_spins=figures["expected_spins"],
                expected_table_spins=table_spins(figures),
                largest_loss=money.from_cents(extremes[0]),
                largest_stake=money.from_cents(extremes[1]), states=figures["states"],
                p_time_limit=figures.get("time_limit", 0.0),
                length_quantiles=figures.get("length_quantiles"))


def _solve(velloran, balance, goal, max_loss, chip, mode, wait, street_limit,
           seconds_per_spin, extremes=None, stake_placed=0, max_spins=None):
    """(the cell of one setting, its (largest loss, largest stake) in cents or None)."""
    setting = (balance, goal, max_loss, chip, mode, wait, street_limit, seconds_per_spin)
    why_not = first_stake_refusal(chip, max_loss, street_limit)
    if why_not:
        return _cell(*setting, refusal=why_not, max_spins=max_spins), None
    try:
        figures = _odds(velloran, chip, balance, goal, max_loss, mode, street_limit, wait,
                        max_spins)
        if extremes is None:
            # A session that ends before its first spin (the table takes no such stake)
            # stakes nothing.
            extremes = (largest_loss(balance, figures["final_balances"]),
                        largest_stake(velloran, chip, balance, goal, max_loss, mode,
                                      street_limit, stake_placed, wait, max_spins)
                        if figures["expected_spins"] > 0 else 0)
    except ValueError as error:        # a chain past the bound, or settings it refuses
        return _cell(*setting, refusal=" ".join(str(error).split()), max_spins=max_spins), None
    return _cell(*setting, figures=figures, extremes=extremes, max_spins=max_spins), extremes


def with_lengths(velloran, cell):
    """`cell` with the quantiles of its session's length: a capped cell has them; an
    uncapped one asks Velloran_Exact_Session_Length, and keeps none where that is
    refused (sessions too long, or endless)."""
    if not cell.solved or cell.length_quantiles is not None:
        return cell
    chip, balance, goal, max_loss, street_limit = (
        cell.chip, cell.balance, cell.goal, cell.max_loss, cell.street_limit)
    try:
        lengths = velloran.Velloran_Exact_Session_Length(
            chip, balance, goal, max_loss, cell.mode, street_limit, wait=cell.wait)
    except (AttributeError, ValueError):
        return cell
    return dataclasses.replace(cell, length_quantiles=lengths["quantiles"])


def solve_cell(velloran, balance, goal, max_loss, chip, mode, wait=0, *,
               street_limit=Setting.street_limit, seconds_per_spin=Setting.seconds_per_spin,
               extremes=None, stake_placed=0, max_spins=None):
    """The cell of one setting, amounts in whole cents (the street limit's default is
    the paper table's), a session ended after `max_spins` table spins when given.
    `extremes` is (largest loss, largest stake) in cents when they are known already
    (without a cap they do not depend on the waiting count); `stake_placed` a stake
    (cents) that the same settings with a smaller goal or max loss place (a lower
    bound)."""
    return _solve(velloran, balance, goal, max_loss, chip, mode, wait, street_limit,
                  seconds_per_spin, extremes, stake_placed, max_spins)[0]


def grid_size(setting, goals=None, max_losses=None):
    """The cells of `setting`'s grid (see `iter_grid`)."""
    return (len(goals or goals_for(setting.balance))
            * len(max_losses or max_losses_for(setting.balance))
            * len(setting.chips) * len(modes_of(setting)) * len(setting.waits))


def iter_grid(velloran, setting, *, goals=None, max_losses=None, per_goal=False):
    """Yields the cell of every goal (5% to 100% of the setting's balance, or `goals`,
    cents) x max loss (10% to 100%, or `max_losses`) x chip x mode (the setting's, both
    when it names none) x waiting count, in that nesting (waits innermost), at the
    setting's street limit and pace. A refused cell is yielded with its refusal; it never
    ends the grid.

    A session does not know its goal until it reaches it, and waiting changes only the
    time, so one chain per max loss, chip and mode answers every goal and waiting count
    (`Velloran_Exact_Odds_Goals`; under a cap, one walk per waiting count), with the
    highest Level staked for the largest stake. `per_goal` (or a module without that
    function) solves each cell on its own instead."""
    # `goals` or `max_losses`, when given, hold one of them fixed (or any list).
    goals = goals or goals_for(setting.balance)
    losses = max_losses or max_losses_for(setting.balance)
    if per_goal or not hasattr(velloran, "Velloran_Exact_Odds_Goals"):
        yield from _iter_grid_per_goal(velloran, setting, goals, losses)
        return
    balance, waits, street_limit = setting.balance, setting.waits, setting.street_limit
    answers = {}
    for goal in goals:
        for max_loss in losses:
            for chip in setting.chips:
                for mode in modes_of(setting):
                    key = (max_loss, chip, mode)
                    if key not in answers:
                        answers[key] = _every_goal(velloran, balance, goals, max_loss, chip,
                                                   mode, waits, street_limit, setting.max_spins)
                    for wait in waits:
                        yield _cell_of_goal(velloran, answers[key].get((goal, wait)), balance,
                                            goal, max_loss, chip, mode, wait, street_limit,
                                            setting.seconds_per_spin, setting.max_spins)
                    if goal == goals[-1]:
                        del answers[key]   # each chain's answers are used up


def _every_goal(velloran, balance, goals, max_loss, chip, mode, waits, street_limit,
                max_spins=None):
    """{(goal, wait): the exact figures} from one chain, for the goals it answers."""
    if first_stake_refusal(chip, max_loss, street_limit):
        return {}
    extra = {} if max_spins is None else {"max_spins": max_spins}
    try:
        chip, balance, max_loss, street_limit = _amounts(chip, balance, max_loss,
                                                         street_limit)
        figures = velloran.Velloran_Exact_Odds_Goals(chip, balance, _amounts(*goals),
                                                     max_loss, mode, street_limit,
                                                     waits=waits, **extra)
    except ValueError:      # each cell's own solve gives its words
        return {}
    return {(goal, wait): answer for goal, by_wait in zip(goals, figures)
            for wait, answer in zip(waits, by_wait) if answer is not None}


def _cell_of_goal(velloran, figures, balance, goal, max_loss, chip, mode, wait, street_limit,
                  seconds_per_spin, max_spins=None):
    if figures is None:     # refused, or left to its own solve
        return solve_cell(velloran, balance, goal, max_loss, chip, mode, wait,
                          street_limit=street_limit, seconds_per_spin=seconds_per_spin,
                          max_spins=max_spins)
    level = figures["highest_level"]
    extremes = (_lowest_loss(balance, figures["final_balances"]),
                live_stake(chip, level) if level is not None else 0)
    return _cell(balance, goal, max_loss, chip, mode, wait, street_limit, seconds_per_spin,
                 figures=figures, extremes=extremes, max_spins=max_spins)


def _iter_grid_per_goal(velloran, setting, goals, losses):
    """`iter_grid` with one solve per cell and a search for each largest stake: what a
    module without `Velloran_Exact_Odds_Goals` offers (and the benchmark's yardstick)."""
    # A larger goal or max loss only takes endings away from the chain, so every stake
    # placed under the smaller one is placed under the larger: a lower bound to start from.
    placed = {}
    for i, goal in enumerate(goals):
        for j, max_loss in enumerate(losses):
            for chip in setting.chips:
                for mode in modes_of(setting):
                    smaller = [placed.get((chip, mode, g, l), 0) for g, l in
                               ((goals[i - 1] if i else None, max_loss),
                                (goal, losses[j - 1] if j else None))]
                    extremes = None
                    for wait in setting.waits:
                        cell, found = _solve(velloran, setting.balance, goal, max_loss, chip,
                                             mode, wait, setting.street_limit,
                                             setting.seconds_per_spin, extremes, max(smaller),
                                             setting.max_spins)
                        # Under a cap a longer wait stakes less within it: each wait
                        # is searched on its own.
                        if found is not None and setting.max_spins is None:
                            extremes = found
                            placed[(chip, mode, goal, max_loss)] = found[1]
                        yield cell


def grid(velloran, setting, **options):
    """The whole grid as a list (see `iter_grid`)."""
    return list(iter_grid(velloran, setting, **options))


def dominates(a, b):
    """True when `a` has at least `b`'s chance for at most its expected loss, and is
    strictly better in one of the two."""
    return (a.chance >= b.chance and a.expected_loss <= b.expected_loss
            and (a.chance > b.chance or a.expected_loss < b.expected_loss))


def _preference(cell):
    # Lowest expected loss, then the higher chance, then the shorter time.
    return (cell.expected_loss, -cell.chance, cell.minutes)


def envelope(cells):
    """Every solved setting that no other dominates, by rising chance: the lower
    envelope of expected loss against chance (the frontier's chart). Waiting counts
    of one setting share its chance and price: the shortest time stands for them."""
    best = {}
    for cell in cells:
        if cell.solved and (cell.setting not in best
                            or cell.minutes < best[cell.setting].minutes):
            best[cell.setting] = cell
    points, lowest = [], math.inf
    # From the highest chance down, a setting is kept when it is cheaper than every
    # setting of a higher (or equal, and preferred) chance.
    for cell in sorted(best.values(), key=lambda c: (-c.chance, c.expected_loss, c.minutes)):
        if cell.expected_loss < lowest:
            points.append(cell)
            lowest = cell.expected_loss
    return points[::-1]


def frontier(cells, levels=CHANCE_LEVELS):
    """For each level of chance (in %), the setting with the smallest expected loss per
    session among those with at least that chance, with its cells at every waiting
    count. A setting that is cheapest for several levels is listed once, at the lowest;
    levels no setting reaches are left out."""
    solved = [cell for cell in cells if cell.solved]
    by_setting = {}
    for cell in solved:
        by_setting.setdefault(cell.setting, []).append(cell)
    rows, shown = [], set()
    for level in levels:
        reaching = [cell for cell in solved if cell.chance >= level]
        if not reaching:
            continue
        cell = min(reaching, key=_preference)
        if cell.setting in shown:
            continue
        shown.add(cell.setting)
        rows.append(FrontierRow(level, cell, tuple(sorted(by_setting[cell.setting],
                                                          key=lambda c: c.wait))))
    return rows


def exact_pick(cells, chips, mode, goal, max_loss):
    """(chip, %) that the exact chip search picks among `chips` under the live rules
    with `mode` at this goal and max loss: the first chip of the list with the highest
    chance; a chip above the goal, the balance or the max loss scores 0, and so does
    one that cannot stake or whose cell was refused. None when no cell matches."""
    scores = {}
    for cell in cells:
        if cell.mode == mode and cell.goal == goal and cell.max_loss == max_loss:
            # The cell's amounts stand for whole cents, which they order as the cents do.
            eligible = cell.chip <= min(cell.goal, cell.balance, cell.max_loss)
            scores[cell.chip] = cell.chance if eligible and cell.solved else 0.0
    ranked = [(scores[chip], chip) for chip in chips if chip in scores]
    if not ranked:
        return None
    best = max(score for score, _ in ranked)
    return next((chip, score) for score, chip in ranked if score == best)


def best_chip(cells, chips, mode):
    """The chip the exact search picks most often over the grid's goals and max losses
    under `mode` (the first of the list on a tie), or None without a solved cell."""
    counts = {chip: 0 for chip in chips}
    for goal, max_loss in sorted({(c.goal, c.max_loss) for c in cells if c.mode == mode}):
        pick = exact_pick(cells, chips, mode, goal, max_loss)
        if pick is not None and pick[1] > 0:
            counts[pick[0]] += 1
    if not any(counts.values()):
        return None
    return max(chips, key=lambda chip: counts[chip])


def chance_map(cells, chip, mode, wait=0):
    """(goals, max losses, rows of chance in % per goal and max loss) for one chip and
    mode; NaN where the cell was refused or is not in the grid."""
    chosen = {(c.goal, c.max_loss): c for c in cells
              if c.chip == chip and c.mode == mode and c.wait == wait}
    goals = sorted({goal for goal, _ in chosen})
    losses = sorted({loss for _, loss in chosen})
    rows = [[chosen[(g, l)].chance if (g, l) in chosen and chosen[(g, l)].solved else math.nan
             for l in losses] for g in goals]
    return goals, losses, rows
