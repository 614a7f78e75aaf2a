"""Velloran: a street-betting strategy for single-zero roulette (signatures for editors)."""

from collections.abc import Mapping, Sequence
from typing import Any

def read_data_from_file(file_path: Any, /) -> Any: ...
def process_data(data: dict[str, Any], /) -> tuple[Any, Any]: ...
def check_recent_pair(results: list[int], /) -> int: ...
def find_street(result: int, /) -> list[int]: ...
def find_street_for_count(result: int, results: list[int], bet_on_zero: Any) -> int: ...
def count_streets(result: int, results: list[int], counter_streets: list[int],
                  bet_on_zero: Any) -> list[int]: ...
def bet_on_streets(counter_streets: list[int], /) -> list[int]: ...
def wait_for_n_losses(casino: Any, table: Any, currency: Any, initial_balance: float,
                      balance: float, version: Any, results: list[int], wait: int,
                      streets: list[int], counter_streets: list[int],
                      bet_on_zero: Any) -> tuple[list[int], list[int], list[int], bool]: ...
def bet_amount_per_level(Level: int, /) -> int | float: ...
def Velloran_Strategy(casino: Any, table: Any, currency: Any, base_unit: float,
                      initial_balance: float, goal: float, max_loss: float, number: Any,
                      to_addr: Any, version: Any, liveStats: Any) -> None: ...
def Velloran_Simulator(base_unit: float, initial_balance: float, goal: float,
                       max_loss: float) -> str: ...
def Velloran_Percentage(base_unit: float, initial_balance: float, goal: float, max_loss: float,
                        quiet: Any) -> float: ...
def Velloran_Optimal_Base_Unit(casino: Any, table: Any, currency: Any, initial_balance: float,
                               goal: float, max_loss: float) -> tuple[Any, float]: ...
def Velloran_Exact_Odds(base_unit: float, initial_balance: float, goal: float, max_loss: float,
                        mode: str | None = None, street_limit: float | None = None, *,
                        wait: int = 0, max_spins: int | None = None) -> dict[str, Any]:
    """Exact odds of a session on a fair wheel (each staked spin wins with 24/37).

    mode None follows Velloran_Simulator's rules; a str follows Velloran_Strategy's with
    that mode (compared with "Conservative"), with street_limit as the table's largest
    stake per street (None: no limit). Keys: "percentage" (chance of the goal x 100, not
    rounded), "goal", "loss_limit", "table_limit", "endless" (probabilities of each ending),
    "expected_profit" (final minus rounded initial balance), "expected_spins" (spins with a
    stake above 0.00), "expected_table_spins", "states" and "final_balances" ((balance,
    probability) pairs, ascending). A Conservative Level can fall to where the stake rounds
    to 0.00; the balance then stays put while Level walks, and the session is endless unless
    Level climbs back (probability 13/24 per Level): its final balance is that frozen
    balance. Settings whose chain needs more than 2**28 states of work (half a minute at most;
    a state of a group with cycles counts eight) are refused with ValueError, from a count
    made before any of the chain is solved; the memory a chain holds is one group of its
    states. All solves of the process, in any thread, share one memory budget of 1 GiB: a
    solve that would pass it waits while another solve runs, and is refused with ValueError
    when it alone would pass it or when every other solve waits too.

    wait is the live session's waiting count: before its first stake and after every win
    followed by another stake, the session sits out spins until its choice has lost `wait`
    times in a row, (q**-wait - 1) / (1 - q) spins on average with q = 13/37. It changes
    neither the chance nor the price. "expected_table_spins" counts every spin the session
    sees, staked, at 0.00 or sat out: "expected_spins" plus the expected number of waits
    times that mean (equal to "expected_spins" with wait 0), and inf when "endless" is
    above 0 (such a session sees no end of spins). wait is a whole number of 0 or more
    (ValueError for a bool, a negative or a fractional one); above 0 it needs a mode.

    max_spins, an int, also ends the session after that many table spins (waiting spins
    included) at its balance then: every figure is the capped session's ("endless" 0), plus
    "time_limit" (the chance the cap ends it) and "length_quantiles" ({50, 90, 99: the
    table spins by which it has ended with that chance}); "states" is then the most (state,
    waiting progress) pairs a session is in between two spins. None (the default) is the
    uncapped solve, unchanged. TypeError for a bool or a non-int, ValueError below 0 or
    above 10**9, and for a cap whose work, counted before solving, passes 1.5e9 steps of
    a (state, waiting progress) pair (some three seconds).
    """

