"""Runs test code in a fresh interpreter that finds the host stand-ins first."""
import os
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
