"""The paper table's files: a player's own files are never replaced or removed, runs
never mix, and summaries are whole or absent, whatever stops them."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

from checkout import ROOT
from child_python import HOST_DIR, run_python, without_progress
from command_line import run
from paper_table import SessionSettings, TableSettings, cli, play_session
from paper_table.runs import files
from paper_table.show import charts, summary
from paper_table.table.session import SessionFolderTaken

import Velloran

SETTINGS = SessionSettings(goal=8, max_loss=16, live_stats=False)


def run_folder(out):
    return re.search(r"^run folder: (.*)$", out, re.M).group(1)


def contents(folder):
    """Every file under `folder` (a symlink as its target) -> its bytes."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            key = os.path.relpath(path, folder)
            found[key] = os.readlink(path) if os.path.islink(path) else \
                pathlib.Path(path).read_bytes()
    return found


# -- a player's files ---------------------------------------------------------------
def plant(tmp_path, planted):
    """Writes a file of the player's at `planted` ("path" or "link -> target"); its path."""
    path, _, target = planted.partition(" -> ")
    path = tmp_path / path
    path.parent.mkdir(exist_ok=True)
    if not target:
        path.write_text("mine")
        return path
    (tmp_path / target).write_text("mine")
    path.unlink()
    path.symlink_to(tmp_path / target)
    return tmp_path / target


@pytest.mark.parametrize("planted", [
    "s1/notes.txt",                       # beside the session's files
    "s1/history.csv",                     # a record the player changed
    "s1-incomplete/notes.txt",            # in a folder named like a stopped session
    "outbox/s1-incomplete.eml",           # an e-mail of the player's
    "s1/velloran.log -> elsewhere.txt",   # a session file turned into a symlink
])
def test_a_session_never_replaces_what_it_cannot_prove_it_wrote(tmp_path, planted):
    play_session(Velloran, SETTINGS, TableSettings(), 3, str(tmp_path), "s1")
    mine = plant(tmp_path, planted)
    before = contents(tmp_path)
    with pytest.raises(SessionFolderTaken, match="left alone"):
        play_session(Velloran, SETTINGS, TableSettings(), 4, str(tmp_path), "s1")
    assert mine.exists() and contents(tmp_path) == before


def test_a_session_replaces_what_it_wrote_itself(tmp_path):
    first = play_session(Velloran, SETTINGS, TableSettings(), 3, str(tmp_path), "s1")
    again = play_session(Velloran, SETTINGS, TableSettings(), 4, str(tmp_path), "s1")
    assert again.table.spins != first.table.spins
    assert files.proven_files(tmp_path / "s1") is not None


def plant_part_symlink(folder, name, victim):
    os.symlink(victim, os.path.join(folder, f"{name}.part"))


def plant_final_symlink(folder, name, victim):
    os.symlink(victim, os.path.join(folder, name))


@pytest.mark.parametrize("plant", [plant_part_symlink, plant_final_symlink])
def test_a_chart_or_summary_never_writes_through_a_planted_symlink(tmp_path, plant):
    victim = tmp_path / "victim.txt"
    victim.write_text("precious")
    folder = tmp_path / "run"
    folder.mkdir()
    figure = charts.session_figure([0, 1], [100, 92])
    plant(str(folder), "chart.png", str(victim))
    path = charts.save(figure, str(folder / "chart.png"))
    with files.Staging(str(folder)) as staging:
        plant(str(folder), "summary.csv", str(victim))
        with staging.open("summary.csv") as file:
            file.write("session\n")
    assert victim.read_text() == "precious"
    assert files.is_png(path) and not os.path.islink(folder / "summary.csv")
    assert not [name for name in os.listdir(folder) if name.startswith(".")]


