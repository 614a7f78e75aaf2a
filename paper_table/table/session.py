"""Plays live sessions of Velloran against paper tables."""

import contextlib
import dataclasses
import datetime
import os

from paper_table.table import balance_chart as charts
from paper_table.runs import files
from paper_table.table import host
from paper_table.table import money
from paper_table.table import session_story
from paper_table.table.clock import RealClock, VirtualClock
from paper_table.table.checks import CURRENCY, check_amounts, check_text
from paper_table.table.strategy_log import StrategyLog
from paper_table.table.table import PaperTable, TableSettings, TimeUp

REFUSED_CASINO = "Stake_us"


@dataclasses.dataclass
class SessionSettings:
    base_unit: float = 1
    balance: float = 100
    goal: float = 20
    max_loss: float = 50
    wait: int = 0
    mode: str = "Conservative"
    casino: str = "Paper"
    table: str = "Paper Roulette"
    currency: str = CURRENCY
    version: str = "paper"
    to_addr: str = "player@example.com"
    live_stats: bool = True

    def check(self, table_settings):
        """Refuses settings the paper table could only fail on later, with a clear message."""
        if self.casino == REFUSED_CASINO:
            raise ValueError(f"the live session refuses the casino {REFUSED_CASINO!r} "
                             "and ends the process; choose another casino name")
        check_text("casino", self.casino)
        check_text("to_addr", self.to_addr)
        check_amounts(self.balance, self.goal, self.max_loss, self.base_unit,
                      goal_above_zero=False)
        if isinstance(self.wait, bool) or not isinstance(self.wait, int) or self.wait < 0:
            raise ValueError(f"wait must be a whole number 0 or more, not {self.wait!r}")
        from paper_table.table.table import compose
        chips = [money.to_cents(chip) for chip in table_settings.chips]
        if compose(money.to_cents(self.base_unit), chips) is None:
            raise ValueError(f"the base unit {self.base_unit!r} cannot be made from the "
                             f"table's chips {list(table_settings.chips)}")


@dataclasses.dataclass
class SessionResult:
    name: str
    seed: object             # the seed of the wheel, None for a recording
    outcome: str             # as saved: "Won", "Lost", "Tied", "Table Limit", TIME_UP or
                             # RECORDING_ENDED
    balance: object          # the final balance the session saved
    table_balance: object    # the paper table's own balance
    spins: int               # spins of the wheel while the session sat at the table
    staked_spins: int        # spins with chips on the layout
    seconds: float           # session length on the clock in use
    total_time: str          # as the session saved it
    session_dir: str
    chart: str
    email: str               # None when the session sent none (its recording ended)
    table: PaperTable
    largest_stake: object = 0   # the largest stake of one spin
    message: str = ""        # why the session stopped early, if it did

    @property
    def complete(self):
        return self.outcome != RECORDING_ENDED


RECORDING_ENDED = "Recording ended"
TIME_UP = "Time"               # the outcome of a session whose time at the table ran out
# The sender of the paper table's own report of a session whose time ran out, as the
# strategy's reports name it.
FROM_ADDR_VARIABLE, DEFAULT_FROM_ADDR = "VELLORAN_FROM_ADDR", "reports@velloran.example"
SESSION_FILES = ("balance_history.csv", "history.csv", "chart.png", "velloran.log", "spins.txt",
                 "live_stats.csv", session_story.FILE)
INCOMPLETE = "-incomplete"     # ends the folder name of a session stopped part-way


class SessionFolderTaken(ValueError):
    """The place of a session holds files the paper table cannot prove it wrote."""


def _email_path(outbox_dir, name):
    return os.path.join(outbox_dir, f"{name}.eml")


