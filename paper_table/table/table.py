"""The paper table: a simulated single-zero table that answers as the host does.

Betting cycle. The table is either open (bets taken) or closed (the wheel has
spun). While open, `can_I_bet` is true; the first `bet_time_closed` asked while
open closes betting, spins the wheel and settles the layout, and answers true.
While closed, `bet_time_closed` stays true and the next `can_I_bet` opens the
following window, by then with the new result at `result_check(..., 1)`. So a
round that asks `can_I_bet`, places chips, then asks `bet_time_closed` and
`can_I_bet` sees exactly one spin, and a waiting loop that asks the pair sees
one spin per pair, whether or not chips are down. `close_delay` and
`open_delay` make each change of state answer false that many times first, as
a real table that takes its time does.
"""

import csv
import dataclasses
import datetime
import functools
import math
import os

from paper_table.table import balance_chart as charts
from paper_table.table import chart_basics
from paper_table.table import money
from paper_table.table.wheel import BLACK, Wheel, code_of_street, street_numbers, street_of_code

BLACK_FIELD = "black"
HISTORY_LENGTH = 13
CHIP_METHODS = ("old", "doubling")


class TimeUp(RuntimeError):
    """The session's time at the table ran out: the wheel turns no more for it."""


class TableError(RuntimeError):
    """Something the table itself refuses: a bet while closed, an unknown chip, ..."""


@dataclasses.dataclass
class TableSettings:
    chips: tuple = (0.1, 0.5, 1, 2.5, 5, 25, 100, 500)
    street_limit: float = 1000
    method: str = "old"            # "old": chip counts; "doubling": a doubling plan
    light_polls: int = 0           # is_light answers true this many times first
    screen: tuple = (1920, 1080)
    spin_seconds: float = 30.0     # table time a spin takes on a virtual clock
    close_delay: int = 0           # false answers before betting closes
    open_delay: int = 0            # false answers before the next window opens
    max_spins: int = 100_000       # a session that runs longer is stopped with an error
    charts: bool = True            # draw chart PNGs (off for long runs: the points are kept)
    bias: dict = None              # {number: weight} for a wheel that favours numbers
    session_spins: int = None      # the session's time at the table, in spins (None: no cap)

    def __post_init__(self):
        self.chips = tuple(self.chips)
        if not self.chips:
            raise ValueError("the table needs at least one chip value")
        cents = [money.to_cents(chip, "chip value") for chip in self.chips]
        if min(cents) <= 0 or len(set(cents)) != len(cents):
            raise ValueError("chip values must be positive and distinct")
        if money.to_cents(self.street_limit, "street limit") <= 0:
            raise ValueError("the street limit must be positive")
        if self.method not in CHIP_METHODS:
            raise ValueError(f"chip method must be one of {CHIP_METHODS}, not {self.method!r}")
        for name in ("light_polls", "close_delay", "open_delay", "max_spins"):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int) or value < 0:
                raise ValueError(f"{name} must be a whole number 0 or more, not {value!r}")
        if self.session_spins is not None and (isinstance(self.session_spins, bool)
                                               or not isinstance(self.session_spins, int)
                                               or self.session_spins < 0):
            raise ValueError("session_spins must be None or a whole number 0 or more, not "
                             f"{self.session_spins!r}")


@dataclasses.dataclass
class Spin:
    """One spin of the wheel: what lay on the table and what it paid."""
    number: int          # 1 for the first spin of the session
    result: int
    layout: dict         # street index or "black" -> cents, as the wheel found it
    staked: int          # cents on the table
    paid: int            # cents returned (stake included) on winning bets
    balance: int         # table balance in cents after settling


MOST_AMOUNTS = 1_000_000      # amounts the fewest-chips search may tabulate


def compose(cents, chips):
    """Chip counts (chip cents -> count, largest chip first) making `cents` exactly,
    with as few chips as possible; None when the chips cannot make it. A search
    that would need more than `MOST_AMOUNTS` amounts raises TableError."""
    found = _compose(cents, tuple(sorted(set(chips), reverse=True)))
    return None if found is None else dict(found)


