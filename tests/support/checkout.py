"""Where the checkout is, for the tests that read its files or start a command in it,
from whichever folder of tests/ they are in."""
import os
import pathlib

# tests/support/checkout.py: two folders up.
ROOT_PATH = pathlib.Path(__file__).resolve().parents[2]
ROOT = os.fspath(ROOT_PATH)
# tests/support: the oracles, helpers and stand-ins the tests share.
SUPPORT = os.fspath(pathlib.Path(__file__).resolve().parent)
