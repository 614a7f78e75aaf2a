"""Exact odds of the classic betting systems: against the gambler's-ruin formula,
against a direct linear solve of each system's chain written out in the test, against
sessions played on the paper table's seeded wheel; Velloran's progression as its own
exact odds; bad input, the state bound and Ctrl-C."""

import math

import pytest

import Velloran
import system_reference as reference
from ctrl_c import interrupt_after
from paper_table.table.wheel import Wheel

solve = Velloran.Velloran_Exact_System_Odds

# (base_unit, initial_balance, goal, max_loss[, mode, street_limit])
SETTINGS = [
    (1, 100, 20, 50),
    # a unit of 0.99: 24-number wins credit round(1.485, 2), half cents of a double
    (0.12375, 10, 3, 6),
    # 24 numbers: the table limit of 2 per street stops a stake of 32 (4 per street);
    # one-position bets cannot stake the unit of 8 at all and end before a spin
    (1, 100, 20, 50, "Normal", 2),
]


@pytest.mark.parametrize("numbers_goal_loss", [(3, 6), (1, 1), (5, 2), (12, 12)])
def test_flat_even_money_is_the_gamblers_ruin(numbers_goal_loss):
    """Flat stakes of 8 on red: win g units before losing l with p = 18/37."""
    g, l = numbers_goal_loss
    p = 18 / 37
    ratio = (1 - p) / p
    figures = solve("flat", 18, 1, 1000, 8 * g, 8 * l)
    assert figures["goal"] == pytest.approx((1 - ratio ** l) / (1 - ratio ** (l + g)),
                                            rel=1e-12)
    # The house keeps 1/37 of every unit staked.
    assert figures["expected_profit"] == pytest.approx(-8 * figures["expected_spins"] / 37,
                                                       rel=1e-12)


@pytest.mark.parametrize("settings", SETTINGS)
@pytest.mark.parametrize("bet", reference.BETS)
@pytest.mark.parametrize("system", reference.SYSTEMS)
def test_every_system_and_bet_equals_a_direct_solve(system, bet, settings):
    money, rules = settings[:4], settings[4:]
    limit = rules[1] if rules else None
    want = reference.solve(system, bet, *money, street_limit=limit)
    got = solve(system, bet, *settings)
    assert (got["system"], got["bet"]) == (system, bet)
    for key in ("goal", "loss_limit", "table_limit", "expected_profit", "expected_spins"):
        assert got[key] == pytest.approx(want[key], rel=1e-10, abs=1e-12), key
    assert got["percentage"] == pytest.approx(100 * want["goal"], rel=1e-10, abs=1e-10)
    assert got["states"] == want["states"]
    assert got["endless"] == 0
    assert got["expected_table_spins"] == got["expected_spins"]
    assert got["largest_stake"] == want["largest_stake"]
    finals = dict(got["final_balances"])
    assert finals.keys() == want["final_balances"].keys()
    for balance, p in want["final_balances"].items():
        assert finals[balance] == pytest.approx(p, rel=1e-10, abs=1e-12)
    assert [b for b, _ in got["final_balances"]] == sorted(finals)
    lowest = min(b for b, p in got["final_balances"] if p > 0)
    assert got["largest_loss"] == round(round(money[1], 2) - lowest, 2)
    # Chances in [0, 1] that sum to 1, as Velloran's own odds give them.
    endings = [got[key] for key in ("goal", "loss_limit", "table_limit", "endless")]
    chances = endings + [p for _, p in got["final_balances"]]
    assert all(0 <= p <= 1 for p in chances)
    assert math.fsum(endings) == pytest.approx(1, abs=4e-16)
    assert math.fsum(p for _, p in got["final_balances"]) == pytest.approx(1, abs=4e-16)


@pytest.mark.parametrize("system", reference.SYSTEMS)
@pytest.mark.parametrize("bet", [24, 18])
def test_sessions_played_on_the_seeded_wheel_land_in_the_exact_band(system, bet):
    settings = (1, 100, 20, 50)
    figures = solve(system, bet, *settings)
    wheel = Wheel(seed=1)
    sessions = 400
    played = [reference.play(system, bet, wheel, *settings) for _ in range(sessions)]
    won = sum(ending == "goal" for ending, _ in played)
    p = figures["goal"]
    half = 1.96 * math.sqrt(p * (1 - p) / sessions)
    assert abs(won / sessions - p) <= half
    # Every balance a played session ends with is one the chain ends with.
    finals = {balance for balance, chance in figures["final_balances"] if chance > 0}
    assert {balance for _, balance in played} <= finals


