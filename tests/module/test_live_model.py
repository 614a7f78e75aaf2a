"""Whole sessions of the extension against a plain-Python model of the same rules.

Each case scripts a random table; the extension and the model each play it
from a fresh copy of the script, and every host call (with the exact types of
its arguments), pause, printed line and window call must be the same.
"""

import random

import pytest

import live_model
import Live_Graph
import Tablehand
import Velloran
from live_script import SESSION, Clock, Table, install_world


def scripted_case(seed):
    rng = random.Random(seed)
    table_seed = rng.random()
    history = [rng.randint(0, 36) for _ in range(13)]
    spins = [rng.randint(0, 36) for _ in range(rng.randint(0, 80))]
    plan = rng.choice(["Old way", ([1, 0.5], [1, 0]), ([0, 1, 0.1], [2, 0, 1]), ([], [])])
    street_limit = rng.choice([100, 4, 2.5])
    args = dict(SESSION,
                base_unit=rng.choice([1, 0.1, 0.25, 2, 2.5]),
                initial_balance=rng.choice([100, 100.0, 250.555, 73]),
                goal=rng.choice([20, 10.5, 50, 0.001]),
                max_loss=rng.choice([50, 30, 99.99, 8.004]),
                number=(rng.choice([0, 0, 1, 2, 3]), rng.choice(["Conservative", "Normal"])),
                liveStats=rng.random() < 0.5)

    def table():
        answers = random.Random(table_seed)
        return Table(history, spins, can_bet=lambda: answers.random() < 0.8,
                     closed=lambda: answers.random() < 0.7, light=[True] * answers.randint(0, 2),
                     max_bets=(0, 0, 0, street_limit), plan=plan,
                     combination={1: 2, 0.5: 1}, base_units=[5, 0.5, 1])
    return args, table


def play(run, table, capsys, monkeypatch):
    clock = install_world(monkeypatch, Velloran, Clock())
    table().install()
    try:
        outcome = ("returned", run())
    except Exception as error:  # the same failure must reach both callers
        outcome = ("raised", type(error).__name__, str(error))
    windows = [(w.created, w.calls) for w in Live_Graph.windows]
    return repr((outcome, Tablehand.calls, clock.sleeps, windows, capsys.readouterr().out))


@pytest.mark.parametrize("seed", range(80))
def test_session_matches_the_model(seed, capsys, monkeypatch):
    monkeypatch.setenv("VELLORAN_FROM_ADDR", "desk@example.com")
    args, table = scripted_case(seed)
    ours = play(lambda: Velloran.Velloran_Strategy(**args), table, capsys, monkeypatch)
    model = play(lambda: live_model.session(Velloran, from_addr="desk@example.com", **args),
                 table, capsys, monkeypatch)
    assert ours == model
