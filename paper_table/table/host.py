"""The host's modules (`Tablehand`, `Percentages`, `Live_Graph`, `pyautogui`) for one
paper table, as module objects whose operations answer from that table; and the two
that the module's offline chip searches ask, answered from a command's settings."""

import contextlib
import sys
import types

from paper_table.table.table import HISTORY_LENGTH
from paper_table.table.wheel import Wheel

HOST_MODULES = ("Tablehand", "Percentages", "Live_Graph", "pyautogui")

TABLEHAND_OPERATIONS = (
    "bet_time_closed", "can_I_bet", "result_check", "max_bets", "is_light", "get_base_units",
    "click_at", "click_at_base_unit", "click_on_triple", "click_at_double", "click_on_black",
    "click_at_undo", "optimize_bet_placement", "find_best_combination", "mute", "speak_message",
    "format_time", "save_balance", "save_data", "send_email",
)


class LiveGraph:
    """The live statistics window: keeps every point it is given and, when run,
    draws the balance over the spins into the session folder and writes what it
    showed there (live_stats.csv): a session played without it has neither."""

    def __init__(self, table, title, strategy, icon, balance):
        self.table = table
        self.created = (title, strategy, icon, balance)
        self.spins = []
        self.balances = []
        self.stakes = []
        self.table_spins = []       # the table's spins of the wheel at each update
        self.updates = 0
        self.kept_alive = 0
        self.chart = None
        table.graphs.append(self)

    def update_graph(self, strategy, spins, balances, stake):
        spins, balances = list(spins), list(balances)
        if len(spins) != len(balances):
            raise ValueError("the graph needs as many spin numbers as balances")
        self.spins, self.balances = spins, balances
        self.stakes.append(stake)
        self.table_spins.append(len(self.table.spins))
        self.updates += 1

    def keep_alive(self):
        self.kept_alive += 1

    def run(self):
        self.chart = self.table.write_chart(self.spins, self.balances)
        self.table.write_live_stats(self.balances, self.stakes, self.table_spins)


def modules_for(table):
    """A dict of the four host modules, bound to `table`."""
    tablehand = types.ModuleType("Tablehand", "Paper table: table automation and services.")
    for name in TABLEHAND_OPERATIONS:
        setattr(tablehand, name, getattr(table, name))
    tablehand.table = table

    percentages = types.ModuleType("Percentages", "Paper table: spins of the seeded wheel.")
    percentages.spin_wheel = table.spin_wheel

    live_graph = types.ModuleType("Live_Graph", "Paper table: the statistics window.")

    def make_graph(title, strategy, icon, balance):
        return LiveGraph(table, title, strategy, icon, balance)

    live_graph.LiveGraph = make_graph

    gui = types.ModuleType("pyautogui", "Paper table: the screen.")
    gui.size = table.screen_size
    return {"Tablehand": tablehand, "Percentages": percentages, "Live_Graph": live_graph,
            "pyautogui": gui}


def chip_search_modules(setting, seed):
    """The host's `Tablehand` and `Percentages` as far as the module's chip searches and
    sampled estimates ask them: the table's chips (those of `setting`, a `Setting`) and
    spins of a wheel seeded with `seed`. The wheel first turns the spins a paper table
    with that seed shows as its history, so the samples are the ones such a table's
    `spin_wheel` gives: no table, balance or session is needed to answer them."""
    chips = list(setting.chip_amounts)
    wheel = Wheel(seed, setting.bias)
    for _ in range(HISTORY_LENGTH):
        wheel.spin()

    def get_base_units(casino, table, currency):
        return list(chips)

    tablehand = types.ModuleType("Tablehand", "Chip searches: the table's chips.")
    tablehand.get_base_units = get_base_units
    percentages = types.ModuleType("Percentages", "Chip searches: spins of a seeded wheel.")
    percentages.spin_wheel = wheel.spin
    return {"Tablehand": tablehand, "Percentages": percentages}


@contextlib.contextmanager
def installed(modules):
    """`modules` in sys.modules under their host names for the duration; whatever
    was there before (or nothing) is put back afterwards."""
    saved = {name: sys.modules.get(name) for name in modules}
    sys.modules.update(modules)
    try:
        yield
    finally:
        for name, previous in saved.items():
            if previous is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = previous


@contextlib.contextmanager
def bound(velloran, modules, clock):
    """The module's own names for the host modules and `time` point at the paper
    table and the clock for the duration, then back at what they were."""
    names = dict(modules)
    names["time"] = clock
    saved = {name: getattr(velloran, name) for name in names}
    for name, value in names.items():
        setattr(velloran, name, value)
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(velloran, name, value)


def import_velloran(table=None):
    """Imports Velloran with the paper table's host modules in place (its import
    needs them), leaving sys.modules as it found it."""
    from paper_table.table.table import PaperTable

    if "Velloran" in sys.modules:
        return sys.modules["Velloran"]
    with installed(modules_for(table or PaperTable())):
        import Velloran
    return Velloran
