"""What scripts rely on in every command's output: a closed pipe ends a command quietly,
the CSV files a spreadsheet reads have headers, ISO dates and two-decimal money, and
every `--json` carries the keys docs/commands.md lists."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

from checkout import ROOT
from child_python import HOST_DIR
from command_line import run
from paper_table.table.checks import CURRENCY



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


# -- JSON: the keys docs/commands.md lists --------------------------------------------
def documented_keys():
    """{command: (keys, settings keys, (list name, row keys) or None)} from the table of
    docs/commands.md's section on JSON documents."""
    text = (pathlib.Path(ROOT) / "docs" / "commands.md").read_text(encoding="utf-8")
    table = text[text.index("| command | keys | `settings` | each row of the list |"):]
    found = {}
    for line in table.splitlines()[2:]:
        if not line.startswith("|"):
            break
        commands, keys, settings, rows = (cell.strip() for cell in line.strip("|").split("|"))
        listed, *row_keys = re.findall(r"`(\w+)`", rows) or [None]
        for command in re.findall(r"`(\w+)`", commands):
            found[command] = (re.findall(r"`(\w+)`", keys), re.findall(r"`(\w+)`", settings),
                              (listed, row_keys) if listed else None)
    return found


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    """Every command's JSON document, from small settings."""
    folder = tmp_path_factory.mktemp("json")
    (folder / "index.html").write_text('<select>\n<option value="Grand Meridian">Grand '
                                       'Meridian</option> \n</select>\n')
    spins = folder / "spins.txt"
    spins.write_text(",".join(str(n * 7 % 37) for n in range(60)))
    argvs = {
        "play": ["play", "--sessions", "1", "--no-charts", "--out", str(folder)],
        "replay": ["replay", "--spins", str(spins), "--no-charts", "--out", str(folder)],
        "odds": ["odds", "--chips", "1,500"],
        "compare": ["compare", "--systems", "velloran,flat", "--bets", "24"],
        "advise": ["advise", "--balance", "20", "--chips", "1"],
        "bankroll": ["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50",
                     "--base-unit", "1", "--sessions", "2"],
        "explore": ["explore", "--balance", "20", "--chips", "1", "--wait", "0", "--out",
                    str(folder / "explorer.html")],
        "table": ["table", "--spins", str(spins), "--wheels", "10",
                  "--sessions-per-wheel", "10"],
        "install": ["install", "--host", str(folder)],
    }
    found = {}
    for command, argv in argvs.items():
        status, out, err = run([*argv, "--json"])
        assert status == 0, err
        found[command] = json.loads(out)
    return found


def test_every_json_document_has_the_keys_the_docs_list(documents):
    listed = documented_keys()
    assert sorted(listed) == sorted(cli_commands())
    for command, document in documents.items():
        keys, settings, rows = listed[command]
        assert (command, list(document)) == (command, keys)
        assert (command, list(document["settings"])) == (command, settings)
        assert isinstance(document["answer"], str) and document["answer"]
        assert document["settings"]["currency"] == CURRENCY
        if rows:
            name, row_keys = rows
            # The fullest row: a row not solved carries fewer keys, named in the docs.
            assert (command, list(max(document[name], key=len))) == (command, row_keys)


def test_chances_are_probabilities_in_every_document(documents):
    def chances(value, key=None):
        if isinstance(value, dict):
            for name, item in value.items():
                yield from chances(item, name)
        elif isinstance(value, list):
            for item in value:
                yield from chances(item, key)
        elif key in PROBABILITIES and isinstance(value, (int, float)):
            yield key, value

    found = [(command, key, value) for command, document in documents.items()
             for key, value in chances(document)]
    assert {key for _, key, _ in found} >= {"chance", "p_loss_limit", "p_ruin", "level"}
    assert [item for item in found if not 0 <= item[2] <= 1] == []


PROBABILITIES = ("chance", "p_loss_limit", "p_table_limit", "p_ruin", "p_target", "level",
                 "hit_rate", "above_zero", "band", "estimate")


def cli_commands():
    from paper_table import cli

    return [module.__name__.rsplit(".", 1)[-1] for module in cli.COMMANDS]


def test_the_options_table_names_the_commands_that_take_each_option():
    from paper_table import cli

    subcommands = next(action for action in cli.parser()._actions
                       if action.__class__.__name__ == "_SubParsersAction").choices
    text = (pathlib.Path(ROOT) / "docs" / "commands.md").read_text(encoding="utf-8")
    table = text[text.index("| option | commands | meaning (default) |"):]
    for line in table.splitlines()[2:]:
        if not line.startswith("|"):
            break
        option, commands = re.match(r"\| `(--[\w-]+)[^`]*` \| ([^|]+) \|", line).groups()
        takes = [name for name, parser in subcommands.items()
                 if option in parser._option_string_actions]
        named = sorted(subcommands) if commands == "every command" else commands.split(", ")
        assert (option, sorted(named)) == (option, sorted(takes))
