"""The paper table: a simulated host to play Velloran end to end without a casino.

`modules_for(table)` gives the host's modules `Tablehand`, `Percentages`,
`Live_Graph` and `pyautogui` answering from one `PaperTable`; `play_session`
plays one whole live session against a fresh table, on a seeded wheel or on a
`RecordedWheel` dealing spins recorded at a real table; `charts` draws with
matplotlib. The command line is `velloran` (or `python -m paper_table`): `cli`
assembles it from `commands/` (one module per command), `options` holds what the
commands share, `runs` plays a run into a folder of its own (`RunRecord`) and
`files` writes files safely.
"""

from .clock import VirtualClock
from .recording import RecordedWheel, RecordingEnded, SpinsFileError, read_spins
from .host import LiveGraph, bound, import_velloran, installed, modules_for
from .session import RECORDING_ENDED, SessionResult, SessionSettings, play_session
from .table import PaperTable, Spin, TableError, TableSettings, compose, doubling_plan

__all__ = ["VirtualClock", "LiveGraph", "bound", "import_velloran", "installed", "modules_for",
           "SessionResult", "SessionSettings", "play_session", "PaperTable", "Spin",
           "TableError", "TableSettings", "compose", "doubling_plan", "RecordedWheel",
           "RecordingEnded", "SpinsFileError", "read_spins", "RECORDING_ENDED"]
