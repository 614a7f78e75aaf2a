"""Live sessions on a scripted table: set-up, betting rounds, chips and report."""

import ctypes
import signal
import json

import pytest

import Live_Graph
import pyautogui
import Tablehand
import Velloran
from live_script import SESSION, Exhausted, Table, calls_named, install_world


@pytest.fixture
def clock(monkeypatch):
    monkeypatch.setenv("VELLORAN_FROM_ADDR", "desk@example.com")
    return install_world(monkeypatch, Velloran)


def play(script, **overrides):
    script.install()
    return Velloran.Velloran_Strategy(**dict(SESSION, **overrides))


def stakes():
    """The total stake of every round, as handed to the chip plan."""
    return [args[4] for args in calls_named("optimize_bet_placement")]


def record():
    (saved,) = calls_named("save_data")
    return saved[0]


def spins_before_first_stake():
    names = Tablehand.names()
    first = names.index("optimize_bet_placement")
    return sum(1 for n, args, _ in Tablehand.calls[:first] if n == "result_check" and args[2] == 1
               ) - 1  # the history's own position-1 read


# --- Outcomes and the report ------------------------------------------------------------

@pytest.mark.parametrize("spins, overrides, outcome, balance", [
    # The first stake does not fit: no round at all.
    ("", dict(max_loss=5), "Tied", 100),
    ("W", dict(goal=4), "Won", 104.0),
    ("LL", dict(max_loss=30), "Lost", 76),
    ("L", dict(max_loss=20), "Lost", 92),
    # 92 still covers 16 above the floor of 70, but 2 per street exceeds the limit of 1.
    ("L", dict(max_loss=30, goal=20), "Table Limit", 92),
])
def test_outcomes(clock, spins, overrides, outcome, balance):
    street_limit = 1 if outcome == "Table Limit" else 100
    play(Table(spins=spins, max_bets=(0, 0, 0, street_limit)), **overrides)
    saved = record()
    assert saved[7] == outcome
    assert saved[6] == balance and type(saved[6]) is type(balance)
    assert calls_named("send_email")[0][3] == outcome


def test_int_money_stays_int_until_a_win_credit(clock):
    play(Table(spins="LWW"), max_loss=50, goal=4, base_unit=1)
    # 100 - 8 - 16 + 24.0 = 100.0: the payout is a true division; then + 8.0 = 108.0.
    assert calls_named("save_balance") == [([0, 1, 2, 4],), ([100, 92, 100.0, 108.0],)]
    balances = calls_named("save_balance")[1][0]
    assert [type(b) for b in balances] == [int, int, float, float]
    assert stakes() == [8, 16, 16] and all(type(s) is int for s in stakes())


def test_report_calls_in_order_with_record_and_sender(clock, monkeypatch):
    clock.readings = [1000.0, 4661.9]  # start and end: 3661.9 s
    play(Table(spins="W"), goal=4)
    tail = Tablehand.calls[-5:]
    assert tail == [
        ("format_time", (3661,), {}),
        ("save_balance", ([0, 2],), {}),
        ("save_balance", ([100, 104.0],), {}),
        ("save_data", (["09/03/2024", "Casino", "Velloran", 1, 100, 4, 104.0, "Won", "3661 s"],),
         {}),
        ("send_email", ("Casino", "Table 7", "player@example.com", "Won", "USD", 1, 100, 104.0,
                        4, "3661 s", "Velloran"), {"from_addr": "desk@example.com"}),
    ]
    assert type(tail[0][1][0]) is int


@pytest.mark.parametrize("value", [None, ""])
def test_sender_address_defaults_when_unset_or_empty(clock, monkeypatch, value):
    if value is None:
        monkeypatch.delenv("VELLORAN_FROM_ADDR")
    else:
        monkeypatch.setenv("VELLORAN_FROM_ADDR", value)
    play(Table(), max_loss=5)
    assert Tablehand.calls[-1][2] == {"from_addr": "reports@velloran.example"}


