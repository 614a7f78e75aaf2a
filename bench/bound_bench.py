"""Benchmark of the exact engine's bounds: what is solved, at what cost per state, and
how soon what is not solved is refused.

Each figure comes from a fresh child interpreter (so that two builds can be measured
side by side in one run): CPU time, states per second, the budget's peak (bytes held,
per state) and the resident memory the solve added (per state), for Velloran's
simulator chain from 10^5 to 10^8 states (balances 1000 and 2000 at a 1-cent chip among
them) and for the classic systems; then the time to a refusal, or to the answer, of the
settings past the bounds.

Run with the host's interpreter after installing the wheel:
    .venv/py3.12/bin/python bench/bound_bench.py [--baseline DIR] [--quick] [--refusals]
with DIR an earlier build installed by `pip install --no-deps --target DIR <wheel>`.
"""

import argparse
import json
import os
import subprocess
import sys

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "host")

# (label, function, arguments): Velloran's simulator chain, about 10^5 to 10^8 states.
CHAINS = [
    ("simulator 0.1", "odds", (0.1, 1000, 100, 500)),
    ("simulator 0.03", "odds", (0.03, 1000, 100, 500)),
    ("simulator 0.02", "odds", (0.02, 1000, 100, 500)),
    ("simulator 0.01", "odds", (0.01, 1000, 100, 500)),
    ("simulator 0.005", "odds", (0.005, 1000, 100, 500)),
    ("balance 2000, chip 0.01", "odds", (0.01, 2000, 200, 1000)),
    ("simulator 0.0045, 10^8 states", "odds", (0.0045, 1000, 100, 500)),
    ("dalembert 24 0.05", "dalembert", (24, 0.05, 1000, 100, 500)),
    ("fibonacci 24 0.05", "fibonacci", (24, 0.05, 1000, 100, 500)),
    ("paroli 24 0.01", "paroli", (24, 0.01, 1000, 100, 500)),
    ("velloran 24 0.01", "velloran", (24, 0.01, 1000, 100, 500)),
]
# Settings past the bounds, or whose refusal once came late: refused or solved, and how soon.
REFUSALS = [
    ("a group past the budget", "odds", (0.01, 10**9, 10**6, 10**6)),
    ("groups that grow with the high", "odds", (0.01, 10**9, 10**6, 1)),
    ("rounded stakes", "odds", (0.013, 100, 20, 50, "Conservative")),
    ("fractions of a cent", "odds", (4.179, 10000, 6285.0, 4145.0, "Conservative")),
    ("fractions of a cent, 25.6 million states", "odds",
     (0.0269, 250, 50.98, 52.0, "Conservative")),
    ("a first stake of 1.5 cents", "odds", (0.001875, 1000, 100, 500)),
    ("near the bound, groups past 2^15 states", "odds", (0.01, 100000, 40, 40000)),
    ("near the bound, Conservative groups past 2^15 states", "odds",
     (0.013, 100, 5, 50, "Conservative")),
    ("dalembert 24 0.02", "dalembert", (24, 0.02, 1000, 100, 500)),
    ("dalembert 24 0.01", "dalembert", (24, 0.01, 1000, 100, 500)),
    ("fibonacci 24 0.01", "fibonacci", (24, 0.01, 1000, 100, 500)),
    ("dalembert 18 0.01", "dalembert", (18, 0.01, 1000, 100, 500)),
]

CHILD = """
import json, sys, time
sys.path[:0] = [%r, %r]
import Velloran
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key): return int(line.split()[1]) * 1024
function, arguments = %r, %r
Velloran._exact_memory()
open('/proc/self/clear_refs', 'w').write('5')
before = status('VmRSS')
start = time.process_time()
try:
    if function == 'odds':
        answer = Velloran.Velloran_Exact_Odds(*arguments)
    else:
        answer = Velloran.Velloran_Exact_System_Odds(function, *arguments)
    outcome = {'states': answer['states']}
except ValueError as error:
    outcome = {'refused': str(error)}
outcome['cpu'] = time.process_time() - start
outcome['budget_peak'] = Velloran._exact_memory()['peak']
outcome['resident'] = status('VmHWM') - before
print(json.dumps(outcome))
"""


def measure(module_dir, function, arguments, timeout):
    code = CHILD % (module_dir or HOST, HOST, function, arguments)
    try:
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"timeout": timeout}
    if done.returncode != 0:
        return {"failed": done.stderr.strip().splitlines()[-1:]}
    return json.loads(done.stdout)


def line(label, outcome):
    if "timeout" in outcome:
        return f"{label}: still running after {outcome['timeout']} s"
    if "failed" in outcome:
        return f"{label}: failed {outcome['failed']}"
    cost = (f"{outcome['cpu']:.2f} s CPU, budget peak {outcome['budget_peak'] / 2**20:.1f} MiB, "
            f"resident +{outcome['resident'] / 2**20:.1f} MiB")
    if "refused" in outcome:
        return f"{label}: refused in {cost}: {outcome['refused'][:90]}"
    states = outcome["states"]
    return (f"{label}: {states} states, {cost}; {states / max(outcome['cpu'], 1e-9):.3g} "
            f"states/s, {outcome['budget_peak'] / states:.2f} budget bytes and "
            f"{outcome['resident'] / states:.2f} resident bytes per state")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", help="directory of an earlier build, measured beside")
    parser.add_argument("--quick", action="store_true", help="only the chains below 10^7 states")
    parser.add_argument("--refusals", action="store_true", help="only the refusals")
    parser.add_argument("--timeout", type=float, default=120, help="seconds per measurement")
    options = parser.parse_args()
    builds = [("now", None)] + ([("before", options.baseline)] if options.baseline else [])
    chains = CHAINS[:4] if options.quick else CHAINS
    parts = [("chains", chains)] if not options.refusals else []
    for title, rows in parts + [("refusals", REFUSALS)]:
        print(f"== {title}")
        for label, function, arguments in rows:
            for build, module_dir in builds:
                outcome = measure(module_dir, function, arguments, options.timeout)
                print(line(f"[{build}] {label} {arguments}", outcome), flush=True)


if __name__ == "__main__":
    main()
