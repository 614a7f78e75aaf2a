"""Benchmark of an evening's bankroll (`bankroll --hours`): the engine's evening beside
the numpy walk it replaced.

Times, as CPU time (best of a few runs), the evening of 1 and 3 hours at 30 s a spin
from bankrolls of 100 and 1000 (chip 1, goal 20, max loss 50, Conservative, wait 2),
with and without a target, then the search for the bankroll that keeps ruin under 5%
(without a target, as the numpy search asked it): each by the engine
(`_exact_evening`, `_exact_evening_bankroll`) and by the numpy walk over one session's
profits shifted to every bankroll that the engine replaced, kept here as it was
(it needs numpy: bench/requirements.txt). Both answers are compared.

Run with the host's interpreter after installing the wheel:
    PYTHONPATH=. .venv/py3.12/bin/python bench/evening_bench.py
"""

import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support", "host"))
sys.path.insert(0, os.path.join(HERE, ".."))

import Velloran  # noqa: E402
from paper_table.analysis import evening  # noqa: E402
from paper_table.table import money  # noqa: E402

REPEATS = 3
RULES = dict(mode="Conservative", wait=2)
GOAL, MAX_LOSS, CHIP, SECONDS_PER_SPIN = 20, 50, 1, 30


# -- the numpy walk the engine replaced, as it was --------------------------------------
# Most cells (bankrolls x spins left) one evening holds: some 160 MB of doubles.
MOST_CELLS = 2e7
# Most playing bankrolls convolved with every session length in one product.
SMALL_PART = 256


