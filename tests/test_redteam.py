"""Hostile hosts: crashes and stalls that must end as clear Python exceptions.

Each case that could crash the interpreter runs in a fresh one, so that a crash
fails its test instead of taking the test runner down."""

import os
import subprocess
import sys
import textwrap

import pytest

HOST_DIR = os.path.join(os.path.dirname(__file__), "host")


def run_python(code, timeout=120):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env={**os.environ, "PYTHONPATH": HOST_DIR}, timeout=timeout)


def lines_of(run):
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


@pytest.mark.parametrize("chips", [
    "type('Three', (list,), {'__len__': lambda self: 3})()",
    "type('Hollow', (list,), {'__iter__': lambda self: iter(())})([1, 2])",
    "type('Hollow', (tuple,), {'__iter__': lambda self: iter(())})((1, 2))",
])
def test_a_chip_list_whose_iteration_yields_nothing_fails_as_an_empty_one(chips):
    run = run_python(f"""
        import Tablehand, Velloran
        for chips in ([], {chips}):
            Tablehand.answers["get_base_units"] = lambda *args: chips
            try:
                Velloran.Velloran_Optimal_Base_Unit("c", "t", "EUR", 100, 4, 50)
            except ValueError as error:
                print(error)
    """)
    empty, hollow = [line for line in lines_of(run) if not line.startswith("Please wait")]
    assert hollow == empty and "no chip values" in empty
