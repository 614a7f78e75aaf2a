"""Benchmark of every goal from one solve: `velloran advise --balance 1000` and `velloran
explore --balance 1000` as they run now (one chain per max loss, chip, mode and wait,
read at every goal, the largest stake from the chain) against the same commands with one
solve per cell and a search per largest stake (the module without
Velloran_Exact_Odds_Goals, as before), side by side in one run. Checks that both write
the same figures (to 1e-12) and reports the best CPU time of two runs of each and the
speed-up.

Run with the host's interpreter after installing the wheel, from the repository root:
    .venv/py3.12/bin/python bench/grid_bench.py [BALANCE]
"""

import contextlib
import io
import json
import math
import os
import re
import sys
import tempfile
import time
import types

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path[:0] = [ROOT, os.path.join(ROOT, "tests", "support", "host")]

import Velloran  # noqa: E402
from paper_table import cli  # noqa: E402
from paper_table.table import host  # noqa: E402

PER_GOAL = types.SimpleNamespace(**{name: getattr(Velloran, name) for name in dir(Velloran)
                                    if name != "Velloran_Exact_Odds_Goals"})


@contextlib.contextmanager
def module(stand_in):
    """The commands import this module in place of Velloran."""
    real = host.import_velloran
    host.import_velloran = lambda: stand_in
    try:
        yield
    finally:
        host.import_velloran = real


REPEATS = 2


def timed(argv, stand_in, repeats=REPEATS):
    """The best CPU time of a few runs of the command (time spent waiting for a shared
    core is not its cost), and what it printed."""
    best = math.inf
    for _ in range(repeats):
        out, err = io.StringIO(), io.StringIO()
        with module(stand_in):
            start = time.process_time()
            status = cli.main(argv, out, err)
            best = min(best, time.process_time() - start)
        assert status == 0, err.getvalue()
    return best, out.getvalue()


def same(a, b, where="figures"):
    """Equal, numbers to 1e-12 relative."""
    if isinstance(a, float) and isinstance(b, (int, float)):
        assert (math.isnan(a) and math.isnan(b)) or a == b or abs(a - b) <= 1e-12 * max(
            1.0, abs(a)), (where, a, b)
    elif isinstance(a, dict):
        assert a.keys() == b.keys(), where
        for key in a:
            same(a[key], b[key], f"{where}.{key}")
    elif isinstance(a, list):
        assert len(a) == len(b), where
        for k, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{k}]")
    else:
        assert a == b, (where, a, b)


def page_data(path):
    with open(path, encoding="utf-8") as file:
        found = re.search(r'<script type="application/json" id="explorer-data">(.*?)</script>',
                          file.read(), re.S)
    return json.loads(found.group(1))


def main():
    balance = sys.argv[1] if len(sys.argv) > 1 else "1000"
    print(f"Python {sys.version.split()[0]}, balance {balance}")
    advise = ["advise", "--balance", balance]
    before, old_text = timed(advise, PER_GOAL)
    after, new_text = timed(advise, Velloran)
    # Only the time the command reports may differ.
    timing = re.compile(r" in [0-9.]+ s ")
    assert timing.sub("", old_text) == timing.sub("", new_text), "advise printed other figures"
    print(f"advise --balance {balance}: one solve per cell {before:.2f} s, every goal from one "
          f"solve {after:.2f} s: {before / after:.1f}x (the same output)")
    with tempfile.TemporaryDirectory() as folder:
        pages = [os.path.join(folder, name) for name in ("per_goal.html", "goals.html")]
        before, _ = timed(["explore", "--balance", balance, "--out", pages[0]], PER_GOAL)
        after, _ = timed(["explore", "--balance", balance, "--out", pages[1]], Velloran)
        same(page_data(pages[0]), page_data(pages[1]))
    print(f"explore --balance {balance}: one solve per cell {before:.2f} s, every goal from one "
          f"solve {after:.2f} s: {before / after:.1f}x (the same figures to 1e-12)")


if __name__ == "__main__":
    main()