@pytest.mark.parametrize("settings", [(1, 100, 20, 50), (0.05, 40, 12, 30, "Normal", 1000),
                                      (0.07, 10, 2, 5, "Conservative", 0.2)])
def test_velloran_is_its_own_exact_odds(settings):
    got = solve("velloran", 24, *settings)
    want = Velloran.Velloran_Exact_Odds(*settings)
    for key, value in want.items():
        assert got[key] == value, key
    assert got["largest_stake"] is None


def test_velloran_waits_as_its_own_exact_odds_and_no_classic_system_waits():
    settings = (1, 100, 20, 50, "Normal", 1000)
    got = Velloran.Velloran_Exact_System_Odds("velloran", 24, *settings, wait=3)
    want = Velloran.Velloran_Exact_Odds(*settings, wait=3)
    assert {key: got[key] for key in want} == want
    assert got["expected_table_spins"] > solve("velloran", 24, *settings)["expected_table_spins"]
    assert solve("flat", 18, *settings) == \
        Velloran.Velloran_Exact_System_Odds("flat", 18, *settings, wait=0)
    with pytest.raises(ValueError, match="wait applies to Velloran's progression only: "
                                         "martingale stakes every spin"):
        Velloran.Velloran_Exact_System_Odds("martingale", 24, *settings, wait=1)


@pytest.mark.parametrize("system, mode, words", [
    # A classic system never waits, whatever the rules: giving it a mode would not help.
    ("flat", None, "wait applies to Velloran's progression only: flat stakes every spin"),
    ("flat", "Normal", "wait applies to Velloran's progression only: flat stakes every spin"),
    ("velloran", None, r"wait applies to the live-session rules only .* give a mode with it"),
])
def test_a_wait_is_refused_for_its_real_cause(system, mode, words):
    bet = 24 if system == "velloran" else 18
    with pytest.raises(ValueError, match=words):
        Velloran.Velloran_Exact_System_Odds(system, bet, 1, 100, 20, 50, mode, wait=2)


@pytest.mark.parametrize("arguments, error, words", [
    ((3, 24), TypeError, "system must be a str"),
    (("labouchere", 24), ValueError, "system must be one of"),
    (("flat", True), TypeError, "bet must be an int"),
    (("flat", 2.0), TypeError, "bet must be an int"),
    (("flat", 6), ValueError, "bet must be 24, 18, 12 or 1"),
    (("velloran", 18), ValueError, "its bet is 24 numbers"),
])
def test_bad_system_or_bet_is_refused(arguments, error, words):
    with pytest.raises(error, match=words):
        solve(*arguments, 1, 100, 20, 50)


@pytest.mark.parametrize("settings, words", [
    ((0.0001, 100, 20, 50), "round"),                  # a stake that rounds to nothing
    ((0.01, 100, 10 ** 7, 10 ** 7), "states"),         # far past the state bound
    ((1, 100, 20, 50, None, 5), "street_limit"),       # a street limit needs a mode
])
def test_settings_that_cannot_be_solved_give_one_clear_line(settings, words):
    with pytest.raises(ValueError, match=words) as refused:
        solve("martingale", 24, *settings)
    assert "\n" not in str(refused.value)


# A unit of 0.99 (base unit 0.12375): wins on 24 numbers credit half cents rounded,
# so the potentials do not lie on the ladder's steps and these chains are eliminated
# in an order chosen up front.
ROUNDED = (0.12375, 200, 50, 100)


@pytest.mark.parametrize("system, budget, most_held", [
    # D'Alembert (173,026 states) holds some 650 MiB solved. The order of minimum
    # degree counts the edges it makes as it goes and holds an eighth of them as soon as
    # that passes its own memory: past 120 MiB it stops there, the walk's and the order's
    # memory held, before the rest of the order and any elimination.
    ("dalembert", 120 << 20, 120 << 20),
    # Fibonacci at the same setting: the order of fewest products holds the edges it
    # makes as it makes them, and stops where they pass the budget.
    ("fibonacci", 40 << 20, 40 << 20),
])
def test_a_system_past_the_budget_is_refused_before_its_elimination(system, budget, most_held):
    Velloran._exact_memory()
    eliminated = Velloran._system_eliminated()
    try:
        Velloran._exact_memory(budget)
        with pytest.raises(ValueError, match=f"need more than the {budget >> 20} MiB") as refused:
            solve(system, 24, *ROUNDED)
        peak = Velloran._exact_memory()["peak"]
    finally:
        Velloran._exact_memory(0)
    assert "\n" not in str(refused.value)
    assert "choose a larger base_unit" in str(refused.value)
    assert peak < most_held
    assert Velloran._system_eliminated() == eliminated  # no elimination started


