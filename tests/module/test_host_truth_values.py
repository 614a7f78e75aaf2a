"""The host's yes/no answers (is_light, can_I_bet, bet_time_closed) are read as
Python's `if answer:` reads them, in the live session and in the waiting phase:
the calls that follow an answer show how it was read."""

import pytest

import Tablehand
import Velloran
from live_script import SESSION, Table, install_world


@pytest.fixture
def clock(monkeypatch):
    return install_world(monkeypatch, Velloran)


class Bool:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value

    def __repr__(self):
        return f"Bool({self.value})"


class Sized:
    def __len__(self):
        return 0

    def __repr__(self):
        return "Sized()"


class Refused(Exception):
    pass


class RefusesTruth:
    def __init__(self, error):
        self.error = error

    def __bool__(self):
        raise self.error


ANSWERS = [
    True, False, 1, 0, 2.5, 0.0, "yes", "", "False", b"x", b"", [1], [], (0,), {}, None,
    Bool(True), Bool(False), Sized(),
]


def polls(start, stop):
    """The operation names from the first `start` up to and including the next `stop`."""
    names = Tablehand.names()
    first = names.index(start)
    return names[first:names.index(stop, first) + 1]


def session(**script):
    Table(spins="W", **script).install()
    Velloran.Velloran_Strategy(**dict(SESSION, goal=4))


def waiting(**script):
    Table(None, "L", **script).install()
    counter = [0] * 14
    Velloran.wait_for_n_losses("Casino", "Table 7", "USD", 100, 92.5, "v2", [], 1,
                               Velloran.bet_on_streets(counter), counter, False)


def light_at_set_up(answer):
    Table(light=(answer,)).install()
    Velloran.Velloran_Strategy(**dict(SESSION, max_loss=5))  # no stake fits: set-up only
    return [n for n in Tablehand.names() if n in ("is_light", "mute")]


def can_bet_at_round_start(answer):
    session(can_bet=[answer])
    return polls("can_I_bet", "click_at")


def closed_after_stake(answer):
    session(closed=[answer])
    return polls("bet_time_closed", "result_check")


def can_bet_after_close(answer):
    session(can_bet=[True, answer])
    return polls("bet_time_closed", "result_check")


def closed_while_waiting(answer):
    waiting(closed=[answer])
    return polls("bet_time_closed", "result_check")


def can_bet_while_waiting(answer):
    waiting(can_bet=[answer])
    return polls("bet_time_closed", "result_check")


CLOSED, CAN, RESULT = "bet_time_closed", "can_I_bet", "result_check"

# (answer read as true, answer read as false): the calls that follow the answer.
READINGS = {
    light_at_set_up: (["is_light", "mute", "is_light"], ["is_light"]),
    can_bet_at_round_start: ([CAN, "click_at"], [CAN, CAN, "click_at"]),
    closed_after_stake: ([CLOSED, CAN, RESULT], [CLOSED, CLOSED, CAN, RESULT]),
    can_bet_after_close: ([CLOSED, CAN, RESULT], [CLOSED, CAN, CLOSED, CAN, RESULT]),
    closed_while_waiting: ([CLOSED, CAN, RESULT], [CLOSED, CLOSED, CAN, RESULT]),
    can_bet_while_waiting: ([CLOSED, CAN, RESULT], [CLOSED, CAN, CLOSED, CAN, RESULT]),
}


@pytest.mark.parametrize("reading", READINGS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("answer", ANSWERS, ids=repr)
def test_an_answer_is_read_as_python_reads_it(clock, reading, answer):
    if_true, if_false = READINGS[reading]
    assert reading(answer) == (if_true if answer else if_false)


@pytest.mark.parametrize("reading", READINGS, ids=lambda f: f.__name__)
def test_an_answer_whose_truth_test_raises_ends_the_call_with_that_error(clock, reading):
    error = Refused("no truth here")
    with pytest.raises(Refused) as caught:
        reading(RefusesTruth(error))
    assert caught.value is error
    assert "save_data" not in Tablehand.names()
