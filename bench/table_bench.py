"""Benchmark of `velloran table` on a fair recording beside degenerate ones, and of
the refusal of a huge --wait.

The goal is that every recording is answered within a few times the fair one: the
spins-needed figure measures the choice's hit rate on a fixed count of spins, so a
wheel on which the choice almost never loses (2000 zeros, a bias of 7:1e308) costs
no more than a fair one. A --wait far past the table's spin limit is refused at once
in every command. Times are wall-clock seconds of one run each.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/table_bench.py
"""

import io
import os
import random
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from paper_table import cli  # noqa: E402

COMMANDS = ("compare", "odds", "play", "advise", "explore", "table")


def timed(argv):
    out, err = io.StringIO(), io.StringIO()
    start = time.perf_counter()
    status = cli.main(argv, out=out, err=err)
    return time.perf_counter() - start, status, err.getvalue().strip()


def main():
    with tempfile.TemporaryDirectory() as folder:
        fair = os.path.join(folder, "fair.txt")
        zeros = os.path.join(folder, "zeros.txt")
        rng = random.Random(5)
        with open(fair, "w") as file:
            file.write(",".join(str(rng.randrange(37)) for _ in range(1000)))
        with open(zeros, "w") as file:
            file.write(",".join(["0"] * 2000))
        for name, argv in (("table, a fair recording of 1000 spins", ["--spins", fair]),
                           ("table, a recording of 2000 zeros", ["--spins", zeros]),
                           ("table --bias 7:1e308", ["--bias", "7:1e308"])):
            seconds, status, err = timed(["table", *argv, "--json"])
            print(f"{name:<60} {seconds:8.2f} s  (status {status})")
        for wait in ("10000000", "99999999999999999999999"):
            worst = 0.0
            for command in COMMANDS:
                line = [command, "--wait", wait, "--balance", "100"]
                if command in ("play", "explore"):
                    line += ["--out", os.path.join(folder, f"out-{command}")]
                if command == "table":
                    line += ["--spins", fair]
                seconds, status, err = timed(line)
                assert status == 2 and "or less" in err, (command, status, err)
                worst = max(worst, seconds)
            print(f"{'refusal of --wait ' + wait + ', slowest command':<60} {worst:8.2f} s")


if __name__ == "__main__":
    main()
