"""Ctrl-C for tests, pressed the same way on every platform."""
import _thread
import contextlib
import signal
import threading
import time as real_time
import types


@contextlib.contextmanager
def interrupt_after(delay):
    """Presses Ctrl-C for the main thread `delay` seconds from now, as the console does
    on every platform: a timer thread flags SIGINT and the interpreter's own handler
    raises KeyboardInterrupt once the running code checks for signals. The timer needs
    the interpreter lock too, so a loop that never hands it over is caught as well.
    Yields the moment it was due."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(delay, _thread.interrupt_main)
    due = real_time.monotonic() + delay
    timer.start()
    try:
        yield due
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)


@contextlib.contextmanager
def _press_reading(delay, **readings):
    """interrupt_after, with each of `readings` (a name and a function) read just before
    the press. Yields the press: its `due` moment and every reading by its name."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    press = types.SimpleNamespace(due=real_time.monotonic() + delay,
                                  **dict.fromkeys(readings))

    def press_ctrl_c():
        for name, read in readings.items():
            setattr(press, name, read())
        _thread.interrupt_main()

    timer = threading.Timer(delay, press_ctrl_c)
    timer.start()
    try:
        yield press
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)


def ctrl_c_timing_work(delay):
    """interrupt_after, with the process's CPU time taken at the press (`cpu`). The CPU
    the process spends between the press and the catch is the work the loop did before it
    saw the press, however long a loaded machine keeps the process waiting for a core."""
    return _press_reading(delay, cpu=real_time.process_time)


def stopped_within_a_fifth_of_a_second_of_work(press, caught_cpu, caught):
    """The loop saw the press within 0.2 s of its own work (CPU time of the process);
    the wall-clock bound is only a backstop for a machine shared with other jobs."""
    assert caught_cpu - press.cpu < 0.2
    assert caught - press.due < 2.0


def ctrl_c_counting_polls(delay, polls):
    """interrupt_after, with the count of polls (`polls()`, the exact solves' count of
    their polls for Ctrl-C) taken just before the press (`polls`). The poll that sees the
    press stops a solve: counted polls after it say so however slowly a loaded machine
    runs the solve."""
    return _press_reading(delay, polls=polls)


def stopped_at_its_next_poll(press, polls_now, caught):
    """The solve stopped at the poll that saw the press: no poll after it. A poll is
    counted before it waits for the interpreter lock, so the one that sees the press may
    have been counted before the press read the count, and one more may have begun while
    the press was made: 0 to 2 after the count. The wall-clock bound is only a backstop
    for a machine shared with other jobs (on an idle one Ctrl-C takes effect within about
    10 ms)."""
    assert 0 <= polls_now - press.polls <= 2
    assert caught - press.due < 2.0