def _kernels(np, rows, first, last, step):
    """Row t: the profits of `rows[t]` as a dense array over the lattice (step `step`
    cents) from profit `first` to `last`."""
    out = np.zeros((len(rows), (last - first) // step + 1))
    for t, row in enumerate(rows):
        for cents, chance in row:
            out[t, (cents - first) // step] += chance
    return out


def _toeplitz(np, part, width):
    """The matrix M with (kernel @ M) the full convolution of `part` with a kernel of
    `width` entries."""
    rows = np.arange(width)[:, None]
    columns = np.arange(part.size + width - 1)[None, :]
    index = columns - rows
    return np.where((index >= 0) & (index < part.size), part[np.clip(index, 0, part.size - 1)],
                    0.0)


def solve(velloran, base_unit, bankroll, goal, max_loss, spins, *, mode=None,
          street_limit=None, wait=0, target=None):
    """The evening of `spins` table spins from `bankroll` (amounts as the module takes
    them, `target` None for none): an `Evening`."""
    import numpy as np

    walked = velloran._exact_session_spins(base_unit, bankroll, goal, max_loss, mode,
                                           street_limit, wait=wait, max_spins=spins)
    ended, running = walked["ended"], walked["running"]
    if ended[0]:
        raise ValueError("a session of these settings ends before its first spin: an "
                         "evening of them would never end")
    start, floor = money.to_cents(bankroll), money.to_cents(max_loss)
    top = None if target is None else money.to_cents(target)
    profits = [cents for rows in (ended, running) for row in rows for cents, _ in row]
    step = 0
    for cents in profits:
        step = math.gcd(step, cents)
    step = step or 1
    low_profit, high_profit = min(profits + [0]), max(profits + [0])
    # Sessions last a spin at least: no more of them than the evening's spins.
    shortest = next(t for t in range(1, spins + 1) if ended[t] or t == spins)
    sessions = spins // shortest + 1
    lowest = min(start, floor + low_profit)
    highest = start + sessions * high_profit if top is None else max(start, top + high_profit)
    lowest = start - ((start - lowest) // step + 1) * step
    cells = ((highest - lowest) // step + 2) * (spins + 1)
    if cells > MOST_CELLS:
        raise ValueError(
            f"this evening holds about {cells:.3g} bankrolls x spins left, more than the "
            f"{MOST_CELLS:.3g} solved exactly: choose fewer hours or a larger base unit")
    width = (highest - lowest) // step + 2
    bankrolls = lowest + step * np.arange(width)
    stops = bankrolls < floor
    if top is not None:
        stops |= bankrolls >= top
    first = low_profit - low_profit % step  # a multiple of the step, at or below
    ends = _kernels(np, ended, first, high_profit, step)
    cut = _kernels(np, running, first, high_profit, step)
    shift = first // step  # lattice index of the kernel's first profit
    mass = np.zeros((spins + 1, width))
    mass[spins, (start - lowest) // step] = 1.0
    final = np.zeros(width)
    expected_sessions = expected_spins = 0.0
    used = np.arange(spins + 1)
    for left in range(spins, 0, -1):
        here = mass[left]
        final[stops] += here[stops]
        playing = np.where(stops, 0.0, here)
        nonzero = np.flatnonzero(playing)
        if nonzero.size == 0:
            continue
        a, b = nonzero[0], nonzero[-1] + 1
        part = playing[a:b]
        expected_sessions += part.sum()
        into = a + shift
        # Where the sessions that use t spins take these bankrolls, for every t at once
        # (the last t adds the sessions the time ends): the convolutions as one product
        # with the bankrolls' Toeplitz matrix while few bankrolls play, else one by one.
        kernels = ends[1:left + 1].copy()
        kernels[-1] += cut[left]
        if part.size <= SMALL_PART:
            moved = kernels @ _toeplitz(np, part, ends.shape[1])
            expected_spins += float(used[1:left + 1] @ moved.sum(axis=1))
            mass[left - 1::-1, into:into + moved.shape[1]] += moved
            continue
        for t in np.flatnonzero(kernels.any(axis=1)) + 1:
            moved = np.convolve(part, kernels[t - 1])
            expected_spins += t * moved.sum()
            mass[left - t, into:into + moved.size] += moved
    final += mass[0]
    values = [money.from_cents(int(b)) for b in bankrolls]
    finals = [(values[i], float(final[i])) for i in np.flatnonzero(final)]
    ruin = float(final[bankrolls < floor].sum())
    reached = 0.0 if top is None else float(final[bankrolls >= top].sum())
    return evening.Evening(ruin=ruin, target=reached,
                   expected_final=sum(v * p for v, p in finals),
                   expected_sessions=expected_sessions, expected_table_spins=expected_spins,
                   final_bankrolls=finals)


def bankroll_for(velloran, ruin, base_unit, goal, max_loss, spins, *, unit=1, **rules):
    """The smallest bankroll, in whole multiples of `unit` from the max loss up, whose
    evening is ruined with at most `ruin` chance; (bankroll, Evening). A larger
    bankroll plays the same sessions further from the max loss, so the chance of ruin
    does not rise with it: a bisection finds the edge."""
    def evening(steps):
        return solve(velloran, base_unit, money.from_cents(steps * unit_cents), goal,
                     max_loss, spins, **rules)

    unit_cents = money.to_cents(unit)
    low = -(-money.to_cents(max_loss) // unit_cents)
    answer = evening(low)
    if answer.ruin <= ruin:
        return money.from_cents(low * unit_cents), answer
    high, width = low, 1
    while True:
        high = low + width
        answer = evening(high)
        if answer.ruin <= ruin:
            break
        low, width = high, width * 2
    best = answer
    while high - low > 1:
        middle = (low + high) // 2
        tried = evening(middle)
        if tried.ruin <= ruin:
            high, best = middle, tried
        else:
            low = middle
    return money.from_cents(high * unit_cents), best


# -- the benchmark ----------------------------------------------------------------------
def best_cpu_time(run, repeats=REPEATS):
    best, answer = float("inf"), None
    for _ in range(repeats):
        start = time.process_time()
        answer = run()
        best = min(best, time.process_time() - start)
    return best, answer


def main():
    print("| hours | bankroll | target | engine | numpy | ruin | target reached | sessions | "
          "largest difference |")
    print("|---|---|---|---|---|---|---|---|---|")
    for hours in (1, 3):
        spins = int(hours * 3600 // SECONDS_PER_SPIN)
        for bankroll, target in ((100, None), (100, 150), (1000, None), (1000, 1200)):
            engine, answer = best_cpu_time(lambda: evening.solve(
                Velloran, CHIP, bankroll, GOAL, MAX_LOSS, spins, target=target, **RULES))
            walked, old = best_cpu_time(lambda: solve(
                Velloran, CHIP, bankroll, GOAL, MAX_LOSS, spins, target=target, **RULES))
            old_finals = dict(old.final_bankrolls)
            differs = max(abs(p - old_finals.get(b, 0.0)) for b, p in answer.final_bankrolls)
            print(f"| {hours} | {bankroll} | {target or '-'} | {engine * 1e3:.1f} ms | "
                  f"{walked * 1e3:.1f} ms | {answer.ruin:.4f} | {answer.target:.4f} | "
                  f"{answer.expected_sessions:.2f} | {differs:.1e} |")
    print()
    print("| hours | bankroll for ruin <= 5% | its ruin | engine | numpy |")
    print("|---|---|---|---|---|")
    for hours in (1, 3):
        spins = int(hours * 3600 // SECONDS_PER_SPIN)
        engine, (needed, answer) = best_cpu_time(lambda: evening.bankroll_for(
            Velloran, 0.05, CHIP, GOAL, MAX_LOSS, spins, **RULES), repeats=1)
        walked, (old_needed, _) = best_cpu_time(lambda: bankroll_for(
            Velloran, 0.05, CHIP, GOAL, MAX_LOSS, spins, **RULES), repeats=1)
        assert needed == old_needed
        print(f"| {hours} | {needed} | {answer.ruin:.4f} | {engine:.3f} s | {walked:.2f} s |")


if __name__ == "__main__":
    main()
