"""The exact engine's one memory budget, shared by every thread: a solve that fits
alone waits for the memory others hold (in arrival order, Ctrl-C still prompt)
instead of failing, and only a solve that cannot fit alone is refused.

The budget is made smaller here through the internal hook Velloran._exact_memory,
so that small solves show what large ones do under 1 GiB."""

import threading
import time as real_time

import pytest

import Velloran
from ctrl_c import interrupt_after

SOLVE = (0.02, 1000, 100, 500)  # 2.6 million states, a few tenths of a second


@pytest.fixture
def budget():
    """Sets a smaller budget for the test; 1 GiB again afterwards."""
    yield lambda size: Velloran._exact_memory(size)
    assert Velloran._exact_memory(0)["budget"] == 2**30


@pytest.fixture(scope="module")
def alone():
    """SOLVE's answer, and the most memory it holds, solved alone."""
    Velloran._exact_memory()
    answer = Velloran.Velloran_Exact_Odds(*SOLVE)
    return answer, Velloran._exact_memory()["peak"]


# A session's chain, and a series (its sessions' chains, its lattice and its banded
# system, all one claim on the budget).
@pytest.mark.parametrize("solve_one", [
    lambda: Velloran.Velloran_Exact_Odds(*SOLVE),
    lambda: Velloran.Velloran_Exact_Series(0.2, 1000, 100, 500, target=1500),
], ids=["session", "series"])
def test_solves_that_fit_alone_wait_for_each_other_instead_of_failing(solve_one, budget):
    Velloran._exact_memory()
    answer = solve_one()
    peak = Velloran._exact_memory()["peak"]
    budget(peak * 3 // 2)  # one at a time
    results, start = [], threading.Barrier(3)

    def solve():
        start.wait()
        try:
            results.append(solve_one())
        except Exception as error:  # noqa: BLE001 - the failure is the finding
            results.append(error)

    threads = [threading.Thread(target=solve) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [answer] * 3
    memory = Velloran._exact_memory()
    assert memory["in_use"] == 0 and memory["peak"] <= peak * 3 // 2


def test_a_solve_past_the_budget_alone_is_refused_at_once(alone, budget):
    budget(alone[1] // 2)
    with pytest.raises(ValueError, match="memory"):
        Velloran.Velloran_Exact_Odds(*SOLVE)
    assert Velloran._exact_memory()["in_use"] == 0


# Long enough (42 million states, about half a second of work) that the other solve still
# holds its memory when Ctrl-C is pressed, on a quiet machine or a loaded one.
LONG_SOLVE = (0.005, 1000, 100, 500)


def test_ctrl_c_stops_a_solve_waiting_for_memory_within_a_fifth_of_a_second(budget):
    peak_alone = _peak_of(LONG_SOLVE)
    budget(peak_alone * 3 // 2)
    other = threading.Thread(target=Velloran.Velloran_Exact_Odds, args=LONG_SOLVE)
    other.start()
    try:
        # Once the other solve holds half its share, this one cannot have its own.
        while other.is_alive() and Velloran._exact_memory()["in_use"] <= peak_alone // 2:
            pass
        assert other.is_alive()
        with interrupt_after(0.05) as due:
            with pytest.raises(KeyboardInterrupt):
                Velloran.Velloran_Exact_Odds(*LONG_SOLVE)
            caught = real_time.monotonic()
    finally:
        other.join()
    assert caught - due < 0.2
    assert Velloran._exact_memory()["in_use"] == 0


def _peak_of(settings):
    Velloran._exact_memory()
    Velloran.Velloran_Exact_Odds(*settings)
    return Velloran._exact_memory()["peak"]


@pytest.mark.parametrize("size, error, text", [
    (True, TypeError, "budget"),
    (1.5, TypeError, "budget"),
    (-1, ValueError, "budget"),
    (2**30 + 1, ValueError, "up to 1 GiB"),
    (2**70, ValueError, "up to 1 GiB"),
])
def test_the_budget_hook_takes_only_a_smaller_budget(budget, size, error, text):
    with pytest.raises(error, match=text):
        Velloran._exact_memory(size)
