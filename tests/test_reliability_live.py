"""The live session inside the host: a misbehaving host, arbitrary arguments,
leaks, Ctrl-C, pauses that let the host's other threads run, and re-entrant calls."""

import contextlib
import gc
import operator
import os
import sys
import tempfile
import threading
import time as real_time
import tracemalloc

import pytest
from hypothesis import given, settings, strategies as st

import Live_Graph
import Tablehand
import Velloran
from ctrl_c import ctrl_c_timing_work, interrupt_after, stopped_within_a_fifth_of_a_second_of_work
from hostile import outcome, values
from live_script import SESSION, Clock, FixedDate, Table, calls_named, install_world


@pytest.fixture
def clock(monkeypatch):
    return install_world(monkeypatch, Velloran)


def play(script, **overrides):
    script.install()
    return Velloran.Velloran_Strategy(**dict(SESSION, **overrides))


class WindowWithoutKeepAlive:
    def __init__(self, *args):
        pass

    def update_graph(self, *args):
        pass


@pytest.mark.parametrize("operation, answer, error, message", [
    ("result_check", "7", TypeError, "result"),
    ("result_check", 99, ValueError, "result"),
    ("max_bets", (1000, 500), IndexError, None),
    ("optimize_bet_placement", ([1, 0.5], [1]), IndexError, None),
    ("optimize_bet_placement", ([1], [0], [0]), ValueError, None),
    ("find_best_combination", {1: 1.5}, TypeError, "float"),
    ("find_best_combination", [1, 2], (TypeError, AttributeError), None),
])
def test_a_wrong_host_answer_ends_the_session_with_a_clear_exception(clock, operation, answer,
                                                                      error, message):
    table = Table(history=(19,) * 13, spins="LLL", light=(True,)).install()
    original = Tablehand.answers.get(operation)

    def wrong(*args):
        # The history reads answer as scripted; the first spin result is wrong.
        if operation == "result_check" and table.reads < 13:
            return original(*args)
        return answer

    Tablehand.answers[operation] = wrong
    if operation == "optimize_bet_placement" or operation == "find_best_combination":
        Tablehand.answers["optimize_bet_placement"] = (
            wrong if operation == "optimize_bet_placement" else "Old way")
    with pytest.raises(error, match=message):
        Velloran.Velloran_Strategy(**dict(SESSION, number=(0, "Normal")))
    assert "save_data" not in Tablehand.names()


@pytest.mark.parametrize("chips, error", [
    ((chip for chip in [1, 5]), TypeError), ([], ValueError), (None, TypeError),
])
def test_a_wrong_chip_list_ends_the_wait_with_a_clear_exception(clock, chips, error):
    Table(spins="LLL").install()
    Tablehand.answers["get_base_units"] = lambda *args: chips
    with pytest.raises(error, match="get_base_units"):
        Velloran.Velloran_Strategy(**dict(SESSION, number=(3, "Normal")))


def test_a_window_without_keep_alive_ends_the_session(clock, monkeypatch):
    monkeypatch.setattr(Live_Graph, "LiveGraph", WindowWithoutKeepAlive)
    with pytest.raises(AttributeError, match="keep_alive"):
        play(Table(spins="W"), liveStats=True, goal=4)


# --- Any argument, no crash ---------------------------------------------------------------

@contextlib.contextmanager
def bounded_world():
    """A scripted table that gives out after a few hundred polls, a fake clock and date,
    a settings folder with no settings file, and a GUI toolkit that cannot open."""
    saved = {name: getattr(Velloran, name) for name in ("time", "datetime", "tk")}
    appdata = os.environ.get("APPDATA")
    with tempfile.TemporaryDirectory() as folder:
        os.environ["APPDATA"] = folder
        Velloran.time, Velloran.datetime = Clock(), FixedDate
        Velloran.tk = None  # a refused casino fails at once instead of opening a window
        Table(spins="LWLLWWLLLW" * 3, budget=300, light=(True, False)).install()
        try:
            yield
        finally:
            for name, value in saved.items():
                setattr(Velloran, name, value)
            if appdata is None:
                os.environ.pop("APPDATA", None)
            else:
                os.environ["APPDATA"] = appdata
            Tablehand.reset()


money = st.one_of(values, st.integers(min_value=-200, max_value=200),
                  st.floats(min_value=-200, max_value=200))
numbers = st.one_of(values, st.tuples(values, values), st.tuples(st.integers(0, 3), values))
FUZZ = settings(max_examples=120, deadline=None)


@FUZZ
@given(st.tuples(values, values, values, money, money, money, money, numbers, values, values,
                 values))
def test_any_session_arguments_end_in_a_result_or_a_clear_exception(arguments):
    with bounded_world():
        answer = outcome(lambda: Velloran.Velloran_Strategy(*arguments))
        assert answer is None or isinstance(answer, Exception)


@FUZZ
@given(st.tuples(*[values] * 11))
def test_any_waiting_phase_arguments_end_in_a_result_or_a_clear_exception(arguments):
    with bounded_world():
        outcome(lambda: Velloran.wait_for_n_losses(*arguments))


# --- No leaks -------------------------------------------------------------------------------