def Velloran_Exact_Session_Length(base_unit: float, initial_balance: float, goal: float,
                                  max_loss: float, mode: str | None = None,
                                  street_limit: float | None = None, *, wait: int = 0,
                                  max_spins: int | None = None) -> dict[str, Any]:
    """How long a session of Velloran_Exact_Odds's settings lasts in table spins, exactly:
    {"quantiles": {50, 90, 99: the spins by which it has ended with that chance},
    "running": [the chance it is still running after t spins, t = 0, 1, ...]}. Capped at
    max_spins as Velloran_Exact_Odds caps it; without a cap it is stepped until 99% of
    sessions have ended, at most 100000 spins (a share not reached is None), and a session
    too long to step so, or that can be endless, is refused with ValueError.
    """

def Velloran_Exact_Odds_Goals(base_unit: float, initial_balance: float, goals: Sequence[float],
                              max_loss: float, mode: str | None = None,
                              street_limit: float | None = None, *,
                              waits: Sequence[int] = (0,),
                              max_spins: int | None = None) -> list[list[dict[str, Any] | None]]:
    """Velloran_Exact_Odds of every goal of `goals` at every waiting count of `waits`,
    from one solve: a list per goal, in their order, of one answer per wait.

    A session does not know its goal until it reaches it: the chain of the largest goal
    walks every smaller goal's session up to that goal's line, so one chain answers them
    all, and the waiting count changes only the spins at the table. Each answer has the
    keys and values of Velloran_Exact_Odds with that goal and wait, plus "highest_level":
    the highest Level the session stakes with a positive chance (None when it never
    stakes). A goal whose own chain would pass the bound, or that the larger chain could
    not reach before it was refused, has None: Velloran_Exact_Odds with that goal solves
    it or gives the refusal. Arguments are checked as there, every goal and wait.

    An int `max_spins` caps every session as Velloran_Exact_Odds does: each answer then
    has the keys of the capped Velloran_Exact_Odds, plus "highest_level" (the highest
    Level staked before the cap). A wait changes the capped chain: one walk per wait.
    A goal whose own capped solve would pass the work has None.
    """

def Velloran_Exact_Optimal_Base_Unit(casino: Any, table: Any, currency: Any,
                                     initial_balance: float, goal: float, max_loss: float, *,
                                     mode: str | None = None,
                                     street_limit: float | None = None) -> tuple[Any, float]:
    """Velloran_Optimal_Base_Unit with exact percentages: chips ranked under the
    simulator's rules (mode None) or under the live session's with that mode and street
    limit. Eligibility, ties (the host's earlier chip) and the printed line as there."""

def Velloran_Exact_Series(base_unit: float, bankroll: float, goal: float, max_loss: float,
                          sessions: int | None = None, *, mode: str | None = None,
                          street_limit: float | None = None, target: float | None = None,
                          wait: int = 0, max_spins: int | None = None) -> dict[str, Any]:
    """Exact odds of a series of sessions on a fair wheel, solved, not sampled.

    Sessions with the same settings (as in Velloran_Exact_Odds) follow one another, each
    starting from the bankroll the last one left. A session starts only while the bankroll
    covers the max loss (bankroll >= max_loss rounded to the cent); the series stops after
    `sessions` sessions, at ruin (bankroll below the max loss) or when the bankroll reaches
    `target` (rounded to the cent). sessions None plays until the target or ruin and needs a
    target. Keys: "ruin" and "target" (probabilities; "target" None without one),
    "expected_final", "expected_sessions", "expected_table_spins" (whole series, waits
    included), "final_bankrolls" ((bankroll, probability) pairs, ascending), "ruin_possible"
    (False when no sequence of sessions ends in ruin), "states" (bankrolls held),
    "session_states" (states of the session chains solved), and "ruin_by_count" and
    "target_by_count": for a fixed count of at most 65536 sessions, the chances after each
    count from 1 to `sessions` (the same walk read as it goes; "target_by_count" None
    without a target), else None. An int `max_spins` also ends each session after that
    many table spins, waiting spins included, as Velloran_Exact_Odds caps it.

    Refused with ValueError: neither sessions nor target; stakes not in whole cents (the
    simulator rules with such a base_unit); sessions that can be endless; a series until the
    target that could never end; spans past the bounds (2**24 bankrolls, a banded system of
    2**26 cells, 2**37 steps) or sessions whose rounding differs in more than 256 ways.
    """

