"""The paper table: a simulated host to play Velloran end to end without a casino, and
the tools around it to study the strategy. Its parts, each a sub-package whose
imports point down this list only:

- `commands/` (and `cli`): the `velloran` command, one module per command;
- `show/`: charts, summary files, the run report and the explorer pages;
- `analysis/`: exact answers and statistics (advisor, series, choice checks);
- `table/`: the simulated table and host (wheel, table, host modules, sessions,
  recordings, money);
- `runs/`: run folders and safe files.

`modules_for(table)` gives the host's modules `Tablehand`, `Percentages`,
`Live_Graph` and `pyautogui` answering from one `PaperTable`; `play_session` plays
one whole live session against a fresh table, on a seeded wheel or on a
`RecordedWheel` dealing spins recorded at a real table.
"""

import importlib

# Each name and the module it comes from, imported at its first use: the command line
# starts without loading the table, the sessions and the recordings it does not need.
_NAMES = {
    "paper_table.table.clock": ("VirtualClock",),
    "paper_table.table.recording": ("RecordedWheel", "RecordingEnded", "SpinsFileError",
                                    "read_spins"),
    "paper_table.table.host": ("LiveGraph", "bound", "import_velloran", "installed",
                               "modules_for"),
    "paper_table.table.session": ("RECORDING_ENDED", "SessionResult", "SessionSettings",
                                  "play_session"),
    "paper_table.table.table": ("PaperTable", "Spin", "TableError", "TableSettings", "compose",
                                "doubling_plan"),
}
_FROM = {name: module for module, names in _NAMES.items() for name in names}

__all__ = list(_FROM)


def __getattr__(name):
    if name not in _FROM:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(_FROM[name]), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(__all__))