@functools.lru_cache(maxsize=256)
def _compose(cents, chips):
    greedy, rest = {}, cents
    for chip in chips:
        if rest >= chip:
            greedy[chip], rest = divmod(rest, chip)
    if rest == 0:
        return greedy
    unit = math.gcd(*chips)
    if cents % unit:
        return None                      # no sum of these chips ends in these cents
    # The greedy pick failed (chips such as 20 and 50 for 60). A fewest-chips
    # composition holds fewer than largest / gcd(chip, largest) of any smaller chip
    # (that many are worth fewer largest chips), so the smaller chips make at most
    # `reach`; the rest is largest chips. Counted in units of the chips' gcd.
    largest, smaller = chips[0] // unit, [chip // unit for chip in chips[1:]]
    amount = cents // unit
    reach = min(amount, sum(chip * (largest // math.gcd(chip, largest) - 1)
                            for chip in smaller))
    if reach > MOST_AMOUNTS:
        raise TableError(f"laying out {money.show(cents)} from the chips "
                         f"{[money.show(chip) for chip in reversed(chips)]} would search "
                         f"{reach:,} amounts, more than {MOST_AMOUNTS:,}")
    best = [0] + [None] * reach          # fewest smaller chips making each amount
    last = [0] * (reach + 1)
    for part in range(1, reach + 1):
        for chip in smaller:
            if chip <= part and best[part - chip] is not None:
                if best[part] is None or best[part - chip] + 1 < best[part]:
                    best[part], last[part] = best[part - chip] + 1, chip
    choices = [(best[part] + (amount - part) // largest, part)
               for part in range(amount % largest, reach + 1, largest)
               if best[part] is not None]
    if not choices:
        return None
    _, part = min(choices)
    counts = {largest: (amount - part) // largest} if amount > part else {}
    while part:
        counts[last[part]] = counts.get(last[part], 0) + 1
        part -= last[part]
    return {chip * unit: counts[chip] for chip in [largest, *smaller] if counts.get(chip)}


class PaperTable:
    """One table for one session, with its own wheel (seeded with `seed`, unless a
    `wheel` such as a recording is given), balance and files."""

    def __init__(self, settings=None, seed=0, balance=100, session_dir=None, outbox_dir=None,
                 clock=None, name="session", wheel=None):
        self.settings = settings or TableSettings()
        self.seed = seed
        self.name = name
        self.wheel = wheel if wheel is not None else Wheel(seed, self.settings.bias)
        self.clock = clock
        self.session_dir = session_dir
        self.outbox_dir = outbox_dir
        self.balance = money.to_cents(balance, "table balance")
        self.start = self.balance
        self._chips = {money.to_cents(chip): chip for chip in self.settings.chips}
        self._limit = money.to_cents(self.settings.street_limit)
        # The table has been running before the session sits down.
        self.history = [self.wheel.spin() for _ in range(HISTORY_LENGTH)]
        self.open = True
        self._delay = self.settings.close_delay
        self.layout = {}
        self._actions = []          # for undo: ("chip", target, cents) or ("double", layout)
        self.selected = None        # cents of the chip in hand
        self.spins = []
        self.calls = {}
        self.clicks = []            # (x, y) of every screen click
        self.light_left = self.settings.light_polls
        self.muted = 0
        self.spoken = 0
        self.saved_balances = []
        self.saved_records = []
        self.emails = []            # paths of the e-mail files written
        self.graphs = []
        self.chart_context = None   # charts.SessionChart: levels and settings
        self.chart_points = None    # (spins, balances) of the last chart asked for
        self.on_spin = None         # called with every settled Spin (the session's log)

    # -- bookkeeping ----------------------------------------------------------
    def _count(self, name):
        self.calls[name] = self.calls.get(name, 0) + 1

    def _path(self, folder, filename):
        if folder is None:
            return None
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, filename)

    # -- betting cycle --------------------------------------------------------
    def can_I_bet(self, casino, table):
        self._count("can_I_bet")
        if self.open:
            return True
        if self._delay:
            self._delay -= 1
            return False
        self.open, self._delay = True, self.settings.close_delay
        return True

    def bet_time_closed(self, casino, table):
        self._count("bet_time_closed")
        if not self.open:
            return True
        if self._delay:
            self._delay -= 1
            return False
        self._spin()
        self.open, self._delay = False, self.settings.open_delay
        return True

    def _spin(self):
        # The session's time is up before the wheel turns again: the chips on the
        # layout stay the player's, as that spin never happens.
        if self.settings.session_spins is not None and \
                len(self.spins) >= self.settings.session_spins:
            raise TimeUp(f"the session's time ran out after {len(self.spins)} spins")
        if len(self.spins) >= self.settings.max_spins:
            raise TableError(f"the paper table stopped after {self.settings.max_spins} spins")
        result = self.wheel.spin()
        staked = sum(self.layout.values())
        paid = 0
        for target, cents in self.layout.items():
            if target == BLACK_FIELD:
                paid += 2 * cents if result in BLACK else 0
            elif result in street_numbers(target):
                paid += 12 * cents          # 11 to 1, stake returned
        self.balance += paid - staked
        self.history.append(result)
        self.spins.append(Spin(len(self.spins) + 1, result, dict(self.layout), staked, paid,
                               self.balance))
        self.layout.clear()
        self._actions.clear()
        if self.on_spin is not None:
            self.on_spin(self.spins[-1])
        if self.clock is not None and hasattr(self.clock, "advance"):
            self.clock.advance(self.settings.spin_seconds)

    def result_check(self, casino, table, position):
        self._count("result_check")
        if isinstance(position, bool) or not isinstance(position, int):
            raise TypeError(f"history position must be an int, not {type(position).__name__}")
        if not 1 <= position <= HISTORY_LENGTH:
            raise ValueError(f"history position must be 1-{HISTORY_LENGTH}, not {position}")
        return self.history[-position]

    # -- table settings -------------------------------------------------------
    def max_bets(self, casino, table):
        self._count("max_bets")
        street = self.settings.street_limit
        # minimum chip, straight up, split, street, corner, six line
        return [min(self.settings.chips, key=money.to_cents), street, street, street, street,
                street]

    def is_light(self, casino, table):
        self._count("is_light")
        if self.light_left:
            self.light_left -= 1
            return True
        return False

    def get_base_units(self, casino, table, currency):
        self._count("get_base_units")
        return list(self.settings.chips)

    # -- chips ----------------------------------------------------------------
    def click_at(self, x, y):
        self._count("click_at")
        self.clicks.append((x, y))

    def _betting_open(self, what):
        if not self.open:
            raise TableError(f"{what}: betting is closed")

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance,
                           version):
        self._count("click_at_base_unit")
        self._betting_open("click_at_base_unit")
        cents = money.to_cents(chip, "chip value")
        if cents not in self._chips:
            raise TableError(f"the table has no chip of {chip!r}; its chips are "
                             f"{list(self.settings.chips)}")
        self.selected = cents

    def _place(self, target, what):
        self._betting_open(what)
        if self.selected is None:
            raise TableError(f"{what}: no chip selected")
        self.layout[target] = self.layout.get(target, 0) + self.selected
        self._actions.append(("chip", target, self.selected))
        self._check_layout(what)

    def _check_layout(self, what):
        for target, cents in self.layout.items():
            if target != BLACK_FIELD and cents > self._limit:
                raise TableError(f"{what}: {money.show(cents)} on street {target} is over the "
                                 f"street limit {money.show(self._limit)}")
        if sum(self.layout.values()) > self.balance:
            raise TableError(f"{what}: {money.show(sum(self.layout.values()))} on the layout is "
                             f"more than the balance {money.show(self.balance)}")

    def click_on_triple(self, casino, table, code):
        self._count("click_on_triple")
        self._place(street_of_code(code), "click_on_triple")

    def click_on_black(self, casino, table):
        self._count("click_on_black")
        self._place(BLACK_FIELD, "click_on_black")

    def click_at_double(self, casino, table, initial_balance, version):
        self._count("click_at_double")
        self._betting_open("click_at_double")
        self._actions.append(("double", dict(self.layout)))
        for target in self.layout:
            self.layout[target] *= 2
        self._check_layout("click_at_double")

    def click_at_undo(self, casino, table, balance, initial_balance):
        self._count("click_at_undo")
        self._betting_open("click_at_undo")
        if not self._actions:
            return
        action = self._actions.pop()
        if action[0] == "double":
            self.layout = action[1]
            return
        _, target, cents = action
        self.layout[target] -= cents
        if not self.layout[target]:
            del self.layout[target]

    # -- plans ----------------------------------------------------------------
    def _per_street(self, amount, what):
        cents = money.to_cents(amount, what)
        if cents <= 0:
            raise ValueError(f"{what} must be positive, not {amount!r}")
        return cents

    def find_best_combination(self, casino, table, currency, amount, version):
        """Chip value -> chips per street that make `amount`, largest chip first."""
        self._count("find_best_combination")
        cents = self._per_street(amount, "stake per street")
        counts = compose(cents, self._chips)
        if counts is None:
            raise TableError(f"the chips {list(self.settings.chips)} cannot make {amount!r}")
        return {self._chips[chip]: count for chip, count in counts.items()}

    def optimize_bet_placement(self, casino, table, currency, streets, total, version):
        """"Old way", or (chips, doubles): the per-street stake halved as often as it
        stays a sum of chips, those chips placed, then doubled back up."""
        self._count("optimize_bet_placement")
        if self.settings.method == "old":
            return "Old way"
        if isinstance(streets, bool) or not isinstance(streets, int) or streets <= 0:
            raise ValueError(f"the number of streets must be a positive int, not {streets!r}")
        total_cents = self._per_street(total, "total stake")
        if total_cents % streets:
            raise TableError(f"{total!r} does not split evenly over {streets} streets")
        return doubling_plan(total_cents // streets, self._chips)

    # -- host services --------------------------------------------------------
    def mute(self, casino, table):
        self._count("mute")
        self.muted += 1

    def speak_message(self):
        self._count("speak_message")
        self.spoken += 1

    def format_time(self, seconds):
        self._count("format_time")
        if isinstance(seconds, bool) or not isinstance(seconds, int) or seconds < 0:
            raise ValueError(f"session length must be whole seconds, not {seconds!r}")
        return f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"

    BALANCE_HEADER = ("point", "balance")

    def save_balance(self, values):
        """Keeps one list of the session's balance history: the strategy gives the
        points first, then the balances. balance_history.csv holds them as columns
        under a header, one point a row, money with two decimals."""
        self._count("save_balance")
        row = list(values)
        self.saved_balances.append(row)
        path = self._path(self.session_dir, "balance_history.csv")
        if path:
            columns = self.saved_balances
            header = [*self.BALANCE_HEADER,
                      *(f"list {i}" for i in range(len(self.BALANCE_HEADER) + 1,
                                                   len(columns) + 1))][:len(columns)]
            shown = [column if i == 0 else [money_cell(value) for value in column]
                     for i, column in enumerate(columns)]
            length = max(map(len, shown))
            with open(path, "w", newline="", encoding="utf-8") as file:
                writer = csv.writer(file)
                writer.writerow(header)
                writer.writerows([column[i] if i < len(column) else "" for column in shown]
                                 for i in range(length))

    RECORD_HEADER = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                     "final_balance", "outcome", "total_time")
    RECORD_MONEY = ("base_unit", "initial_balance", "goal", "final_balance")

    def save_data(self, record):
        """Keeps the session record as the strategy gave it; history.csv holds it under a
        header, the date as ISO 8601 (the strategy gives it day first) and money with two
        decimals."""
        self._count("save_data")
        row = list(record)
        if len(row) != len(self.RECORD_HEADER):
            raise ValueError(f"a session record has {len(self.RECORD_HEADER)} items, "
                             f"not {len(row)}")
        self.saved_records.append(row)
        path = self._path(self.session_dir, "history.csv")
        if path:
            cells = [iso_date(value) if name == "date" else
                     money_cell(value) if name in self.RECORD_MONEY else value
                     for name, value in zip(self.RECORD_HEADER, row)]
            new = not os.path.exists(path)
            with open(path, "a", newline="", encoding="utf-8") as file:
                writer = csv.writer(file)
                if new:
                    writer.writerow(self.RECORD_HEADER)
                writer.writerow(cells)

    def send_email(self, casino, table, to_addr, result, currency, base_unit, initial_balance,
                   balance, goal, total_time, strategy, *, from_addr):
        """Writes the report as an .eml file into the outbox; nothing is sent."""
        self._count("send_email")
        import email.message     # only where an e-mail is written
        import email.policy

        message = email.message.EmailMessage(policy=email.policy.SMTP)
        # The policy refuses line breaks in header values, so no caller-supplied
        # text can add headers of its own.
        message["From"] = str(from_addr)
        message["To"] = str(to_addr)
        message["Subject"] = f"{strategy} session on {casino}: {result}"
        message["X-Paper-Table"] = f"{self.name} seed {self.seed}"
        lines = [("Casino", casino), ("Table", table), ("Strategy", strategy),
                 ("Outcome", result), ("Currency", currency), ("Base unit", base_unit),
                 ("Initial balance", initial_balance), ("Final balance", balance),
                 ("Goal", goal), ("Total time", total_time)]
        message.set_content("".join(f"{key}: {value}\n" for key, value in lines))
        path = self._path(self.outbox_dir, f"{self.name}.eml")
        if path:
            with open(path, "wb") as file:
                file.write(message.as_bytes())
            self.emails.append(path)
        else:
            self.emails.append(message)

    def spin_wheel(self):
        self._count("spin_wheel")
        return self.wheel.spin()

    def screen_size(self):
        self._count("size")
        return tuple(self.settings.screen)

    # -- chart ----------------------------------------------------------------
    def chart_figure(self, spins, balances, outcome=None):
        """The balance chart of this table's session (the outcome: the saved one). Once
        the wheel has spun, it shows every spin, waiting ones as flat stretches, with
        the staked spins marked; before that, the points it is given."""
        if outcome is None and self.saved_records:
            outcome = self.saved_records[-1][7]
        marks = None
        if self.spins:
            spins = list(range(len(self.spins) + 1))
            balances = [money.from_cents(self.start)] + \
                [money.from_cents(spin.balance) for spin in self.spins]
            marks = [(spin.number, money.from_cents(spin.balance), spin.paid > spin.staked)
                     for spin in self.spins if spin.staked]
        return charts.session_figure(spins, balances, self.chart_context,
                                     f"Velloran, {self.name}", outcome, marks)

    LIVE_STATS_HEADER = ("point", "table_spin", "balance", "stake")

    def write_live_stats(self, balances, stakes, table_spins, filename="live_stats.csv"):
        """What the live statistics window showed, as a CSV in the session folder: for
        each point of the window in order, the table's spins of the wheel by then, the
        balance and the stake it was given with it, money with two decimals; its path."""
        path = self._path(self.session_dir, filename)
        if path is None:
            return None

        def padded(values):
            values = list(values)[-len(balances):] if balances else []
            return [""] * (len(balances) - len(values)) + values

        with open(path, "w", newline="", encoding="utf-8") as file:
            rows = csv.writer(file)
            rows.writerow(self.LIVE_STATS_HEADER)
            rows.writerows(zip(range(1, len(balances) + 1), padded(table_spins),
                               map(money_cell, balances), map(money_cell, padded(stakes))))
        return path

    def write_chart(self, spins, balances, filename="chart.png", outcome=None):
        """The balance over the spins as a PNG in the session folder; its path. The
        points are kept in the file as text, "spin,balance" pairs joined by ";"."""
        self.chart_points = (list(spins), list(balances))
        path = self._path(self.session_dir, filename)
        if path is None or not self.settings.charts:
            return None
        points = ";".join(f"{s},{b}" for s, b in zip(spins, balances))
        figure = self.chart_figure(list(spins), list(balances), outcome)
        notes = {"Title": f"Velloran on the paper table, {self.name}", "Points": points}
        return chart_basics.save(figure, path, notes)

    # -- what the oracle looks at ---------------------------------------------
    @property
    def balance_value(self):
        return money.from_cents(self.balance)


def money_cell(value):
    """An amount as a CSV cell: two decimals for a number, as Python rounds it; anything
    else as it is."""
    if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value):
        return f"{value:.2f}"
    return value


def iso_date(value):
    """A day-first date ("18/12/2026") as ISO 8601 ("2026-12-18"); anything else as it is."""
    try:
        return datetime.datetime.strptime(value, "%d/%m/%Y").date().isoformat()
    except (TypeError, ValueError):
        return value


def doubling_plan(cents, chips):
    """(bets, doubles) that put `cents` on each street: a base made of chips, then
    doubled k times, with the largest k whose base is still a sum of chips."""
    k = 0
    while cents % (2 ** (k + 1)) == 0 and compose(cents // 2 ** (k + 1), chips) is not None:
        k += 1
    base = compose(cents // 2 ** k, chips)
    if base is None:
        raise TableError(f"the chips {[chips[c] for c in sorted(chips)]} cannot make "
                         f"{money.show(cents)}")
    bets = [chips[chip] for chip, count in base.items() for _ in range(count)]
    doubles = [0] * len(bets)
    if k:
        bets.append(0)
        doubles.append(k)
    return bets, doubles


__all__ = ["PaperTable", "TableSettings", "TableError", "Spin", "compose", "doubling_plan",
           "code_of_street"]
