"""The checks of a command's output files, made before any work is done: only a
missing file, or one the paper table wrote, may be written. (The checks of settings
live in `paper_table.table.checks`.)"""

import os

from paper_table.errors import CommandError
from paper_table.runs.files import chart_format, is_chart


# The checks of settings themselves live in paper_table.table.checks, shared with the
# paper table's sessions; these refuse output files before any work is done.
def check_output_target(path, option, ours, kind, described):
    """Refuses an output file that would fail late or replace a file the paper table
    did not write: only a missing file, or one that `ours(path)` accepts, may be
    written. `kind` names the output ("chart"), `described` what `ours` accepts."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise CommandError(f"cannot write the {kind} {path!r}: no such folder")
    if os.path.lexists(path) and not ours(path):
        raise CommandError(f"{option} {path!r} exists and is not {described}; it is left "
                           "alone: choose another file name")
    if not os.access(folder, os.W_OK):
        raise CommandError(f"cannot write the {kind} {path!r}: the folder is not writable")


def check_chart_target(path, option="--chart"):
    """Refuses a chart path that would fail late, replace anything but a chart of its
    format, or name a format the charts are not written in: the suffix names the
    format (.png, .svg or .pdf)."""
    form = chart_format(path)
    # A file of the player's is named first, whatever its name ends in.
    check_output_target(path, option, lambda p: is_chart(p, form or "png"), "chart",
                        f"a {(form or 'png').upper()} chart")
    if form is None:
        raise CommandError(f"{option} {path!r}: a chart is written as PNG, SVG or PDF, named "
                           "by its suffix: end the name in .png, .svg or .pdf")
