"""Runs the `velloran` command line in the test's own process."""

import io

from paper_table import cli


def run(argv):
    """cli.main in this process: (exit status, standard output, standard error)."""
    out, err = io.StringIO(), io.StringIO()
    try:
        status = cli.main(argv, out, err)
    except SystemExit as stop:          # argparse's own refusal
        status = stop.code
    return status, out.getvalue(), err.getvalue()


def run_folder(out):
    """The run's own folder, as the run printed it."""
    return next(line for line in out.splitlines()
                if line.startswith("run folder: "))[len("run folder: "):]
