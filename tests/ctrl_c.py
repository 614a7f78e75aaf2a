"""Ctrl-C for tests, pressed the same way on every platform."""
import _thread
import contextlib
import signal
import threading
import time as real_time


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