def test_hundreds_of_sessions_keep_reference_counts_and_memory_flat(clock):
    casino, table, currency = "".join(["Cas", "ino"]), object(), object()
    to_addr, version = "".join(["me@", "example.com"]), object()
    base_unit, balance = float("0.5"), float("100.25")
    tracked = [casino, table, currency, to_addr, version, base_unit, balance]
    settings = dict(casino=casino, table=table, currency=currency, base_unit=base_unit,
                    initial_balance=balance, goal=6, max_loss=40, number=[1, "Conservative"],
                    to_addr=to_addr, version=version, liveStats=True)
    scripts = ["LWLLW", "WLW", "LLLLLL", "LWWLWLLW"]

    def sessions(count):
        for i in range(count):
            plan = ([0.5, 0], [1, 0]) if i % 2 else "Old way"
            Table(spins=scripts[i % len(scripts)] * 4, plan=plan, combination={0.5: 1}).install()
            try:
                Velloran.Velloran_Strategy(**settings)
            except Exception:  # noqa: BLE001 - a script that runs out ends the session
                pass
            Live_Graph.windows.clear()
            clock.sleeps.clear()  # the fake clock's own record of pauses

    sessions(20)
    Tablehand.reset()  # the stand-in's call log holds the arguments
    gc.collect()
    before = [sys.getrefcount(value) for value in tracked]
    tracemalloc.start()
    start, _ = tracemalloc.get_traced_memory()
    sessions(300)
    Tablehand.reset()
    gc.collect()
    end, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert [sys.getrefcount(value) for value in tracked] == before
    assert end - start < 256 * 1024, f"memory grew by {end - start} bytes"


# --- Ctrl-C reaches the caller promptly ---------------------------------------------------------


# Polls answered by C functions, so that no Python code runs inside the loop and only
# the loop's own check can notice the signal: operator.is_not("Casino", "Table 7") is
# True, operator.is_ is False.
LOOPS = {
    "settings re-read": dict(number=0, empty_settings=True),
    "light-mode wait": dict(is_light=operator.is_not),
    "betting loop poll": dict(can_I_bet=operator.is_),
    # The entry rule waits before any stake, so the first bet_time_closed is the wait's.
    "waiting phase poll": dict(number=(2, "Normal"), bet_time_closed=operator.is_),
}


@pytest.mark.parametrize("loop", LOOPS)
def test_ctrl_c_leaves_every_loop_within_a_fifth_of_a_second(clock, monkeypatch, tmp_path, loop):
    case = dict(LOOPS[loop])
    table = Table(spins="W").install()
    if case.pop("empty_settings", False):
        monkeypatch.setenv("APPDATA", str(tmp_path))
        (tmp_path / "Orbanix_Roulette").mkdir()
        (tmp_path / "Orbanix_Roulette" / "form_data.txt").write_text("")
    number = case.pop("number", (0, "Normal"))
    for operation, poll in case.items():
        monkeypatch.setattr(Tablehand, operation, poll)
    with ctrl_c_timing_work(0.05) as press:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Strategy(**dict(SESSION, number=number))
        caught_cpu, caught = real_time.process_time(), real_time.monotonic()
    stopped_within_a_fifth_of_a_second_of_work(press, caught_cpu, caught)
    del table


def test_ctrl_c_leaves_a_long_estimate_with_a_c_level_wheel_promptly(monkeypatch):
    import itertools
    import types

    wheel = types.SimpleNamespace(spin_wheel=itertools.cycle([5, 5, 30]).__next__)
    monkeypatch.setattr(Velloran, "Percentages", wheel)
    with interrupt_after(0.05) as due:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Percentage(0.01, 10**9, 10**9, 10**9, True)
        caught = real_time.monotonic()
    assert caught - due < 0.2


# --- Pauses let the host's other threads run ------------------------------------------------

def test_every_pause_lets_another_host_thread_run(monkeypatch):
    """Each pause waits until a host thread has done one step of work: if the
    interpreter lock were held through a pause, the thread could never run and the
    pause would time out."""
    steps, pauses = [], []
    step_done = threading.Event()
    stop = threading.Event()

    def host_thread():
        while not stop.is_set():
            if not step_done.is_set():
                steps.append(1)
                step_done.set()
            stop.wait(0.001)

    class ThreadedClock(Clock):
        def sleep(self, seconds):
            step_done.clear()
            pauses.append(step_done.wait(timeout=5))
            super().sleep(seconds)

    install_world(monkeypatch, Velloran, ThreadedClock())
    worker = threading.Thread(target=host_thread)
    worker.start()
    try:
        play(Table(spins="LW", light=(True,)), number=(1, "Normal"), goal=4)
    finally:
        stop.set()
        worker.join()
    assert len(pauses) > 20 and all(pauses)


# --- Re-entrancy ------------------------------------------------------------------------------

def test_a_host_operation_may_call_back_into_velloran(clock):
    seen = []
    table = Table(spins="W").install()

    def click_on_triple(casino, tbl, code):
        seen.append((Velloran.find_street(3), Velloran.bet_on_streets([0] * 14),
                     Velloran.Velloran_Simulator(1, 100, 4, 50)))

    Tablehand.answers["click_on_triple"] = click_on_triple
    Velloran.Velloran_Strategy(**dict(SESSION, goal=4))
    assert seen and seen[0][:2] == ([1, 2], [2, 3, 4, 5, 6, 7, 8, 9])
    assert calls_named("save_data")[0][0][7] == "Won"
    del table