def _clear_earlier(session_dir, outbox_dir, name):
    """Removes what an earlier session of the same name left (its folder, the folder
    of one stopped part-way, their e-mails), but only what the paper table can prove
    it wrote there (the folder's manifest); anything else refuses the session and is
    left alone."""
    proven, emails = [], {}
    for folder in (session_dir, session_dir + INCOMPLETE):
        if not os.path.lexists(folder):
            continue
        found = files.proven_files(folder) if os.path.isdir(folder) and \
            not os.path.islink(folder) else None
        if found is None:
            raise SessionFolderTaken(
                f"{folder!r} holds files the paper table did not write (or changed since); "
                "it is left alone: play into another folder")
        proven.append((folder, found[0]))
        emails.update(found[1])
    for email in (_email_path(outbox_dir, name), _email_path(outbox_dir, name + INCOMPLETE)):
        if os.path.lexists(email) and not any(files.proves(described, email)
                                              for described in emails.values()):
            raise SessionFolderTaken(f"{email!r} is not an e-mail the paper table wrote for "
                                     "this session; it is left alone: play into another folder")
    for folder, names in proven:
        for file_name in names:
            os.remove(os.path.join(folder, file_name))
        os.rmdir(folder)
    for email in (_email_path(outbox_dir, name), _email_path(outbox_dir, name + INCOMPLETE)):
        with contextlib.suppress(FileNotFoundError):
            os.remove(email)


def _write_manifest(session_dir, outbox_dir, email_name):
    """The session folder's record of the files this session wrote (see `files`)."""
    email = _email_path(outbox_dir, email_name)
    files.write_manifest(session_dir, SESSION_FILES,
                         {"email": email} if os.path.isfile(email) else None)


def _mark_incomplete(session_dir, outbox_dir, name):
    """Renames the folder (and e-mail) of a session stopped part-way, by Ctrl-C or an
    error, so that what it left is not taken for a whole session, and records what
    it wrote, so that a later session of the same name may clear it."""
    with contextlib.suppress(OSError):
        os.replace(session_dir, session_dir + INCOMPLETE)
    with contextlib.suppress(OSError):
        os.replace(_email_path(outbox_dir, name), _email_path(outbox_dir, name + INCOMPLETE))
    if os.path.isdir(session_dir + INCOMPLETE):
        with contextlib.suppress(OSError):
            _write_manifest(session_dir + INCOMPLETE, outbox_dir, name + INCOMPLETE)


def chart_context(settings, table_settings):
    start = money.to_cents(settings.balance)
    return charts.SessionChart(
        currency=settings.currency,
        start=money.from_cents(start),
        goal_line=money.from_cents(start + money.to_cents(settings.goal)),
        floor=money.from_cents(start - money.to_cents(settings.max_loss)),
        # The start balance is in the legend.
        settings=(f"{settings.currency}: unit {settings.base_unit}, goal +{settings.goal}, "
                  f"max loss {settings.max_loss}, wait {settings.wait}, {settings.mode}, "
                  f"street limit {table_settings.street_limit}"))


def _record_cut_short(table, settings, clock, started):
    """What the session would have saved, from the table's own books, for a session
    whose recording ran out: the staked spins' balances, a record saying so, the
    chart. The stake on the layout when the wheel stopped is not lost: that spin
    never happened."""
    points, balances = _balances_so_far(table, settings)
    table.layout.clear()
    table.save_balance(points)
    table.save_balance(balances)
    seconds = int(clock.time() - started)
    table.save_data([datetime.date.today().strftime("%d/%m/%Y"), settings.casino, "Velloran",
                     settings.base_unit, settings.balance, settings.goal, table.balance_value,
                     RECORDING_ENDED, table.format_time(seconds)])
    return table.write_chart(points, balances,
                             outcome=f"{RECORDING_ENDED} after {len(table.spins)} spins")


def _record_time_up(table, settings, clock, started):
    """What a session whose time ran out saves, from the table's own books: the
    balances, the record and the e-mail with the outcome "Time", and the chart. Its
    balance is the table's after the last spin: chips on the layout for a spin that
    never comes stay the player's."""
    points, balances = _balances_so_far(table, settings)
    table.layout.clear()
    table.save_balance(points)
    table.save_balance(balances)
    total_time = table.format_time(int(clock.time() - started))
    table.save_data([datetime.date.today().strftime("%d/%m/%Y"), settings.casino, "Velloran",
                     settings.base_unit, settings.balance, settings.goal, table.balance_value,
                     TIME_UP, total_time])
    table.send_email(settings.casino, settings.table, settings.to_addr, TIME_UP,
                     settings.currency, settings.base_unit, settings.balance,
                     table.balance_value, settings.goal, total_time, "Velloran",
                     from_addr=os.environ.get(FROM_ADDR_VARIABLE) or DEFAULT_FROM_ADDR)
    return table.write_chart(points, balances,
                             outcome=f"{TIME_UP}: ended after {len(table.spins)} spins")


