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

from paper_table.table.clock import VirtualClock
from paper_table.table.recording import RecordedWheel, RecordingEnded, SpinsFileError, read_spins
from paper_table.table.host import LiveGraph, bound, import_velloran, installed, modules_for
from paper_table.table.session import RECORDING_ENDED, SessionResult, SessionSettings, play_session
from paper_table.table.table import PaperTable, Spin, TableError, TableSettings, compose, doubling_plan

__all__ = ["VirtualClock", "LiveGraph", "bound", "import_velloran", "installed", "modules_for",
           "SessionResult", "SessionSettings", "play_session", "PaperTable", "Spin",
           "TableError", "TableSettings", "compose", "doubling_plan", "RecordedWheel",
           "RecordingEnded", "SpinsFileError", "read_spins", "RECORDING_ENDED"]
