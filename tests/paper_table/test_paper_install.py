"""The velloran command as a player gets it: the package installed with its paper
extra into a fresh environment, run from another folder."""

import glob
import os
import shutil
import subprocess
import sys
import venv

import pytest

from checkout import ROOT
from child_python import run_python



def current_wheel(tmp_path):
    """The wheel scripts/test.sh built into dist/, when no paper table source is newer;
    else a wheel built here (slow: it compiles the modules)."""
    wheels = glob.glob(os.path.join(ROOT, "dist", "velloran-*.whl"))
    sources = glob.glob(os.path.join(ROOT, "paper_table", "**", "*.py"), recursive=True)
    if wheels:
        newest = max(wheels, key=os.path.getmtime)
        if os.path.getmtime(newest) >= max(map(os.path.getmtime, sources)):
            return newest
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--quiet", "--no-deps", "-w",
                    str(tmp_path / "dist"), ROOT], check=True)
    return glob.glob(str(tmp_path / "dist" / "velloran-*.whl"))[0]


def test_the_installed_command_plays_from_any_folder(tmp_path):
    wheel = current_wheel(tmp_path)
    environment = tmp_path / "env"
    venv.create(environment)
    python = environment / "bin" / "python"
    # This suite's pip installs into the new environment (quicker than a pip of its own);
    # the paper extra's libraries come from pip's configured index and cache.
    subprocess.run([sys.executable, "-m", "pip", "--python", python, "install", "--quiet",
                    "--no-compile", "--disable-pip-version-check", f"{wheel}[paper]"],
                   check=True, capture_output=True)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    played = subprocess.run([environment / "bin" / "velloran", "play", "--sessions", "2",
                             "--out", "runs"], cwd=elsewhere, capture_output=True, text=True,
                            timeout=300)
    assert played.returncode == 0, played.stderr
    folder, = os.listdir(elsewhere / "runs")
    assert {"run.json", "summary.csv", "summary.png"} <= set(os.listdir(elsewhere / "runs" /
                                                                        folder))
    module = subprocess.run([python, "-m", "paper_table", "odds", "--help"], cwd=elsewhere,
                            capture_output=True, text=True)
    assert module.returncode == 0 and "usage: velloran odds" in module.stdout
    if shutil.which("em++") and shutil.which("emcmake"):
        # The wheel's build made the page's engine: the installed explorer computes.
        explored = subprocess.run([environment / "bin" / "velloran", "explore", "--balance",
                                   "10", "--chips", "1", "--wait", "0", "--out", "page.html"],
                                  cwd=elsewhere, capture_output=True, text=True, timeout=300)
        assert explored.returncode == 0, explored.stderr
        assert "grid only" not in explored.stdout
        assert "loadVelloranEngine" in (elsewhere / "page.html").read_text(encoding="utf-8")


@pytest.mark.parametrize("command", [["play"], ["odds", "--chart"]])
def test_a_missing_library_names_the_interpreter_that_lacks_it(command):
    child = run_python(f"""
        import sys
        sys.path.insert(0, {ROOT!r})
        sys.modules["matplotlib"] = None          # as if it were not installed
        from paper_table import cli
        sys.exit(cli.main({command!r}))
        """)
    assert child.returncode == 2
    assert f"needs matplotlib, which {sys.executable} cannot import" in child.stderr
    assert child.stderr.count("\n") == 1
