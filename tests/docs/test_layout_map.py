"""docs/development.md's layout is the map of the tree: every folder of the checkout,
every command of `velloran` and every module of the paper table is named there, and
every folder of tests/ in the entry of tests/ itself."""

import pathlib
import re
import shutil
import subprocess

import pytest

from checkout import ROOT_PATH
from paper_table import cli



def layout():
    text = (ROOT_PATH / "docs" / "development.md").read_text(encoding="utf-8")
    start = text.index("## Layout\n")
    return text[start:text.index("\n## ", start + 1)]


def entry(text, folder):
    """The map's entry of a top-level folder: its line and the lines indented under it."""
    start = text.index(f"\n- `{folder}/`")
    end = text.find("\n- ", start + 1)
    return text[start:] if end < 0 else text[start:end]


def named(text):
    """Every `name` and `name/` in backticks, and each part of a `path/like/this`."""
    names = set()
    for quoted in re.findall(r"`([^`]+)`", text):
        parts = quoted.split("/")
        names.update(f"{part}/" for part in parts[:-1] if part)
        names.add(parts[-1].removesuffix(".py"))
    return names


def folders():
    """The folders that hold the checkout's tracked files (none of the build's)."""
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    listed = subprocess.run(["git", "ls-files"], cwd=ROOT_PATH, capture_output=True, text=True)
    if listed.returncode != 0:
        pytest.skip("not a git checkout")
    return {parent for path in listed.stdout.splitlines()
            for parent in pathlib.PurePosixPath(path).parents if str(parent) != "."}


def missing(text, folder_paths, commands, modules):
    names = named(text)
    return sorted({f"folder {path}" for path in folder_paths
                   if f"{pathlib.PurePosixPath(path).name}/" not in names}
                  | {f"command {name}" for name in commands if name not in names}
                  | {f"module {name}" for name in modules if name not in names})


def paper_table_modules():
    return {path.stem for path in (ROOT_PATH / "paper_table").rglob("*.py")
            if path.stem != "__init__"}


def test_the_layout_names_every_folder_command_and_module():
    commands = [module.__name__.rsplit(".", 1)[-1] for module in cli.COMMANDS]
    assert missing(layout(), folders(), commands, paper_table_modules()) == []


def test_the_entry_of_tests_names_every_folder_of_tests():
    # Read from the entry of tests/ alone: a folder named like one of the code's
    # (engine/, table/) is not named for tests/ by the code's entry.
    tests = {path for path in folders() if path.parts[0] == "tests"}
    assert pathlib.PurePosixPath("tests/support/host") in tests
    assert missing(entry(layout(), "tests"), tests, [], set()) == []


def test_the_check_finds_what_the_layout_leaves_out():
    text = "- `strategy/`: the module; `engine/exact/` and `play`, `cli.py`."
    assert missing(text, {"strategy", "strategy/engine", "strategy/engine/exact", "bench"},
                   ["play", "odds"], {"cli", "posterior"}) == [
        "command odds", "folder bench", "module posterior"]
