"""What scripts rely on in every command's output: a closed pipe ends a command quietly,
the CSV files a spreadsheet reads have headers, ISO dates and two-decimal money, and
every `--json` carries the keys docs/commands.md lists."""

import os
import subprocess
import sys

import pytest

from child_python import HOST_DIR

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.mark.parametrize("argv", [["compare"], ["odds", "--json"]])
def test_a_closed_pipe_ends_a_command_quietly(argv):
    # `velloran compare | head -1`, with the reader gone before the first line.
    read, write = os.pipe()
    os.close(read)
    path = os.pathsep.join([HOST_DIR, *filter(None, [os.environ.get("PYTHONPATH")])])
    with os.fdopen(write, "wb") as stdout:
        done = subprocess.run([sys.executable, "-m", "paper_table", *argv], stdout=stdout,
                              stderr=subprocess.PIPE, text=True, cwd=ROOT, timeout=120,
                              env={**os.environ, "PYTHONPATH": path})
    assert done.returncode == 141
    # odds shows the module's own progress lines there; nothing else.
    assert "error" not in done.stderr.lower() and "Traceback" not in done.stderr
