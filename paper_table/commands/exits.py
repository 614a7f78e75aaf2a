"""How a command ends: its exit statuses, the parser that refuses a mistake in one
line, and the one line a refusal is shown in.

A command raises `CommandError` (or lets `ValueError`, `OSError`, ... through) for a
refusal: `cli.main` turns it into one line on standard error and exit status
`USAGE_ERROR`.
"""

import argparse
import re


USAGE_ERROR, INTERRUPTED = 2, 130
# A command whose reader closed the pipe ends as a program stopped by SIGPIPE does.
CLOSED_PIPE = 141


class Parser(argparse.ArgumentParser):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # A value that starts with a minus and a digit ("-1,1", "-5", "-0.5") is a value,
        # not an option: its own check then names it.
        self._negative_number_matcher = re.compile(r"^-\.?\d")

    def error(self, message):
        # One line, not the usage block: `--help` shows that.
        self.exit(USAGE_ERROR, f"{self.prog}: error: {message} (see --help)\n")


def one_line(error):
    """The text of `error` on one line, with the file an OSError is about."""
    if isinstance(error, OSError) and error.filename is not None:
        text = f"{error.strerror or error}: {error.filename!r}"
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())
