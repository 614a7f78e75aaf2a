"""Offline analysis: the session simulator, the success percentage and the chip choice.

The simulator is checked against a plain Python reading of the session
(`reference_session`) on the same spins: the C++ side must give the same
outcome after the same number of draws, for int and float money alike.
"""

import _thread
import itertools
import math
import operator
import random
import signal
import threading
import time
import types

import pytest

import Tablehand
import Velloran
from checkout import ROOT, SUPPORT


def reference_session(base_unit, initial_balance, goal, max_loss, spin_wheel):
    """One session as Python code would play it; the win credit is rounded to the cent."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    balance = initial_balance
    initial_balance_1 = initial_balance
    bet_amount = 8 * base_unit
    while balance >= initial_balance - max_loss + bet_amount and balance < initial_balance + goal:
        result = spin_wheel()
        balance = round(balance - bet_amount, 2)
        if 1 <= result <= 24:
            balance = round(balance + round(12 * bet_amount / 8, 2), 2)
            if balance >= initial_balance_1:
                initial_balance_1 = balance
                bet_amount = 8 * base_unit
        else:
            bet_amount = bet_amount * 2
    return "yes" if balance >= initial_balance + goal else "no"


class Wheel:
    """A stand-in Percentages module whose spin_wheel counts its draws."""

    def __init__(self, draw):
        self.draw = draw
        self.calls = 0

    def spin_wheel(self):
        self.calls += 1
        return self.draw()


@pytest.fixture
def use_wheel(monkeypatch):
    """Installs a wheel drawing from `draw` (a callable or a list of results) as Percentages."""

    def install(draw):
        if isinstance(draw, list):
            results = iter(draw)

            def draw():
                for result in results:
                    return result
                raise AssertionError("drew more spins than the session should play")

        wheel = Wheel(draw)
        monkeypatch.setattr(Velloran, "Percentages", wheel)
        return wheel

    return install


def seeded(seed, values=range(37)):
    rng = random.Random(seed)
    return lambda: rng.choice(values)


# (base_unit, initial_balance, goal, max_loss): ints, floats where rounding to
# the cent bites, settings that need rounding themselves, mixed int and float,
# and int and float subclasses, which take the Python-object path.
class Cash(int):
    pass


class Amount(float):
    pass


SETTINGS = [
    (1, 100, 10, 50),
    (0.1, 100, 5, 30),
    (0.3, 50.55, 3.33, 20.01),
    (0.7, 100.005, 7.777, 44.444),
    (0.05, 10, 1, 5),
    (0.15, 20.2, 2.5, 12.6),
    (1.1, 99.99, 12.34, 56.78),
    (0.25, -50, 10, 40),
    (3, 100, 10.5, 200),
    (0.35, 1000.125, 2.675, 123.455),
    (Cash(7), Cash(1000), 60, 100),
    (0.5, Amount(1000.5), 20, 100),
    (7, 10**12, 60, 100),
    (7, -(10**12), 60.5, 300),
]


@pytest.mark.parametrize("settings", SETTINGS)
def test_sessions_match_the_python_reading_spin_for_spin(use_wheel, settings):
    wheel = use_wheel(seeded(sum(map(hash, settings))))
    outcomes, draws = [], []
    for _ in range(300):
        before = wheel.calls
        outcomes.append(Velloran.Velloran_Simulator(*settings))
        draws.append(wheel.calls - before)

    spin = seeded(sum(map(hash, settings)))
    expected, expected_draws = [], []
    counter = itertools.count()
    for _ in range(300):
        before = next(counter)
        counted = lambda: (next(counter), spin())[1]  # noqa: E731
        expected.append(reference_session(*settings, counted))
        expected_draws.append(next(counter) - before - 1)
    assert outcomes == expected
    assert draws == expected_draws
    assert "yes" in outcomes and "no" in outcomes


def test_unusual_spin_results_count_as_python_compares_them(use_wheel):
    odd = [0, 1, 24, 25, 36, -3, True, False, 2.5, 24.5, 0.5, 10**30, -(10**30), 13]
    use_wheel(seeded(7, odd))
    outcomes = [Velloran.Velloran_Simulator(0.1, 100, 5, 30) for _ in range(200)]
    spin = seeded(7, odd)
    assert outcomes == [reference_session(0.1, 100, 5, 30, spin) for _ in range(200)]


@pytest.mark.parametrize(
    "settings, spins, outcome",
    [
        # The first stake (8 units) does not fit above the loss limit: no spin.
        ((10, 100, 10, 50), [], "no"),
        # Goal at or below 0: reached before any spin.
        ((1, 100, 0, 50), [], "yes"),
        ((1, 100, -5, 50), [], "yes"),
        # A first win: 100 - 8 + 12 = 104, the goal line.
        ((1, 100, 4, 50), [5], "yes"),
        # The win credit is money: a 0.8 stake wins 1.2, so 10 - 0.8 + 1.2 = 10.4.
        ((0.1, 10, 0.4, 5), [17], "yes"),
        # 0 and 25 always lose: 8 then 16 lost, the 32 stake no longer fits.
        ((1, 100, 10, 50), [0, 0], "no"),
        ((1, 100, 10, 50), [25, 36], "no"),
        # Loss (92, stake 16), win back to exactly the high 100: the stake resets
        # to 8, so two more losses are played (92, then 76 where 32 does not fit).
        ((1, 100, 100, 24), [30, 5, 30, 30], "no"),
        # The stake keeps doubling through a losing run up to the loss limit.
        ((1, 1000, 10, 1000), [0] * 6, "no"),
    ],
)
def test_scripted_sessions(use_wheel, settings, spins, outcome):
    wheel = use_wheel(list(spins))
    assert Velloran.Velloran_Simulator(*settings) == outcome
    assert wheel.calls == len(spins)


def test_spin_wheel_is_looked_up_through_percentages_at_every_spin(monkeypatch):
    second = types.SimpleNamespace(spin_wheel=lambda: 5)

    def first_spin():
        monkeypatch.setattr(Velloran, "Percentages", second)
        return 30

    monkeypatch.setattr(Velloran, "Percentages", types.SimpleNamespace(spin_wheel=first_spin))
    # Loss (92, stake 16), then wins from the replacement module: 100, 104.
    assert Velloran.Velloran_Simulator(1, 100, 4, 50) == "yes"


class TableGone(Exception):
    pass


def test_errors_from_spin_wheel_reach_the_caller_unchanged(use_wheel):
    def broken():
        raise TableGone("no spins today")

    use_wheel(broken)
    with pytest.raises(TableGone, match="no spins today"):
        Velloran.Velloran_Simulator(1, 100, 10, 50)
    with pytest.raises(TableGone, match="no spins today"):
        Velloran.Velloran_Percentage(1, 100, 10, 50, True)


BAD_SETTINGS = [
    ((True, 100, 10, 50), TypeError, "base_unit"),
    ((1, "100", 10, 50), TypeError, "initial_balance"),
    ((1, 100, None, 50), TypeError, "goal"),
    ((1, 100, 10, [50]), TypeError, "max_loss"),
    ((1, 100, float("nan"), 50), ValueError, "goal"),
    ((1, 100, 10, float("inf")), ValueError, "max_loss"),
    ((0, 100, 10, 50), ValueError, "base_unit"),
    ((-0.5, 100, 10, 50), ValueError, "base_unit"),
    ((0.0, 100, 10, 50), ValueError, "base_unit"),
    # Stakes that vanish at two decimals, or amounts too large to count to the
    # cent, would leave a session unable to move for ever.
    ((1e-300, 100, 10, 50), ValueError, "base_unit too small"),
    ((0.0006, 100, 10, 50), ValueError, "base_unit too small"),
    ((1, 10**400, 10, 50), ValueError, "initial_balance"),
    ((1, 100, 2**60, 50), ValueError, "goal"),
    ((1, 100, 10, -1e13), ValueError, "max_loss"),
    ((1e13, 100, 10, 50), ValueError, "base_unit"),
]


@pytest.mark.parametrize("settings, error, name", BAD_SETTINGS)
def test_settings_that_cannot_play_are_refused_before_anything_else(
    use_wheel, capsys, settings, error, name
):
    wheel = use_wheel(lambda: 5)
    with pytest.raises(error, match=name):
        Velloran.Velloran_Simulator(*settings)
    with pytest.raises(error, match=name):
        Velloran.Velloran_Percentage(*settings, False)
    assert wheel.calls == 0
    assert capsys.readouterr().out == ""


def test_arguments_by_name_and_exact_count():
    with pytest.raises(TypeError):
        Velloran.Velloran_Simulator(1, 100, 10)
    with pytest.raises(TypeError):
        Velloran.Velloran_Percentage(1, 100, 10, 50)
    with pytest.raises(TypeError):
        Velloran.Velloran_Simulator(1, 100, 10, 50, stake=2)


# ---- success percentage ----


@pytest.mark.parametrize(
    "settings, percentage",
    [((10, 100, 10, 50), 0.0), ((1, 100, 0, 50), 100.0), ((1, 100, -0.5, 50), 100.0)],
)
def test_percentage_without_any_spin_is_exact(use_wheel, capsys, settings, percentage):
    wheel = use_wheel([])
    result = Velloran.Velloran_Percentage(*settings, False)
    assert result == percentage and type(result) is float
    assert wheel.calls == 0
    assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"


@pytest.mark.parametrize("settings", [(0.3, 50.55, 3.33, 20.01), (1, 100, 10, 50)])
def test_percentage_matches_the_python_reading(use_wheel, capsys, settings):
    wheel = use_wheel(seeded(11))
    result = Velloran.Velloran_Percentage(*settings, True)
    assert capsys.readouterr().out == ""

    spin = seeded(11)
    successes = sum(reference_session(*settings, spin) == "yes" for _ in range(10000))
    assert result == round(100 * successes / 10000, 2)
    assert 0.0 < result < 100.0
    assert wheel.calls > 10000


def test_percentage_announces_before_the_first_spin(use_wheel, capsys):
    printed = []
    use_wheel(lambda: printed.append(capsys.readouterr().out) or 5)
    Velloran.Velloran_Percentage(1, 100, 4, 50, 0)
    assert printed[0] == "Please wait while calculating the probability ...\n"
    assert "".join(printed[1:]) + capsys.readouterr().out == ""


def c_level_interrupting_wheel(wins_before, wins_after):
    """A spin_wheel made only of C functions: `wins_before` wins, then one call of
    _thread.interrupt_main (which only flags a pending Ctrl-C), then wins from
    the returned iterator until it runs out."""
    after = iter([5] * wins_after)
    interrupt = map(_thread.interrupt_main, itertools.repeat(signal.SIGINT, 1))
    flagged = map(operator.itemgetter(1), zip(interrupt, itertools.repeat(5, 1)))
    return itertools.chain(itertools.repeat(5, wins_before), flagged, after).__next__, after


@pytest.mark.parametrize("estimate", ["session", "percentage"])
def test_ctrl_c_interrupts_promptly_with_a_c_level_spin_wheel(monkeypatch, estimate):
    spin_wheel, after = c_level_interrupting_wheel(100, 1_000_000)
    monkeypatch.setattr(Velloran, "Percentages", types.SimpleNamespace(spin_wheel=spin_wheel))
    # A run started with Ctrl-C ignored (a background job) would drop the flagged press
    # and spin the wheel dry: the interpreter's own handler is put back for the test.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            if estimate == "session":
                # Every spin wins 0.04: a session of millions of spins.
                Velloran.Velloran_Simulator(0.01, 0, 10**6, 1)
            else:
                Velloran.Velloran_Percentage(0.01, 0, 10**6, 1, True)
    finally:
        signal.signal(signal.SIGINT, previous)
    assert 1_000_000 - len(list(after)) <= 1100


def test_other_threads_keep_running_during_an_estimate_with_a_c_level_spin_wheel(monkeypatch):
    # A C-level wheel never runs the interpreter's loop, so only the estimate's own
    # release of the lock lets another thread in. A thread that ticks every millisecond
    # records how many spins passed between its ticks: counted in spins, not seconds, so
    # a loaded machine that starves either thread does not change what is measured.
    counter = itertools.count()
    wheel = map(operator.mod, counter, itertools.repeat(37)).__next__
    monkeypatch.setattr(Velloran, "Percentages", types.SimpleNamespace(spin_wheel=wheel))

    def spins_so_far():
        return int(repr(counter).removeprefix("count(").removesuffix(")"))

    gaps, done = [], threading.Event()

    def tick():
        last = spins_so_far()
        while not done.is_set():
            time.sleep(0.001)
            now = spins_so_far()
            gaps.append(now - last)
            last = now

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        assert Velloran.Velloran_Percentage(0.01, 100000, 20, 100000, True) == 100.0
    finally:
        done.set()
        ticker.join()
    # Some 7.7 million spins; holding the lock throughout would put them all in one gap.
    assert max(gaps) < spins_so_far() / 20


# ---- optimal chip value ----


def test_optimal_chip_ties_go_to_the_earlier_value_and_ineligible_ones_cost_nothing(
    use_wheel, chips, capsys
):
    # Chip 0.5 plays its 10000 sessions first, on losses only: 3 losses each, 0.0.
    # Then every spin wins: chips 1 and 2 reach the goal with one win, 100.0 each.
    draws = itertools.chain(itertools.repeat(30, 30000), itertools.repeat(5))
    wheel = use_wheel(draws.__next__)
    one = 1
    ineligible = [60, 4.5, "1", True, -1, float("nan"), float("inf"), 0, 0.0, None, 0.0001]
    chips([0.5, one, 2, *ineligible])
    best = Velloran.Velloran_Optimal_Base_Unit("casino", "table", "USD", 100, 4, 50)
    assert best == (1, 100.0) and best[0] is one
    assert wheel.calls == 30000 + 10000 + 10000
    assert Tablehand.calls == [("get_base_units", ("casino", "table", "USD"), {})]
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


def test_optimal_chip_when_all_score_zero_is_the_first_even_if_ineligible(use_wheel, chips):
    wheel = use_wheel(lambda: 0)
    first = 60.0
    chips([first, 0.5, 1])
    best = Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50)
    assert best == (60.0, 0.0) and best[0] is first
    assert wheel.calls == 3 * 10000 + 2 * 10000  # chip 0.5 loses 3 times, chip 1 twice


def test_optimal_chip_prints_once_before_asking_the_table(use_wheel, chips, capsys):
    use_wheel(lambda: 5)
    seen = []
    chips(lambda *args: seen.append(capsys.readouterr().out) or [1])
    assert Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50) == (1, 100.0)
    assert seen == ["Please wait while calculating the optimal base unit ...\n"]
    assert capsys.readouterr().out == ""


def test_optimal_chip_failures(use_wheel, chips, capsys):
    wheel = use_wheel(lambda: 5)
    chips([])
    with pytest.raises(ValueError, match="no chip values"):
        Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)

    def gone(*args):
        raise TableGone("table closed")

    chips(gone)
    with pytest.raises(TableGone, match="table closed"):
        Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)
    capsys.readouterr()

    chips([1])
    Tablehand.calls.clear()
    with pytest.raises(TypeError, match="goal"):
        Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, "4", 50)
    assert Tablehand.calls == [] and capsys.readouterr().out == ""
    assert wheel.calls == 0


def test_fast_cent_rounding_agrees_with_python(tmp_path):
    """The simulator's arithmetic round(x, 2) against CPython's round on ties,
    near-ties and random values, and against the text form on millions more."""
    import os
    import shutil
    import subprocess

    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        pytest.skip("no C++ compiler to build the check")
    program = tmp_path / ("round2_check.exe" if os.name == "nt" else "round2_check")
    # No flag against fused multiply-adds: the header keeps them out itself.
    subprocess.run(
        [compiler, "-std=c++17", "-O2", "-I",
         os.path.join(ROOT, "strategy", "engine"), os.path.join(SUPPORT, "round2_check.cpp"),
         "-o",
         str(program)],
        check=True,
    )
    rng = random.Random(3)
    values = [0.125, 0.375, -0.125, 2.675, 0.005, -0.005, 0.015, 1e-3, 0.0, -0.0, 0.1, 0.7,
              1099511627776.0, 1e15, 1e300, 5e-324, math.inf, -math.inf, 104.5, 12.345]
    for _ in range(20000):
        values.append(round(rng.uniform(-1e4, 1e4), rng.randint(0, 4)))
        values.append(rng.randint(-10**12, 10**12) / 200)
        values.append(math.ldexp(rng.randint(1, 2**30) | 1, -rng.randint(2, 12)))
        values.append(math.nextafter(rng.randint(-10**9, 10**9) / 200, rng.choice([-1e9, 1e9])))
    done = subprocess.run([str(program), "1", "300000"], capture_output=True, text=True,
                          input="".join(float.hex(v) + "\n" for v in values))
    lines = done.stdout.splitlines()
    assert lines[-1] == "mismatches 0", lines[-21:]
    got = [float.fromhex(line) for line in lines[: len(values)]]
    expected = [round(v, 2) for v in values]
    assert [(g, math.copysign(1, g)) for g in got] == [(e, math.copysign(1, e)) for e in expected]
