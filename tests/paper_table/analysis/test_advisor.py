"""The advisor's grid, frontier and chip picks against the exact odds themselves and
against independent walks of the session's rules."""

import math
import types

import pytest

import exact_reference
import Velloran
from paper_table.analysis import advisor
from paper_table.table import money
from paper_table.table.setting import Setting

CHIPS = (0.5, 1, 2.5)


def cents(*amounts):
    return [money.to_cents(amount) for amount in amounts]


def amounts(cents):
    """The host's numbers of a list of cents."""
    return [money.from_cents(c) for c in cents]


def grid_setting(balance, chips, **rest):
    """The Setting of a grid over both modes (or `mode`)."""
    return Setting.of(balance, chips=chips, **{"mode": None, **rest})


@pytest.fixture(scope="module")
def cells():
    return advisor.grid(Velloran, grid_setting(20, CHIPS, street_limit=4))


def reachable_extremes(base_unit, balance, goal, max_loss, mode, street_limit):
    """(largest stake placed, lowest final balance) over every state the session can
    reach, walked with the rules of the rational reference."""
    start, step, _ = exact_reference.session_rules(base_unit, balance, goal, max_loss, mode,
                                                   street_limit)
    seen, todo, stakes, finals = {start}, [start], [], []
    while todo:
        state = todo.pop()
        done = step(state)
        if done[0] == "end":
            finals.append(state[0])
            continue
        assert done[0] == "play"
        stakes.append(round(8 * 2 ** (state[2] - 1) * base_unit, 2))
        for after in done[1:]:
            if after not in seen:
                seen.add(after)
                todo.append(after)
    return max(stakes, default=0), min(finals)


@pytest.mark.parametrize("settings", [
    (1, 100, 20, 50, "Conservative", 1000),     # a high of 116 lets Level 3 (32) fit
    (1, 100, 20, 50, "Normal", 1000),
    (0.5, 40, 30, 40, "Normal", 1000),          # Normal climbs Levels at the start balance
    (0.1, 10, 3, 8, "Conservative", 0.4),       # the street limit binds
    (0.35, 10.5, 2.7, 5.6, "Normal", 1000),     # stakes that round to the cent
    (2.5, 100, 100, 100, "Conservative", 1000),
])
def test_largest_stake_and_loss_match_every_reachable_state(settings):
    chip, balance, goal, max_loss, mode, limit = settings
    cell = advisor.solve_cell(Velloran, *cents(balance, goal, max_loss, chip), mode,
                              street_limit=money.to_cents(limit))
    stake, lowest = reachable_extremes(chip, balance, goal, max_loss, mode, limit)
    assert cell.largest_stake == stake
    assert cell.largest_loss == pytest.approx(round(balance - lowest, 2), abs=1e-9)


def test_grid_cells_carry_the_exact_odds_of_their_settings(cells):
    solved = [cell for cell in cells if cell.solved]
    assert len(cells) == 20 * 10 * len(CHIPS) * 2 and solved
    for cell in solved[::37]:
        odds = Velloran.Velloran_Exact_Odds(cell.chip, cell.balance, cell.goal, cell.max_loss,
                                            cell.mode, cell.street_limit)
        assert (cell.chance, cell.p_loss_limit, cell.p_table_limit, cell.p_endless,
                cell.expected_profit, cell.expected_staked_spins, cell.states) == (
            odds["percentage"], odds["loss_limit"], odds["table_limit"], odds["endless"],
            odds["expected_profit"], odds["expected_spins"], odds["states"])
        assert cell.expected_table_spins == odds.get("expected_table_spins",
                                                     odds["expected_spins"])
        assert cell.minutes == pytest.approx(cell.expected_table_spins * 30 / 60)
        assert cell.profit_per_hour == pytest.approx(cell.expected_profit / cell.minutes * 60)


def test_every_cell_of_the_grid_has_its_largest_stake_and_loss(cells):
    # The grid starts each search from the stake of a smaller goal or max loss.
    for cell in cells:
        if cell.solved:
            assert (cell.largest_stake, cell.balance - cell.largest_loss) == pytest.approx(
                reachable_extremes(cell.chip, cell.balance, cell.goal, cell.max_loss,
                                   cell.mode, cell.street_limit)), cell


