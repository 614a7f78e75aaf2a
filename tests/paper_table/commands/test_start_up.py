"""The command line starts without the heavy libraries: `--help` and a refused setting
load neither numpy, scipy, matplotlib, plotly nor tqdm; a command imports them only
once it runs. What is counted is the modules imported, never a time."""

import json

import pytest

from child_python import run_python

HEAVY = ("numpy", "scipy", "matplotlib", "plotly", "tqdm", "PIL")


@pytest.mark.parametrize("argv", [
    ["--help"],
    ["play", "--help"],
    ["table", "--help"],
    ["odds", "--balance", "100", "--goal", "20", "--max-loss", "500"],       # refused
    ["play", "--balance", "100", "--goal", "20", "--max-loss", "500"],       # refused
    ["table", "--bias", "17:2", "--balance", "100", "--goal", "20", "--max-loss", "500"],
])
def test_the_command_line_starts_without_heavy_libraries(argv):
    child = run_python(f"""
        import contextlib, io, json, sys
        from paper_table import cli
        with contextlib.redirect_stdout(io.StringIO()):
            try:
                status = cli.main({argv!r}, err=io.StringIO())
            except SystemExit as stop:
                status = stop.code
        print(json.dumps([status, sorted(sys.modules)]))
        """)
    assert child.returncode == 0, child.stderr
    status, modules = json.loads(child.stdout.splitlines()[-1])
    assert status in (0, 2)
    assert not [name for name in modules if name.split(".")[0] in HEAVY]


def test_the_check_sees_a_heavy_import():
    child = run_python("""
        import json, sys
        from paper_table.analysis import posterior
        print(json.dumps(sorted(sys.modules)))
        """)
    assert "numpy" in json.loads(child.stdout.splitlines()[-1])
