import importlib
import os
import sys

import pytest
from hypothesis import settings

# Generated cases are judged on what they find, not how fast each runs: a loaded machine
# (CI runs three passes beside builds) must not fail an example for its time alone.
settings.register_profile("velloran", deadline=None)
settings.load_profile("velloran")

# What the tests share (oracles, scripted tables, helpers that start interpreters) is in
# tests/support, imported by name from every folder of tests.
SUPPORT_DIR = os.path.join(os.path.dirname(__file__), "support")
sys.path.insert(0, SUPPORT_DIR)

# The host's modules are stand-ins under tests/support/host; they must be importable
# before Velloran is, since importing it imports them.
HOST_DIR = os.path.join(SUPPORT_DIR, "host")
sys.path.insert(0, HOST_DIR)

# Velloran imports tkinter too. An interpreter without it (the one that tests the
# Windows wheel) gets a stand-in, here and in the interpreters the tests start.
TKINTER_STANDIN_DIR = os.path.join(SUPPORT_DIR, "tkinter_standin")
try:
    importlib.import_module("tkinter.messagebox")
except ImportError:
    sys.path.insert(0, TKINTER_STANDIN_DIR)
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [TKINTER_STANDIN_DIR, *filter(None, [os.environ.get("PYTHONPATH")])])


def pytest_configure(config):
    # scripts/test.sh runs the suite on two cores with pytest-xdist (--dist loadgroup):
    # the tests of one group share a worker, so that an expensive module fixture is made
    # once. Registered here too for a run without xdist (cibuildwheel's, for instance).
    config.addinivalue_line("markers", "xdist_group(name): run these tests on one worker")


@pytest.fixture
def chips():
    """Sets what Tablehand.get_base_units answers; the stand-in is reset around the test."""
    import Tablehand  # imported here: the stand-ins' folder is on the path only from above

    Tablehand.reset()
    yield lambda answer: Tablehand.answers.__setitem__("get_base_units", answer)
    Tablehand.reset()