def test_a_refused_cell_keeps_its_reason_and_the_grid_goes_on():
    def odds(chip, balance, goal, max_loss, *rules, **extra):
        if goal == 3:
            raise ValueError("the chain would pass\n2**24 states")
        return Velloran.Velloran_Exact_Odds(chip, balance, goal, max_loss, *rules, **extra)

    stand_in = types.SimpleNamespace(Velloran_Exact_Odds=odds)
    cells = advisor.grid(stand_in, grid_setting(20, (1, 5), mode="Normal"))
    by_setting = {(c.chip, c.goal, c.max_loss): c for c in cells}
    assert by_setting[(1, 3, 10)].refusal == "the chain would pass 2**24 states"
    assert by_setting[(5, 4, 18)].refusal == ("the first stake, 8 streets of the chip 5 "
                                              "(40.00), is more than the max loss 18")
    assert all(c.chance is None for c in cells if not c.solved)
    assert by_setting[(1, 4, 10)].solved and cells[-1].goal == 20   # the grid ran on


def test_the_frontier_is_the_lower_envelope_of_the_grid(cells):
    solved = [cell for cell in cells if cell.solved]
    rows = advisor.frontier(cells)
    assert rows
    for row in rows:
        assert row.cell.chance >= row.level
        assert not any(advisor.dominates(other, row.cell) for other in solved)
        cheapest = min(c.expected_loss for c in solved if c.chance >= row.level)
        assert row.cell.expected_loss == cheapest
    envelope = advisor.envelope(cells)
    undominated = {c.setting for c in solved
                   if not any(advisor.dominates(other, c) for other in solved)}
    assert {c.setting for c in envelope} <= undominated
    # Every undominated chance-and-loss pair is on the envelope.
    assert ({(c.chance, c.expected_loss) for c in envelope}
            == {(c.chance, c.expected_loss) for c in solved if c.setting in undominated})


def test_the_exact_pick_is_the_first_chip_with_the_highest_chance(cells):
    for mode in advisor.MODES:
        for goal, max_loss in ((4, 10), (10, 20), (1, 2)):
            chances = {}
            for chip in CHIPS:
                if chip <= min(goal, 20, max_loss) and 8 * chip <= max_loss:
                    chances[chip] = Velloran.Velloran_Exact_Odds(
                        chip, 20, goal, max_loss, mode, 4)["percentage"]
            best = max(chances.values(), default=0.0)
            expected = next((chip for chip in CHIPS if chances.get(chip, 0.0) == best), CHIPS[0])
            assert advisor.exact_pick(cells, CHIPS, mode, goal, max_loss) == (expected, best)
        assert advisor.best_chip(cells, CHIPS, mode) in CHIPS


def test_the_chance_map_has_a_gap_where_a_cell_was_refused(cells):
    goals, losses, rows = advisor.chance_map(cells, 2.5, "Conservative")
    assert goals == amounts(advisor.goals_for(2000))
    assert losses == amounts(advisor.max_losses_for(2000))
    # 8 streets of 2.5 (20.00) fit only in the max loss of the whole balance.
    assert all(math.isnan(chance) for row in rows for chance in row[:-1])
    assert all(0 < row[-1] <= 100 for row in rows)


@pytest.mark.parametrize("balance, goals", [
    (100, [5 * k for k in range(1, 21)]),
    (0.1, [0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1]),   # no cent twice
])
def test_goals_run_from_5_to_100_percent_in_whole_cents(balance, goals):
    assert amounts(advisor.goals_for(money.to_cents(balance))) == goals


def halves_to_even(balance, steps):
    """The grid's rule in Python's own rounding: k/steps of `balance` cents, k = 1 to
    steps, to the cent with halves to even, without zeros or repeats."""
    parts = [round(balance * k / steps) for k in range(1, steps + 1)]
    return [part for i, part in enumerate(parts) if part > 0 and part not in parts[:i]]


def test_the_grid_rounds_half_cents_to_even_as_python_does():
    # 10.50: a twentieth is 52.5 cents, so the goals start 0.52, 1.05, 1.58, 2.10, 2.62
    # (a page that rounded halves up showed 0.53 and 2.63).
    goals, losses = Velloran._advisor_grid(1050)
    assert amounts(goals[:5]) == [0.52, 1.05, 1.58, 2.1, 2.62]
    assert amounts(losses[:3]) == [1.05, 2.1, 3.15]
    for balance in [0, 1, 3, 19, 1050, 1070, 9999, 12345, 10 ** 9 + 10, 10 ** 11]:
        assert Velloran._advisor_grid(balance) == (halves_to_even(balance, 20),
                                                   halves_to_even(balance, 10)), balance


@pytest.mark.parametrize("balance, error", [
    (10.5, TypeError), ("1050", TypeError), (True, TypeError), (None, TypeError),
    (-1, ValueError), (10 ** 11 + 1, ValueError), (2 ** 80, ValueError)])
def test_the_grid_refuses_a_balance_that_is_no_whole_cents_in_range(balance, error):
    with pytest.raises(error, match="balance must be"):
        Velloran._advisor_grid(balance)
