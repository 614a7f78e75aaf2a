"""Runs test code in a fresh interpreter that finds the host stand-ins first."""
import os
import re
import subprocess
import sys
import textwrap

HOST_DIR = os.path.join(os.path.dirname(__file__), "host")


def run_python(code, timeout=120):
    """Runs `code` (dedented) in a new interpreter; returns the finished process. The
    caller's PYTHONPATH is kept behind the stand-ins, so that a tkinter stand-in the
    suite put there reaches the child too."""
    path = os.pathsep.join([HOST_DIR, *filter(None, [os.environ.get("PYTHONPATH")])])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env={**os.environ, "PYTHONPATH": path}, timeout=timeout)


# What a command says on standard error in a pipe while it works: "playing: 3 of 12
# sessions (25%), 2 s" or "drawing the chart... 7 s".
PROGRESS_LINE = re.compile(r".+: [\d,]+ of [\d,]+ \w+( \(\d+%\))?, \d+ s|.+\.\.\. \d+ s")


def without_progress(text):
    """`text` (a command's standard error) without its progress lines."""
    return "".join(line for line in text.splitlines(keepends=True)
                   if not PROGRESS_LINE.fullmatch(line.rstrip("\n")))
