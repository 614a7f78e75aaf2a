"""velloran play | replay | odds | compare | advise | bankroll | explore | install | table
(also `python -m paper_table`):
Velloran on the paper table from the command line. A mistake of the user (an option,
a file, a setting) ends the command with one line on standard error and a non-zero
exit status, never a traceback.

The parser is assembled from `COMMANDS`, one module per command (see
`paper_table.commands`): adding a command is one new module and one entry here.
"""

import contextlib
import os
import sys

from paper_table.table import host
from paper_table.commands import (advise, bankroll, compare, explore, install, odds, play,
                                  replay, table)
from paper_table.commands.exits import CLOSED_PIPE, INTERRUPTED, Parser, USAGE_ERROR, one_line
from paper_table.errors import CommandError
from paper_table.table.table import TableError

COMMANDS = [play, replay, odds, compare, advise, bankroll, explore, install, table]


def _name(module):
    return module.__name__.rsplit(".", 1)[-1]


def parser():
    main = Parser(prog="velloran", description="Play Velloran on a simulated single-zero table.")
    subcommands = main.add_subparsers(dest="command", required=True)
    for command in COMMANDS:
        command.add_parser(subcommands)
    return main


def main(argv=None, out=None, err=None):
    out, err = out or sys.stdout, err or sys.stderr
    with contextlib.redirect_stderr(err):
        args = parser().parse_args(argv)
    command = next(module for module in COMMANDS if _name(module) == args.command)
    try:
        velloran = host.import_velloran()
        status = command.run(args, velloran, out, err)
        out.flush()
        return status
    except BrokenPipeError:
        # The reader of the answer has gone (`velloran ... | head -1`): the command ends
        # quietly, with the status of a program stopped by a closed pipe.
        _drop_output(out)
        return CLOSED_PIPE
    except KeyboardInterrupt as interrupt:
        print(f"\ninterrupted{': ' if str(interrupt) else ''}{interrupt}", file=err)
        return INTERRUPTED
    except (CommandError, ValueError, TypeError, OSError, TableError) as error:
        print(f"velloran: error: {one_line(error)}", file=err)
        return USAGE_ERROR
    except MemoryError:
        print("velloran: error: out of memory: settings or a file too large for this "
              "machine", file=err)
        return USAGE_ERROR


def _drop_output(out):
    """Points `out`'s file at the null device, so that the interpreter's last flush of
    what is still buffered for a closed pipe neither fails nor complains."""
    with contextlib.suppress(AttributeError, OSError, ValueError):
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, out.fileno())
        os.close(null)
