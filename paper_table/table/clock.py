"""A virtual clock that stands in for the `time` module of the strategy."""

import math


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