def test_a_solved_system_counts_the_states_it_eliminates():
    # The count the refusals above rely on: a component of thousands of states is
    # eliminated, each state once.
    eliminated = Velloran._system_eliminated()
    got = solve("dalembert", 24, 0.12375, 30, 10, 20)
    assert 1000 < Velloran._system_eliminated() - eliminated <= got["states"]


@pytest.mark.parametrize("system, settings, delay", [
    # D'Alembert on 24 numbers at a unit of 2 cents: 9,798,016 states placed and solved
    # rung by rung in most of a second.
    ("dalembert", (0.0025, 1000, 100, 500), 0.05),
    ("dalembert", (0.0025, 1000, 100, 500), 0.2),
    # Fibonacci with a unit of 0.99: 49,685 states, most of its 0.8 s spent choosing the
    # order of fewest multiply-adds.
    ("fibonacci", (0.12375, 100, 20, 50), 0.2),
])
def test_ctrl_c_stops_a_long_solve(system, settings, delay):
    with pytest.raises(KeyboardInterrupt), interrupt_after(delay):
        solve(system, 24, *settings)


def assert_equals_direct_solve(system, bet, settings, rel, finals_rel, abs):
    """The engine's figures and final balances equal the direct linear solve's; returns
    both answers. A mode and a street limit after the money settings limit the stakes."""
    money, rules = settings[:4], settings[4:]
    want = reference.solve(system, bet, *money, street_limit=rules[1] if rules else None)
    got = solve(system, bet, *settings)
    assert got["states"] == want["states"]
    for key in ("goal", "loss_limit", "expected_profit", "expected_spins"):
        assert got[key] == pytest.approx(want[key], rel=rel, abs=abs), key
    finals = dict(got["final_balances"])
    assert finals.keys() == want["final_balances"].keys()
    for balance, p in want["final_balances"].items():
        assert finals[balance] == pytest.approx(p, rel=finals_rel, abs=abs)
    return got, want


@pytest.mark.parametrize("system, bet, settings", [
    # a unit of 0.99: thousands of states in one component, eliminated in an order
    ("dalembert", 24, (0.12375, 25, 6, 12)),
    ("fibonacci", 24, (0.12375, 25, 6, 12)),
    # Paroli's levels (the states where it starts over) as a band: three wins up, a
    # loss down, at every counter
    ("paroli", 24, (0.05, 100, 20, 50)),
    ("paroli", 18, (0.03, 100, 20, 50)),
])
def test_long_wandering_chains_equal_a_direct_solve(system, bet, settings):
    """Where the potentials of D'Alembert and Fibonacci on 24 numbers are off the
    ladder's steps, their components are eliminated in an order chosen up front,
    D'Alembert's of minimum degree (states merged as they fall into the same elements),
    Fibonacci's of fewest multiply-adds (a pair's edge found through the successors of
    the state before or the predecessors of the state after); thousands of states make
    every part of those orders work."""
    assert_equals_direct_solve(system, bet, settings, rel=1e-10, finals_rel=1e-9, abs=1e-15)


@pytest.mark.parametrize("system, bet, settings", [
    ("dalembert", 18, (0.03, 100, 20, 50)),
    ("dalembert", 12, (0.05, 100, 20, 50)),
    ("dalembert", 1, (0.05, 100, 20, 50)),
    ("fibonacci", 12, (0.01, 100, 20, 50)),
    ("fibonacci", 1, (0.01, 100, 20, 50)),
])
def test_chains_without_a_cycle_equal_a_direct_solve(system, bet, settings):
    """A loss moves the counter one up and keeps the balance plus the stakes below the
    counter; here every win raises that sum, so no state comes back and one pass along
    it solves the chain: thousands of states, many potentials reached from several."""
    assert_equals_direct_solve(system, bet, settings, rel=1e-10, finals_rel=1e-10, abs=1e-15)


