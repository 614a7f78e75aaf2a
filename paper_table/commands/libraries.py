"""The libraries of the paper extra a command needs, found before it runs."""

import importlib.util
import sys

from paper_table.errors import CommandError


def needs(*names):
    """Refuses to go on without the libraries `names` (of the paper extra), naming the
    interpreter that lacks them: the one a player installed into is often another. A
    library is found, not imported: a command loads it only where it uses it."""
    for name in names:
        if importlib.util.find_spec(name) is None:
            raise CommandError(
                f"the paper table needs {name}, which {sys.executable} cannot import: install "
                f"the paper extra into that interpreter ({sys.executable} -m pip install "
                "'.[paper]' in the source folder)")