def test_money_is_rounded_and_priced(clock):
    play(Table(spins="W"), base_unit=0.1, initial_balance=100.004, goal=0.401, max_loss=50.456)
    assert stakes() == [0.8]
    assert calls_named("find_best_combination")[0][3] == 0.1
    # 100.0 - 0.8 + 1.2 reaches the goal line 100.0 + 0.4.
    assert record()[4:8] == [100.0, 0.4, 100.4, "Won"]


# --- Set-up -------------------------------------------------------------------------------

def test_live_stats_window_follows_the_session(clock):
    play(Table(spins="W"), goal=4, liveStats=True)
    (window,) = Live_Graph.windows
    assert window.created == ("Live Stats", "Velloran", "assets/Tablehand_logo.ico", 100)
    assert window.calls == [
        ("update_graph", "Velloran", [0], [100], 0), ("keep_alive",),
        ("update_graph", "Velloran", [0], [100], 8), ("keep_alive",),
        ("update_graph", "Velloran", [0, 2], [100, 104.0], 0), ("keep_alive",),
        ("run",),
    ]


def test_no_window_without_live_stats(clock):
    play(Table(spins="LWW"), goal=4, liveStats=False)
    assert Live_Graph.windows == []


@pytest.mark.parametrize("light, mutes, sleeps", [((True, True, True), 1, [7.0]), ((), 0, [])])
def test_light_mode_wait(clock, light, mutes, sleeps):
    play(Table(light=light), max_loss=5)
    assert len(calls_named("mute")) == mutes
    assert len(calls_named("speak_message")) == 2 * mutes
    assert clock.sleeps == sleeps
    assert calls_named("is_light") == [("Casino", "Table 7")] * (len(light) + 1)


@pytest.mark.parametrize("size, centre", [((1920, 1080), (960.0, 540.0)),
                                           ((1365, 767), (682.5, 383.5))])
def test_first_round_focus_clicks_and_history(clock, monkeypatch, capsys, size, centre):
    monkeypatch.setattr(pyautogui, "screen", size)
    history = [26, 2, 16, 32, 31, 25, 19, 30, 22, 13, 32, 8, 18]
    play(Table(history=history, spins="W"), goal=4)
    assert calls_named("click_at") == [centre, centre]
    assert [args[2] for args in calls_named("result_check")] == list(range(13, 0, -1)) + [1]
    assert clock.sleeps[:14] == [0.01] + [0.1] * 13
    lines = capsys.readouterr().out.splitlines()
    assert lines[:3] == [str(history), "[13, 13, 11, 13, 1, 13, 3, 0, 6, 4, 7, 5, 2, 13]",
                         "[4, 6, 7, 8, 9, 10, 11, 12]"]
    assert len(lines) == 4  # and the streets after the one result


@pytest.mark.parametrize("size", [(1920,), (1920, 1080, 1), 7])
def test_screen_size_must_be_two_values(clock, monkeypatch, size):
    monkeypatch.setattr(pyautogui, "screen", size)
    with pytest.raises((ValueError, TypeError)):
        play(Table())
    assert Tablehand.calls == []


# --- Saved form settings ------------------------------------------------------------------

