"""Benchmark of the exact series (Velloran_Exact_Series).

Times a 10-session series from a bankroll of 1000 and a series until a target of
twice the bankroll, with the bankrolls the solve held and the states of the
session chains it solved, all measured in one run, for the simulator's rules
and the Conservative live rules at two chip values.

Then, side by side with the session's own solve (each case in a fresh
interpreter, so that its peak resident memory is its own): a one-session series
against Velloran_Exact_Odds of the same session, the memory the one budget
counted for each (Velloran._exact_memory), a series refused past its bound,
Ctrl-C in each phase of a series, and several threads at once. `--heavy` adds
two threads of a 620 MB solve under the 1 GiB budget (the second waits).

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/series_bench.py [--heavy]
"""

import json
import os
import subprocess
import sys
import textwrap
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support", "host"))

import Velloran  # noqa: E402

REPEATS = 5
BANKROLL, GOAL, MAX_LOSS = 1000, 100, 500


def best_cpu_time(run, repeats=REPEATS):
    """Best CPU time of a few runs, with the last run's answer."""
    best, answer = float("inf"), None
    for _ in range(repeats):
        start = time.process_time()
        answer = run()
        best = min(best, time.process_time() - start)
    return best, answer


def main():
    print("| series | rules | base unit | time | bankrolls | session states | ruin | target |")
    print("|---|---|---|---|---|---|---|---|")
    for mode in (None, "Conservative"):
        for base_unit in (1, 0.1):
            for name, keywords in (("10 sessions", {"sessions": 10}),
                                   (f"until {2 * BANKROLL}", {"target": 2 * BANKROLL})):
                seconds, series = best_cpu_time(lambda: Velloran.Velloran_Exact_Series(
                    base_unit, BANKROLL, GOAL, MAX_LOSS, mode=mode, **keywords),
                    repeats=REPEATS if base_unit >= 1 else 2)
                target = "-" if series["target"] is None else f"{series['target']:.4f}"
                print(f"| {name} | {mode or 'simulator'} | {base_unit} | "
                      f"{seconds * 1e3:.1f} ms | {series['states']} | "
                      f"{series['session_states']} | {series['ruin']:.4f} | {target} |")


HERE = os.path.dirname(os.path.abspath(__file__))
CHILD_PATH = [os.path.join(HERE, "..", "tests", "support"),
              os.path.join(HERE, "..", "tests", "support", "host")]


def in_child(code):
    """Runs `code` in a fresh interpreter; returns the dict it prints as its last line,
    with its peak resident memory in MB."""
    prelude = textwrap.dedent(f"""
        import json, resource, sys, threading, time
        sys.path[:0] = {CHILD_PATH!r}
        import Velloran
        def timed(call):
            start = time.perf_counter()
            try:
                answer = call()
            except ValueError as error:
                answer = "refused: " + str(error)[:60]
            return time.perf_counter() - start, answer
        out = {{}}
    """)
    ending = "\nout['rss_mb'] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024\n" \
             "print(json.dumps(out))\n"
    run = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code) + ending],
                         capture_output=True, text=True, timeout=900, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def series_beside_session():
    print()
    print("| series | series time | counted | resident | session time | counted | resident |")
    print("|---|---|---|---|---|---|---|")
    for base_unit, goal, mode, sessions in ((0.02, 100, None, 1), (0.01, 100, None, 1),
                                            (0.01, 130, None, 1), (0.01, 100, "Normal", 1),
                                            (0.02, 100, None, 2)):
        cells = []
        for call in (f"Velloran.Velloran_Exact_Series({base_unit}, {BANKROLL}, {goal}, "
                     f"{MAX_LOSS}, {sessions}, mode={mode!r})",
                     f"Velloran.Velloran_Exact_Odds({base_unit}, {BANKROLL}, {goal}, "
                     f"{MAX_LOSS}, {mode!r})"):
            got = in_child(f"""
                out['seconds'] = timed(lambda: {call})[0]
                out['peak'] = Velloran._exact_memory()['peak']
            """)
            cells += [f"{got['seconds']:.2f} s", f"{got['peak'] / 2**20:.1f} MiB",
                      f"{got['rss_mb']} MB"]
        name = f"{sessions} x ({base_unit}, {goal}, {mode or 'simulator'})"
        print(f"| {name} | " + " | ".join(cells) + " |")


def refusals():
    print()
    print("| refused series | time | counted | resident | answer |")
    print("|---|---|---|---|---|")
    for base_unit in (0.02, 0.01):
        got = in_child(f"""
            out['seconds'], out['answer'] = timed(lambda: Velloran.Velloran_Exact_Series(
                {base_unit}, {BANKROLL}, {GOAL}, {MAX_LOSS}, None, target={2 * BANKROLL}))
            out['peak'] = Velloran._exact_memory()['peak']
        """)
        print(f"| ({base_unit}, until {2 * BANKROLL}) | {got['seconds']:.2f} s | "
              f"{got['peak'] / 2**20:.1f} MiB | {got['rss_mb']} MB | {got['answer']} |")


def ctrl_c():
    print()
    print("| Ctrl-C in 2 x (0.01, 100) after | caught late by |")
    print("|---|---|")
    got = in_child("""
        from ctrl_c import interrupt_after
        for delay in (0.1, 0.5, 1.5, 2.5, 4.0, 6.0):
            with interrupt_after(delay) as due:
                try:
                    Velloran.Velloran_Exact_Series(0.01, 1000, 100, 500, 2)
                    out[str(delay)] = None
                except KeyboardInterrupt:
                    out[str(delay)] = time.monotonic() - due
    """)
    for delay, late in got.items():
        if delay != "rss_mb":
            print(f"| {delay} s | {'finished' if late is None else f'{late * 1e3:.0f} ms'} |")


def threads(heavy):
    print()
    print("| threads at once | time | answers | counted | resident |")
    print("|---|---|---|---|---|")
    cases = [("4 x series (0.1, until 2000)",
              "Velloran.Velloran_Exact_Series(0.1, 1000, 100, 500, target=2000)", 4)]
    if heavy:
        cases.append(("2 x odds (0.01, 1000000, 0.05, 400000)",
                      "Velloran.Velloran_Exact_Odds(0.01, 1000000, 0.05, 400000)", 2))
    for name, call, count in cases:
        got = in_child(f"""
            answers = []
            def solve():
                answers.append(timed(lambda: {call})[1])
            workers = [threading.Thread(target=solve) for _ in range({count})]
            start = time.perf_counter()
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            out['seconds'] = time.perf_counter() - start
            out['solved'] = sum(isinstance(answer, dict) for answer in answers)
            out['peak'] = Velloran._exact_memory()['peak']
        """)
        print(f"| {name} | {got['seconds']:.2f} s | {got['solved']} of {count} solved | "
              f"{got['peak'] / 2**20:.1f} MiB | {got['rss_mb']} MB |")


if __name__ == "__main__":
    main()
    series_beside_session()
    refusals()
    ctrl_c()
    threads("--heavy" in sys.argv)
