"""Scripted table, fake clock and fake date for driving live sessions in-process.

`Table(...).install()` answers the stand-in Tablehand's operations from a
script: the table's history of thirteen results (oldest first), a queue of
spin results, and the answers of `can_I_bet` / `bet_time_closed`.

A spin written "W" or "L" is a number that wins or loses against the bet in
force: the table follows the session's street state by running the same
per-spin cycle on every result it hands out.
"""

import datetime as real_datetime
import itertools

import Live_Graph
import pyautogui
import Tablehand
import Velloran


class Exhausted(Exception):
    """The script ran out of spins (or of patience): the session went on longer than planned."""


class Clock:
    """Stands in for the module's `time`: sleeps are recorded and advance the clock."""

    def __init__(self, now=1000.0, readings=()):
        self.now = now
        self.readings = list(readings)
        self.sleeps = []

    def time(self):
        return self.readings.pop(0) if self.readings else self.now

    def sleep(self, seconds):
        self.sleeps.append(seconds)
        self.now += seconds


class FixedDate:
    """Stands in for the module's `datetime` class: now() is a fixed day."""

    day = real_datetime.datetime(2024, 3, 9, 14, 30)

    @classmethod
    def now(cls):
        return cls.day


def answers(values):
    """An answer source: the given answers in order, then True for ever."""
    return itertools.chain(values, itertools.repeat(True))


class Table:
    def __init__(self, history=(5,) * 13, spins="", *, can_bet=(), closed=(), light=(),
                 max_bets=(1, 1000, 1000, 100, 1000), plan="Old way",
                 combination=None, base_units=(0.1, 1, 5), budget=20000):
        # history None: no history reads (a direct call of the waiting phase).
        assert history is None or len(history) == 13
        self.history = list(history or ())
        self.spins = list(spins)
        self.can_bet = can_bet if callable(can_bet) else answers(can_bet)
        self.closed = closed if callable(closed) else answers(closed)
        self.light = itertools.chain(light, itertools.repeat(False))
        self.max_bets = max_bets
        self.plan = plan
        self.combination = {1: 1} if combination is None else combination
        self.base_units = list(base_units)
        self.budget = budget
        self.reads = 0 if history else 13
        self.results, self.counter, self.bet_on_zero = [], [0] * 14, False
        self.streets = Velloran.bet_on_streets(self.counter)

    def _follow(self, result):
        self.results.append(result)
        Velloran.count_streets(result, self.results, self.counter, self.bet_on_zero)
        self.streets = Velloran.bet_on_streets(self.counter)
        self.bet_on_zero = 0 in self.streets or 1 in self.streets

    def _spin(self, spin):
        if spin not in ("W", "L"):
            return spin
        rows = [k for k in range(3, 14) if (k in self.streets) == (spin == "W")]
        return 3 * rows[0] - 4  # the middle number of the row

    def _spend(self):
        self.budget -= 1
        if self.budget < 0:
            raise Exhausted("too many table polls")

    def result_check(self, casino, table, position):
        if self.reads < 13:
            assert position == 13 - self.reads, "history is read from position 13 down to 1"
            self.reads += 1
            if self.reads == 13:
                self.results = list(self.history)
                for result in self.results:
                    Velloran.count_streets(result, self.results, self.counter, False)
                self.streets = Velloran.bet_on_streets(self.counter)
                self.bet_on_zero = 0 in self.streets or 1 in self.streets
            return self.history[self.reads - 1]
        assert position == 1
        if not self.spins:
            raise Exhausted("no spins left")
        result = self._spin(self.spins.pop(0))
        self._follow(result)
        return result

    def _ask(self, source):
        self._spend()
        return source() if callable(source) else next(source)

    def install(self):
        Tablehand.reset()
        a = Tablehand.answers
        a["result_check"] = self.result_check
        a["can_I_bet"] = lambda casino, table: self._ask(self.can_bet)
        a["bet_time_closed"] = lambda casino, table: self._ask(self.closed)
        a["is_light"] = lambda casino, table: next(self.light)
        a["max_bets"] = self.max_bets
        a["optimize_bet_placement"] = self.plan
        a["find_best_combination"] = self.combination
        a["get_base_units"] = self.base_units
        a["format_time"] = lambda seconds: f"{seconds} s"
        return self


SESSION = dict(casino="Casino", table="Table 7", currency="USD", base_unit=1,
               initial_balance=100, goal=20, max_loss=50, number=(0, "Normal"),
               to_addr="player@example.com", version="v2", liveStats=False)


def install_world(monkeypatch, module, clock=None):
    """Replaces the module's clock and date, and clears the window stand-in."""
    clock = clock or Clock()
    monkeypatch.setattr(module, "time", clock)
    monkeypatch.setattr(module, "datetime", FixedDate)
    Live_Graph.windows.clear()
    monkeypatch.setattr(pyautogui, "screen", (1920, 1080))
    return clock


def calls_named(name):
    return [args for n, args, _ in Tablehand.calls if n == name]