@pytest.fixture
def settings(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    folder = tmp_path / "Orbanix_Roulette"
    folder.mkdir()
    return folder / "form_data.txt"


@pytest.mark.parametrize("content, waited", [
    ({"wait": "3", "option_menu_mode": "Conservative"}, 3),
    ({"wait": 2.9}, 2),
    ({"wait": False}, 0), ({"wait": " "}, 0), ({"wait": ""}, 0), ({"wait": None}, 0), ({}, 0),
    ({"wait": 0}, 0), ({"wait": "1", "other": [1]}, 1),
])
def test_settings_from_the_file_are_used_and_emptied(clock, settings, content, waited):
    settings.write_text(json.dumps(content))
    with pytest.raises(Exhausted):
        play(Table(spins="L" * waited + "LW" + "L" * waited), number=0, max_loss=90)
    assert settings.stat().st_size == 0
    assert spins_before_first_stake() == waited
    # Conservative: loss then win is back at the reset balance, so the next stake is level 1.
    third = 8 if content.get("option_menu_mode") == "Conservative" else 16
    assert stakes() == [8, 16, third]


def test_empty_settings_file_is_read_again_until_written(clock, settings, monkeypatch):
    settings.write_text("")
    real_getsize = Velloran.os.path.getsize
    reads = []

    def getsize(path):  # the host writes the settings while the session polls
        reads.append(path)
        if len(reads) == 4:
            settings.write_text('{"wait": 1}')
        return real_getsize(path)

    monkeypatch.setattr(Velloran.os.path, "getsize", getsize)
    with pytest.raises(Exhausted):
        play(Table(spins="LW"), number=0, max_loss=90)
    assert len(reads) == 4
    assert settings.read_text() == '{"wait": 1}'  # found by a later read: kept
    assert spins_before_first_stake() == 1


def test_pair_is_used_without_touching_the_settings(clock, tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    with pytest.raises(Exhausted):
        play(Table(spins="LLL"), number=(2, "Conservative"), max_loss=90)
    assert not (tmp_path / "Orbanix_Roulette").exists()
    assert spins_before_first_stake() == 2


def test_missing_settings_file_fails_before_any_table_call(clock, tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    with pytest.raises(FileNotFoundError):
        play(Table(), number=0)
    assert (tmp_path / "Orbanix_Roulette").is_dir()
    assert not (tmp_path / "Orbanix_Roulette" / "form_data.txt").exists()
    assert Tablehand.calls == []


def test_wait_that_is_no_whole_number_fails_after_emptying(clock, settings):
    settings.write_text('{"wait": "2.5"}')
    with pytest.raises(ValueError):
        play(Table(), number=0)
    assert settings.stat().st_size == 0
    assert Tablehand.calls == []


# --- Money arguments are refused first ----------------------------------------------------

class RecordingTk:
    def __init__(self):
        self.calls = []

    def Tk(self):
        self.calls.append("Tk")
        raise AssertionError("no window may open")


@pytest.mark.parametrize("name, value, error", [
    ("base_unit", True, TypeError), ("base_unit", "1", TypeError), ("base_unit", 0, ValueError),
    ("base_unit", -0.5, ValueError), ("base_unit", float("nan"), ValueError),
    ("initial_balance", None, TypeError), ("initial_balance", float("inf"), ValueError),
    ("goal", False, TypeError), ("goal", float("-inf"), ValueError),
    ("max_loss", "5", TypeError), ("max_loss", float("nan"), ValueError),
])
def test_bad_money_is_refused_before_anything(clock, settings, monkeypatch, name, value, error):
    settings.write_text('{"wait": 1}')
    tk = RecordingTk()
    monkeypatch.setattr(Velloran, "tk", tk)
    Tablehand.reset()
    for casino in ("Casino", "Stake_us"):
        with pytest.raises(error, match=name):
            Velloran.Velloran_Strategy(**dict(SESSION, casino=casino, number=0, **{name: value}))
    assert tk.calls == [] and Tablehand.calls == [] and clock.sleeps == []
    assert settings.read_text() == '{"wait": 1}'


def test_wrong_argument_count_touches_nothing(clock):
    Tablehand.reset()
    args = list(SESSION.values())
    with pytest.raises(TypeError):
        Velloran.Velloran_Strategy(*args[:10])
    assert Tablehand.calls == [] and clock.sleeps == []


# --- Betting rounds -----------------------------------------------------------------------

@pytest.mark.parametrize("spins, mode, expected", [
    # From the reset balance: loss then win is back at 100.
    ("LW", "Conservative", [8, 16, 8]),
    ("LW", "Normal", [8, 16, 16]),
    # Loss, loss, win: 100 - 8 - 16 - 32 + 48 = 92.
    ("LLW", "Conservative", [8, 16, 32, 16]),
    ("LLW", "Normal", [8, 16, 32, 32]),
    # A win above the starting balance resets in either mode.
    ("W", "Normal", [8, 8]),
])
def test_level_rules(clock, spins, mode, expected):
    with pytest.raises(Exhausted):
        play(Table(spins=spins), number=(0, mode), max_loss=90, goal=50)
    assert stakes() == expected


def test_conservative_win_below_the_reset_balance_lowers_the_level(clock):
    # L L L: 944 at level 4; W: 944-64+96 = 976 (level 3); W: 976-32+48 = 992 (level 2).
    with pytest.raises(Exhausted):
        play(Table(spins="LLLWW"), number=(0, "Conservative"), initial_balance=1000,
             max_loss=999, goal=50)
    assert stakes() == [8, 16, 32, 64, 32, 16]


def test_street_limit_ends_before_a_larger_stake(clock):
    play(Table(spins="LLLL", max_bets=(0, 0, 0, 10)), max_loss=1000)
    assert stakes() == [8, 16, 32, 64]
    assert record()[7] == "Table Limit"


def test_wait_rounds_stake_and_wait_again(clock):
    with pytest.raises(Exhausted):
        play(Table(spins="LL" "L" "W" "LL" "W"), number=(2, "Normal"), max_loss=90, goal=50)
    events = []
    for name, args, _ in Tablehand.calls:
        if name == "result_check" and args[2] == 1:
            events.append("spin")
        elif name == "click_on_black":
            events.append("black")
        elif name == "optimize_bet_placement":
            events.append(args[4])
    assert events[events.index("spin", 0) + 1:] == [
        "spin", "black", "spin", 8,  # waited for two losses, staked at level 1
        "spin", 16,                  # lost: the next round stakes at once, doubled
        "spin",                      # won: wait again
        "spin", "black", "spin", 16,
        "spin", "spin",              # won, then the script ran out while waiting
    ]


def test_wait_zero_never_waits(clock, capsys):
    play(Table(spins="LWW"), number=(0, "Normal"), goal=4)
    assert "get_base_units" not in Tablehand.names()
    assert "click_on_black" not in Tablehand.names()
    assert len(stakes()) == 3
    assert len(capsys.readouterr().out.splitlines()) == 3 + 3


def test_round_that_cannot_bet_charges_nothing(clock):
    # can_I_bet: False, False at the top of rounds; the third round bets.
    play(Table(spins="W", can_bet=[False, False]), goal=4)
    names = Tablehand.names()
    assert names[names.index("can_I_bet"):names.index("click_at")] == [
        "can_I_bet", "can_I_bet", "can_I_bet"]
    assert calls_named("save_balance") == [([0, 2],), ([100, 104.0],)]
    assert len(stakes()) == 1


def test_placed_stake_waits_for_its_result(clock):
    # bet_time_closed answers False twice, can_I_bet False once after it: the stake
    # stays pending, is charged once, and is settled when both answer True.
    play(Table(spins="W", closed=[False, False], can_bet=[True, False]), goal=4)
    assert len(stakes()) == 1 and len(calls_named("click_at")) == 2
    assert calls_named("save_balance") == [([0, 2],), ([100, 104.0],)]
    assert record()[6:8] == [104.0, "Won"]


def test_pending_stake_is_settled_even_when_loop_tests_would_fail(clock):
    # 100 - 8 = 92 is below the loss floor 95 + 8 while the stake is still out;
    # the round must settle it (a win: 104.0) rather than leave it unsettled.
    play(Table(spins="W", closed=[False]), max_loss=10, goal=4)
    assert record()[6:8] == [104.0, "Won"]


# --- Chip placement -----------------------------------------------------------------------

@pytest.mark.parametrize("history, codes", [
    ([5] * 13, [1, 2, 3, 4, 5, 6, 7, 8]),
    ([1] * 12 + [0], [120, 2, 3, 4, 5, 6, 7, 8]),
    ([34] * 6 + [0] * 7, [230, 2, 3, 4, 5, 6, 7, 12]),
])
def test_triple_codes(clock, history, codes):
    play(Table(history=history, spins="L"), max_loss=20)
    assert [args[2] for args in calls_named("click_on_triple")] == codes


def test_old_way_chip_counts(clock):
    play(Table(spins="L", combination={1: 2, 0.5: 1}), max_loss=20)
    chips = [n for n in Tablehand.names() if n in ("click_at_base_unit", "click_on_triple")]
    assert chips == ["click_at_base_unit"] + ["click_on_triple"] * 16 + \
        ["click_at_base_unit"] + ["click_on_triple"] * 8
    codes = [args[2] for args in calls_named("click_on_triple")]
    assert codes[:16] == [1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8]
    assert calls_named("click_at_base_unit")[0] == ("Casino", "Table 7", "USD", 1, 100, 100, "v2")
    assert clock.sleeps.count(0.05) == 24
    assert len(calls_named("optimize_bet_placement")) == 1
    assert calls_named("optimize_bet_placement")[0] == ("Casino", "Table 7", "USD", 8, 8, "v2")


@pytest.mark.parametrize("plan, expected", [
    (([1, 0, 0.5], [1, 2, 0]),
     [("chip", 1)] + [("street",)] * 8 + [("double",)] * 3 + [("chip", 0.5)] + [("street",)] * 8),
    (([], []), []),
])
def test_doubling_plan(clock, plan, expected):
    play(Table(spins="L", plan=plan), max_loss=20)
    done = []
    for name, args, _ in Tablehand.calls:
        if name == "click_at_base_unit":
            done.append(("chip", args[3]))
        elif name == "click_on_triple":
            done.append(("street",))
        elif name == "click_at_double":
            assert args == ("Casino", "Table 7", 100, "v2")
            done.append(("double",))
    assert done == expected
    assert len(calls_named("optimize_bet_placement")) == 2
    assert clock.sleeps.count(0.5) == sum(1 for d in expected if d == ("double",))


@pytest.mark.parametrize("plan, error", [
    (([1, 0.5], [1]), IndexError),
    (([1], [1], [1]), ValueError),
    (([1], [1.5]), TypeError),
    (None, TypeError),
])
def test_malformed_plan_ends_the_session(clock, plan, error):
    with pytest.raises(error):
        play(Table(spins="L", plan=plan), max_loss=20)
    assert "save_data" not in Tablehand.names()


# --- Failures and interruption ------------------------------------------------------------

class HostFailure(Exception):
    pass


@pytest.mark.parametrize("operation", ["click_on_triple", "result_check", "save_data"])
def test_host_failure_reaches_the_caller_and_ends_the_session(clock, operation):
    failure = HostFailure("table lost")
    table = Table(spins="W").install()

    def fail(*args, **kwargs):
        raise failure

    Tablehand.answers[operation] = fail
    with pytest.raises(HostFailure) as caught:
        Velloran.Velloran_Strategy(**dict(SESSION, goal=4))
    assert caught.value is failure
    assert "send_email" not in Tablehand.names()
    if operation != "save_data":
        assert "save_balance" not in Tablehand.names()
    del table


def interrupting_poll():
    """A C function that asks for Ctrl-C and answers None: no Python code runs in the
    loop, so only the loop's own check can raise the KeyboardInterrupt."""
    poll = ctypes.pythonapi.PyErr_SetInterrupt
    poll.restype = None
    return poll


@pytest.mark.parametrize("poll", ["can_I_bet", "bet_time_closed", "waiting"])
def test_busy_polls_stay_interruptible(clock, monkeypatch, poll):
    Table(spins="L").install()
    call = dict(SESSION, number=(1 if poll == "waiting" else 0, "Normal"))
    operation = "can_I_bet" if poll == "can_I_bet" else "bet_time_closed"
    monkeypatch.setattr(Tablehand, operation, interrupting_poll())
    # A run started with Ctrl-C ignored (a background job) would drop the press and
    # poll for ever: the interpreter's own handler is put back for the test.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            Velloran.Velloran_Strategy(**call)
    finally:
        signal.signal(signal.SIGINT, previous)


def test_none_reaches_the_session_as_a_value(clock):
    # None is a value like any other for the pass-through arguments.
    play(Table(spins="W"), goal=4, table=None, currency=None, to_addr=None, version=None,
         liveStats=None)
    assert calls_named("send_email")[0][:3] == ("Casino", None, None)
    with pytest.raises(TypeError, match="goal must be an int or a float, not NoneType"):
        play(Table(), goal=None)