# -- runs that never mix --------------------------------------------------------------
def test_two_runs_at_once_on_one_out_folder_keep_to_their_own_folders(tmp_path):
    command = [sys.executable, "-m", "paper_table", "play", "--sessions", "3",
               "--no-live-stats", "--out", str(tmp_path)]
    environment = {**os.environ, "PYTHONPATH": os.pathsep.join(
        [ROOT, HOST_DIR, os.environ.get("PYTHONPATH", "")])}
    runs = [subprocess.Popen(command + ["--seed", str(seed)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=environment)
            for seed in (1, 20)]
    outputs = [process.communicate(timeout=300) for process in runs]
    assert [process.returncode for process in runs] == [0, 0], outputs
    folders = [run_folder(out) for out, _ in outputs]
    assert len(set(folders)) == 2
    for folder, seed in zip(folders, (1, 20)):
        rows = pathlib.Path(folder, "summary.csv").read_text().splitlines()[1:]
        assert [row.split(",")[1] for row in rows] == [str(seed + i) for i in range(3)]
        with open(os.path.join(folder, "run.json"), encoding="utf-8") as file:
            record = json.load(file)
        assert (record["status"], record["options"]["seed"]) == ("finished", seed)


@pytest.mark.skipif(not hasattr(os, "fchmod"), reason="POSIX file modes only")
def test_staged_files_get_the_modes_of_any_new_file_not_private_ones(tmp_path):
    mask = os.umask(0o022)
    try:
        staging = files.Staging(str(tmp_path))
        with staging.open("summary.csv") as file:
            file.write("x")
        (path,) = staging.commit()
    finally:
        os.umask(mask)
    assert os.stat(path).st_mode & 0o777 == 0o644


def test_runs_started_in_the_same_second_get_folders_of_their_own(tmp_path):
    names = [os.path.basename(files.new_folder(str(tmp_path), "play-20261215-120000-seed-7"))
             for _ in range(3)]
    assert names == ["play-20261215-120000-seed-7", "play-20261215-120000-seed-7-2",
                     "play-20261215-120000-seed-7-3"]


def test_a_held_folder_refuses_a_second_run(tmp_path):
    with files.FolderLock(str(tmp_path)):
        with pytest.raises(files.FolderInUse, match="in use by another run"):
            with files.FolderLock(str(tmp_path)):
                pass
    with files.FolderLock(str(tmp_path)):       # let go: free again
        pass
    assert os.listdir(tmp_path) == []


# -- summaries whole or absent --------------------------------------------------------
def test_ctrl_c_while_the_summary_is_written_leaves_no_part_of_it(tmp_path, monkeypatch):
    def pressed(record, staging):
        raise KeyboardInterrupt

    monkeypatch.setattr(summary, "write_chart", pressed)
    monkeypatch.setattr("paper_table.commands.session_runs.SUMMARY_WRITERS",
                        [summary.write_csv, pressed])
    status, out, err = run(["play", "--sessions", "2", "--out", str(tmp_path)])
    assert status == cli.INTERRUPTED and "stopped while the summary was written" in err
    folder = run_folder(out)
    assert not {"summary.csv", "summary.png"} & set(os.listdir(folder))
    assert not [name for name in os.listdir(folder) if name.endswith(".part")]


def test_a_full_disk_while_the_summary_is_written_leaves_no_part_of_it(tmp_path):
    # Session files stay small without charts; the summary chart (about 50 kB) does not.
    child = run_python(f"""
        import resource, sys
        sys.path.insert(0, {ROOT!r})
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        from paper_table import cli
        sys.exit(cli.main(["play", "--sessions", "2", "--no-charts", "--out", {str(tmp_path)!r}]))
        """)
    assert child.returncode == 2, child.stderr
    assert re.fullmatch(r"velloran: error: cannot write the summary .*: File too large; no "
                        r"summary file was written\n", without_progress(child.stderr))
    folder = run_folder(child.stdout)
    assert not {"summary.csv", "summary.png"} & set(os.listdir(folder))
    assert not [name for name in os.listdir(folder) if name.endswith(".part")]
    # run.json, small, still records how the run ended.
    with open(os.path.join(folder, "run.json"), encoding="utf-8") as file:
        record = json.load(file)
    assert record["status"] == "failed" and record["ended"] and record["sessions_ended"] == 2
    assert "File too large" in record["failed"]
