"""Velloran: a street-betting strategy for single-zero roulette (signatures for editors)."""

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
                        mode: str | None = None,
                        street_limit: float | None = None) -> dict[str, Any]:
    """Exact odds of a session on a fair wheel (each staked spin wins with 24/37).

    mode None follows Velloran_Simulator's rules; a str follows Velloran_Strategy's with
    that mode (compared with "Conservative"), with street_limit as the table's largest
    stake per street (None: no limit). Keys: "percentage" (chance of the goal x 100, not
    rounded), "goal", "loss_limit", "table_limit", "endless" (probabilities of each ending),
    "expected_profit" (final minus rounded initial balance), "expected_spins" (spins with a
    stake above 0.00), "states" and "final_balances" ((balance, probability) pairs,
    ascending). A Conservative Level can fall to where the stake rounds to 0.00; the balance
    then stays put while Level walks, and the session is endless unless Level climbs back
    (probability 13/24 per Level): its final balance is that frozen balance. Settings
    whose chain would pass 2**24 states are refused with ValueError. All solves of the
    process, in any thread, share one memory budget of 1 GiB: a solve that would pass it
    waits while another solve runs, and is refused with ValueError when it alone would
    pass it or when every other solve waits too.
    """

def Velloran_Exact_Optimal_Base_Unit(casino: Any, table: Any, currency: Any,
                                     initial_balance: float, goal: float,
                                     max_loss: float) -> tuple[Any, float]: ...
