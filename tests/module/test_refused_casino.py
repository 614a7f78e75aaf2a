"""The refused casino ends the host process after the error box: run in a child process."""

import os
import subprocess
import sys
import textwrap

from child_python import HOST_DIR


CHILD = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, {host!r})
    log = open({log!r}, "w", buffering=1)  # os._exit skips flushing: write line by line
    import Tablehand, Velloran

    def note(*words):
        log.write(" ".join(map(str, words)) + "\\n")

    Tablehand._answer = lambda name, *args, **kwargs: note("table", name)

    class Root:
        def withdraw(self): note("withdraw")
        def attributes(self, *args): note("attributes", *args)
        def destroy(self): note("destroy")

    class Tk:
        @staticmethod
        def Tk():
            note("Tk")
            return Root()

    class Box:
        @staticmethod
        def showerror(title, message, parent=None):
            note("showerror", repr(title), repr(message), type(parent).__name__)

    class Clock:
        @staticmethod
        def time(): note("time")
        @staticmethod
        def sleep(seconds): note("sleep", seconds)

    Velloran.tk, Velloran.messagebox, Velloran.time = Tk, Box, Clock
    Velloran.Velloran_Strategy("Stake_us", "T", "USD", 1, 100, 20, 50, 0, "a@b.c", "v", True)
    note("returned")
""")


def test_stake_us_shows_the_box_and_exits(tmp_path):
    log = tmp_path / "log.txt"
    settings = tmp_path / "Orbanix_Roulette" / "form_data.txt"
    settings.parent.mkdir()
    settings.write_text('{"wait": 1}')
    env = dict(os.environ, APPDATA=str(tmp_path))
    child = subprocess.run([sys.executable, "-c", CHILD.format(host=HOST_DIR, log=str(log))],
                           env=env, capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert log.read_text().splitlines() == [
        "Tk", "withdraw", "attributes -topmost True",
        "showerror 'Velloran' \"This strategy doesn't work on Live88 tables yet. \" Root",
        "sleep 1.0", "destroy",
    ]
    assert settings.read_text() == '{"wait": 1}'