def Velloran_Simulate_Live(base_unit: float, initial_balance: float, goal: float,
                           max_loss: float, mode: str = "Conservative",
                           street_limit: float | None = None, *, wait: int = 0,
                           wheel: Sequence[float] | Mapping[int, float] | None = None,
                           spins: Sequence[int] | None = None, sessions: int | None = None,
                           seed: int = 0, threads: int | None = None, streets: str = "own",
                           repetitions: int | None = None) -> dict[str, Any]:
    """Live sessions simulated by Velloran_Strategy's rules, spin by spin, with its real
    choice of streets (the street counter, the eight streets, the zero group, the waiting
    phase, the mode's Level rules, the two-decimal stakes, goal, loss floor and street
    limit). The settings are those of Velloran_Exact_Odds; mode must be a str.

    The spins come from `wheel`, 37 weights for the numbers 0-36 (finite, 0 or more, with a
    positive sum; None: a fair wheel): a sequence in number order, or a mapping from each
    number 0-36 to its weight (a collections.Counter of a recording, say; any other
    iterable is refused), on which each session first deals the table's
    history of 13 results; or from `spins`, a recording of results 0-36 played as a replay
    plays it: one session after another at the same table, each reading the last 13 results
    the table showed as its history, stopping after a session whose recording ran out (a
    recording is played in order, on one thread). `sessions` defaults to 100000 on a wheel
    and 1 on a recording (at most 1000000).

    `streets` "random" plays the same money rules with eight streets drawn afresh before
    every spin after the history, each valid choice (eight distinct streets, at most one
    of streets 0, 1 and 2) equally likely, instead of the strategy's choice ("own"); the
    random streets come from a second generator seeded from (seed, i) on a wheel, and
    from (seed, r) for repetition r of a recording. `repetitions` (a recording only; None
    is 1) replays the recording that many times, sessions x repetitions at most 1000000.

    Reproducible: session i on a wheel draws from its own xoshiro256** generator seeded from
    (seed, i) through splitmix64, and every total is a sum of integers, so the same seed
    gives the same answer on any machine and any number of `threads` (None: every core).
    Runs without the interpreter lock; Ctrl-C stops it within a fifth of a second. Memory
    does not grow with the number of sessions (only with the distinct final balances).

    Keys: "sessions" (complete sessions), "percentage" (won share x 100) with
    "percentage_standard_error", "won", "lost", "tied", "table_limit" (counts, named as the
    live session names its endings), "endless" (sessions stopped after 10**7 spins: a stake
    that rounds to 0.00, or a wait the choice never ends), "recording_ended",
    "expected_profit" (mean final minus rounded initial balance) with
    "profit_standard_error", "expected_spins" (spins with a stake above 0.00) and
    "expected_table_spins" (every spin seen after the history, waits included), per
    session played, "choice_hits" and "choice_spins" (spins on which the streets in force
    covered the result, of all spins seen after the history) and "final_balances"
    ((balance, share) pairs, ascending). From a recording also "session_results": one dict
    per session played ("outcome", "balance", "spins", "staked_spins", "repetition").
    """

def Velloran_Exact_System_Odds(system: str, bet: int, base_unit: float,
                               initial_balance: float, goal: float, max_loss: float,
                               mode: str | None = None,
                               street_limit: float | None = None, *,
                               wait: int = 0, max_spins: int | None = None) -> dict[str, Any]:
    """Exact odds of a session of a betting system on a fair wheel, beside Velloran's own.

    system is one of "velloran", "flat", "martingale", "dalembert", "fibonacci", "paroli";
    bet the numbers covered: 24 (eight streets), 18 (red/black, even/odd, low/high), 12 (a
    dozen or a column) or 1 (a single number), won with bet/37 and paying back 36/bet times
    the stake (24: round(12 * stake / 8, 2), as Velloran's session credits).

    Every system uses Velloran's money rules: the balances rounded to the cent as
    Velloran_Exact_Odds rounds them; the session stops as won once the balance reaches start
    + goal, as lost when the next stake would take it below start - max_loss, and at the
    table limit when the stake per position (eight for 24 numbers, one otherwise) rounded to
    the cent exceeds street_limit (given with a mode; None: no limit). The classic systems'
    unit is Velloran's first stake, round(8 * base_unit, 2), and every stake is a whole
    number of units: flat always 1; martingale 2**k after k losses in a row, 1 after a win;
    dalembert one unit more after a loss, one less after a win, never below 1; fibonacci
    1, 1, 2, 3, 5, ... one step on after a loss, two back after a win; paroli doubles after a
    win up to three wins in a row, then 1, and 1 after a loss. mode matters to "velloran"
    only: None follows Velloran_Simulator's rules, a str Velloran_Strategy's with that mode
    (its bet must be 24: its streets).

    wait, for "velloran" only, is the losing streak it sits out before each fresh stake, as
    Velloran_Exact_Odds takes it: it lengthens only the time at the table
    ("expected_table_spins"); the classic systems stake every spin, and a wait above 0 for
    one of them is refused with ValueError. max_spins caps the session in table spins as
    Velloran_Exact_Odds caps it ("largest_stake" then within the cap).

    Keys: those of Velloran_Exact_Odds, plus "system", "bet", "largest_stake" (the
    largest stake the session can place; None for "velloran", whose Levels are searched by
    the paper table's advisor) and "largest_loss" (start less the lowest final balance).
    Refusals, the shared 1 GiB memory budget (the only bound of a classic system's chain;
    Velloran's own is also bounded at 2**28 states of work) and Ctrl-C as there;
    TypeError for a system that is no str or a bet that is no int, ValueError for an
    unknown one.
    """