def _balances_so_far(table, settings):
    staked = [spin for spin in table.spins if spin.staked]
    return (list(range(len(staked) + 1)),
            [settings.balance] + [money.from_cents(spin.balance) for spin in staked])


def play_session(velloran, settings, table_settings=None, seed=0, out_dir=None, name=None,
                 real_clock=False, wheel=None):
    """Plays one session of `velloran.Velloran_Strategy` on a new paper table whose
    wheel is seeded with `seed`, or is `wheel` (a recording) when given; the
    session's files go to `out_dir`/`name` and its e-mail to `out_dir`/outbox. The
    strategy's printed lines go to the session folder's velloran.log (to nowhere
    without `out_dir`). A recording that runs out stops the session: its record,
    chart and result say so. A session stopped part-way otherwise (Ctrl-C, an
    error) leaves its folder and e-mail renamed with "-incomplete". The folder's
    manifest.json records what the session wrote; an earlier session of the same
    name is cleared only when its manifest proves all it holds (else
    `SessionFolderTaken`, a ValueError, and nothing is touched)."""
    table_settings = table_settings or TableSettings()
    settings.check(table_settings)
    name = name or f"seed-{seed}"
    session_dir = os.path.join(out_dir, name) if out_dir else None
    outbox_dir = os.path.join(out_dir, "outbox") if out_dir else None
    if session_dir:
        _clear_earlier(session_dir, outbox_dir, name)
        os.makedirs(session_dir)
    try:
        result = _play(velloran, settings, table_settings, seed, session_dir, outbox_dir,
                       name, real_clock, wheel)
        if session_dir:
            _write_manifest(session_dir, outbox_dir, name)
        return result
    except BaseException:
        if session_dir:
            _mark_incomplete(session_dir, outbox_dir, name)
        raise


def _play(velloran, settings, table_settings, seed, session_dir, outbox_dir, name, real_clock,
          wheel):
    """The session of `play_session`, its folder already cleared."""
    from paper_table.table.recording import RecordingEnded, format_spins

    clock = RealClock() if real_clock else VirtualClock()
    table = PaperTable(table_settings, seed, settings.balance, session_dir, outbox_dir,
                       clock, name, wheel)
    table.chart_context = chart_context(settings, table_settings)
    history = list(table.history)
    started = clock.time()
    log = StrategyLog(open(os.path.join(session_dir, "velloran.log"), "w", encoding="utf-8")
                      if session_dir else open(os.devnull, "w", encoding="utf-8"))
    message, chart = "", None
    table.on_spin = log.spin
    with log, host.bound(velloran, host.modules_for(table), clock), \
            contextlib.redirect_stdout(log):
        try:
            velloran.Velloran_Strategy(
                settings.casino, settings.table, settings.currency, settings.base_unit,
                settings.balance, settings.goal, settings.max_loss,
                (settings.wait, settings.mode), settings.to_addr, settings.version,
                settings.live_stats)
        except RecordingEnded as error:
            message = f"{error}: the session stopped after {len(table.spins)} spins"
            chart = _record_cut_short(table, settings, clock, started)
        except TimeUp:
            chart = _record_time_up(table, settings, clock, started)
    seconds = clock.time() - started
    if session_dir:
        with open(os.path.join(session_dir, "spins.txt"), "w", encoding="utf-8") as file:
            file.write(format_spins(history, [spin.result for spin in table.spins]))
        session_story.write_csv(os.path.join(session_dir, session_story.FILE),
                                session_story.story(velloran, history, table.spins,
                                                    settings.base_unit))
    chart = chart or next((graph.chart for graph in table.graphs if graph.chart), None)
    if chart is None and len(table.saved_balances) >= 2:
        # No statistics window: draw the chart from the saved balance history.
        chart = table.write_chart(table.saved_balances[0], table.saved_balances[1])
    record = table.saved_records[-1] if table.saved_records else [None] * 9
    email = table.emails[-1] if table.emails and not message else None
    return SessionResult(name, None if wheel is not None else seed, record[7], record[6],
                         table.balance_value, len(table.spins),
                         sum(1 for spin in table.spins if spin.staked), seconds, record[8],
                         session_dir, chart, email, table,
                         money.from_cents(max((spin.staked for spin in table.spins),
                                              default=0)), message)