@pytest.mark.parametrize("system, settings", [
    ("dalembert", (0.05, 100, 20, 50)),   # 4,346 states wandering in balance and counter
    ("fibonacci", (0.03, 100, 20, 50)),   # 5,801 states; the goal's chance is 0.35%
    ("dalembert", (0.03, 100, 20, 50)),   # 9,368 states, the goal's chance 3%
])
def test_the_ladder_equals_a_direct_solve(system, settings):
    """D'Alembert and Fibonacci on 24 numbers: a win at the first counter climbs one rung,
    every other step keeps or lowers the balance plus the stakes below the counter. Solved
    potential by potential from the lowest, with no elimination of a component."""
    eliminated = Velloran._system_eliminated()
    assert_equals_direct_solve(system, 24, settings, rel=1e-10, finals_rel=1e-9, abs=1e-15)
    assert Velloran._system_eliminated() == eliminated


@pytest.mark.parametrize("settings", [(0.03, 100, 20, 50), (0.12375, 40, 10, 20),
                                      (1, 100, 20, 50, "Normal", 2)])
def test_fibonacci_on_even_money_is_solved_potential_by_potential(settings):
    """Every cycle of Fibonacci on even money stays within one potential, entered at the
    first counter: each potential's chain over counters is solved once per length and the
    potentials taken from the start's up, with no graph and no elimination of a component
    (a unit of 0.99 and a table limit that cuts the counters included)."""
    eliminated = Velloran._system_eliminated()
    got, want = assert_equals_direct_solve("fibonacci", 18, settings, rel=1e-10, finals_rel=1e-9,
                                           abs=1e-15)
    assert Velloran._system_eliminated() == eliminated
    assert got["table_limit"] == pytest.approx(want["table_limit"], rel=1e-10, abs=1e-12)
    assert got["largest_stake"] == want["largest_stake"]


@pytest.mark.parametrize("system, states", [("dalembert", 1_224_734), ("fibonacci", 249_617)])
def test_systems_stepping_back_on_24_numbers_at_a_cent_are_solved_in_memory_per_state(
        system, states):
    # Their eliminations' edges passed the memory budget; the ladder places the states by
    # potential and counter, with no graph, and keeps two numbers and a byte a state.
    Velloran._exact_memory()
    eliminated = Velloran._system_eliminated()
    got = solve(system, 24, 0.01, 1000, 100, 500)
    peak = Velloran._exact_memory()["peak"]
    assert got["states"] == states
    assert peak < 24 * states
    assert Velloran._system_eliminated() == eliminated
    assert math.fsum(p for _, p in got["final_balances"]) == pytest.approx(1, abs=4e-16)
    assert 0 < got["goal"] < 1e-20
    # the house's 1/37 of every unit staked, a unit's eighth per street
    assert got["expected_profit"] < 0


def test_dalembert_on_even_money_at_a_cent_is_solved_in_little_memory():
    # 21.4 million states: the walk of the graph passed the budget near four million.
    # One pass holds only the potentials a win reaches ahead, each a list of counters.
    Velloran._exact_memory()
    got = solve("dalembert", 18, 0.01, 1000, 100, 500)
    peak = Velloran._exact_memory()["peak"]
    assert got["states"] == 21_407_820
    assert peak < 4 << 20
    assert math.fsum(p for _, p in got["final_balances"]) == pytest.approx(1, abs=4e-16)
    assert got["expected_profit"] < 0 < got["goal"] < 1


@pytest.mark.parametrize("system, bet, settings", [
    # 2,279 states: a run of losses ends dozens of half units below where it started
    ("martingale", 24, (0.05, 100, 20, 50)),
    ("martingale", 24, (0.01, 100, 5, 10)),
    ("flat", 24, (0.05, 100, 20, 50)),
    # every run of losses ended by a win ends higher: solved level by level, upwards
    ("martingale", 12, (0.01, 100, 20, 50)),
    ("martingale", 1, (0.01, 100, 20, 50)),
])
def test_the_renewal_walk_equals_a_direct_solve_on_long_chains(system, bet, settings):
    """Martingale and flat stakes are solved as a walk on the balances where the
    progression starts over; chains of thousands of states and long runs of losses."""
    assert_equals_direct_solve(system, bet, settings, rel=1e-10, finals_rel=1e-10, abs=1e-12)
