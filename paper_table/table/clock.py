"""The clocks that stand in for the `time` module of the strategy: a virtual one, on
which pauses and spins take no real time, and the real one for --real-time."""

import math
import time as real_time


class VirtualClock:
    """time() reads the virtual time; sleep() and advance() move it on at once."""

    def __init__(self, start=1_700_000_000.0):
        self.now = float(start)
        self.slept = 0.0
        self.sleeps = 0

    def time(self):
        return self.now

    monotonic = time
    perf_counter = time

    def sleep(self, seconds):
        if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
            raise TypeError(f"sleep length must be a number, not {type(seconds).__name__}")
        if not math.isfinite(seconds) or seconds < 0:
            raise ValueError(f"sleep length must be a finite non-negative number, not {seconds!r}")
        self.now += seconds
        self.slept += seconds
        self.sleeps += 1

    def advance(self, seconds):
        """Time spent by the table itself (a spin of the wheel), not by a pause."""
        self.now += seconds


class RealClock:
    """The wall clock, on which the table's own time is spent for real: a spin of the
    wheel (`advance`) waits as long as it takes at the table, so that the session's
    clock and the wall clock agree. Everything else is the real `time` module's."""

    def __init__(self, time_module=real_time):
        self._time = time_module

    def __getattr__(self, name):
        return getattr(self._time, name)

    def advance(self, seconds):
        """Time spent by the table itself (a spin of the wheel), waited for real."""
        self._time.sleep(seconds)
