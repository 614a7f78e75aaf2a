"""Progress of long work on standard error: a bar on a terminal, a line every few
seconds in a pipe or a log, nothing for a program reading the answer."""

import contextlib
import math
import threading
import time


FIRST_NOTE_SECONDS = 2      # work quicker than this says nothing
NOTE_EVERY_SECONDS = 5      # then a line this often (in a pipe or a log)


class _ProgressLines:
    """Progress in a pipe or a log: after `FIRST_NOTE_SECONDS`, one line on `err` every
    `NOTE_EVERY_SECONDS` saying how far the work is; a quick job says nothing."""

    def __init__(self, total, err, desc, unit):
        self.total, self.err, self.desc, self.unit = total, err, desc, unit
        self.n = 0
        self.started = time.monotonic()
        self.due = self.started + FIRST_NOTE_SECONDS

    def update(self, n=1):
        self.n += n
        now = time.monotonic()
        if now >= self.due:
            share = f" ({100 * self.n / self.total:.0f}%)" if self.total else ""
            print(f"{self.desc}: {self.n:,} of {self.total:,} {self.unit}s{share}, "
                  f"{now - self.started:.0f} s", file=self.err, flush=True)
            self.due = now + NOTE_EVERY_SECONDS

    @staticmethod
    def write(text, file=None):
        print(text, file=file)

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def _shown_to_a_person(err):
    """"terminal", "stream" (a pipe or a log file someone reads) or None: a stream in
    memory (a program that runs the command and reads its answer) gets no progress."""
    if hasattr(err, "isatty") and err.isatty():
        return "terminal"
    try:
        err.fileno()
    except (AttributeError, OSError, ValueError):
        return None
    return "stream"


def progress(total, err, desc, unit, leave=True):
    """A progress display of `total` steps on `err`: a bar on a terminal, a line every
    few seconds in a pipe or a log. Both have update(n) and write(text, file)."""
    shown = _shown_to_a_person(err)
    if shown == "terminal":
        from tqdm import tqdm

        return tqdm(total=total, desc=desc, unit=unit, file=err, dynamic_ncols=True,
                    leave=leave)
    lines = _ProgressLines(total, err, desc, unit)
    if shown is None:
        lines.due = math.inf
    return lines


@contextlib.contextmanager
def still_working(err, what, first=FIRST_NOTE_SECONDS, every=NOTE_EVERY_SECONDS):
    """Says on `err` that `what` is still under way once it has taken `first` seconds,
    then every `every` seconds: on a terminal one line rewritten in place, in a pipe
    or a log one line each time. The work runs in the caller's thread (the module's
    solvers release the interpreter lock while they compute); a quick one says
    nothing."""
    shown_to = _shown_to_a_person(err)
    if shown_to is None:
        yield
        return
    done = threading.Event()
    started = time.monotonic()
    terminal = shown_to == "terminal"
    shown = []

    def note():
        wait = first
        while not done.wait(wait):
            line = f"{what}... {time.monotonic() - started:.0f} s"
            print(f"\r{line}" if terminal else line, end="" if terminal else "\n",
                  file=err, flush=True)
            shown.append(line)
            wait = every

    thread = threading.Thread(target=note, daemon=True)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()
        if shown and terminal:
            print(file=err, flush=True)