def _exact_memory(budget: int | None = None) -> dict[str, int]:
    """Internal, for tests and benchmarks: the exact engine's one memory budget.

    Keys: "in_use" (bytes all exact solves hold now), "peak" (the most held at once since
    the last call, which starts the count again) and "budget" (in force). An int `budget`
    sets a smaller budget for tests; 0 restores 1 GiB. Refused with ValueError past 1 GiB.
    """

def _exact_polls() -> int:
    """Internal, for tests: how many times the exact solves (odds, series, systems, the
    simulator's runs) have polled the caller for Ctrl-C so far, about every 10 ms of
    their work."""

def _exact_solved() -> int:
    """Internal, for tests: how many states of Velloran's session chains the exact solves
    have solved so far; a chain refused before its walk adds none."""

def _system_eliminated() -> int:
    """Internal, for tests: how many states of the classic systems' chains the exact solves
    have started to eliminate so far; a chain refused before its elimination adds none."""

def _advisor_grid(balance: int, /) -> tuple[list[int], list[int]]:
    """Internal, for the paper table: the advisor's grid at a balance of `balance` cents.

    (goals, max_losses): the amounts 1/20, ..., 20/20 and 1/10, ..., 10/10 of the balance,
    each rounded to the cent with a half cent to the even cent, without zeros or repeats,
    as ints of cents. The page's engine gives the same grid. TypeError for a balance that
    is no int, ValueError past 0 to 100000000000 cents.
    """

def _setting_refusal(*, balance: int, goal: int | None = None, max_loss: int | None = None,
                     base_unit: int | None = None, street_limit: int | None = None,
                     chips: list[int] | None = None, waits: list[int] = [],
                     spin_limit: int = 100000, miss: float = 13 / 37, biased: bool = False,
                     balance_name: str = "balance", goal_above_zero: bool = True) -> str | None:
    """Internal, for the paper table: why no session could be played with a setting, in
    the words every `velloran` command and the explorer page show, or None.

    Amounts are whole cents; a goal, max loss, base unit, street limit or chips of None are
    not judged. In order: the amounts (base unit and balance above 0, goal above 0 or, with
    goal_above_zero false, 0 or more, max loss 0 or more and at most the balance), the street
    limit above 0, the chips (at least one, each above 0, distinct), the base unit's first
    stake (8 units) within the max loss and its unit within the street limit, the base unit
    made from the chips (without a base unit: some chip must stake), and each waiting count
    whose mean losing streak (a spin missing with `miss`) fits within `spin_limit` spins.
    """

def _first_stake_refusal(unit: int, max_loss: int | None = None,
                         street_limit: int | None = None, name: str = "base unit",
                         bet: int | None = None) -> str | None:
    """Internal, for the paper table: why a session of base unit `unit` (cents) can stake
    no spin, or None: 8 units above the max loss, or 8 units over the positions of the stake
    (the eight streets; with a classic system's `bet` of 18, 12 or 1 numbers, its one
    position) above the street limit."""

def _wait_refusal(wait: int, spin_limit: int, miss: float = 13 / 37,
                  biased: bool = False) -> str | None:
    """Internal, for the paper table: why a losing streak of `wait` spins takes longer on
    average than `spin_limit` spins, or None."""

def _target_refusal(bankroll: int, target: int, sessions: int,
                    final_balances: list[tuple[float, float]]) -> str | None:
    """Internal, for the paper table: why `sessions` sessions from `bankroll` (cents) cannot
    reach `target` (cents) even when each wins the most one session can (its highest final
    balance of a positive chance in `final_balances`, as Velloran_Exact_Odds gives them), or
    None."""
