"""An evening's bankroll: sessions one after another from the bankroll until the
evening's table time runs out, the last one ended by the time left, solved exactly.

One walk of the engine (`_exact_session_spins`) gives, for a session started at the
bankroll, the chance of each profit it ends with after exactly t table spins, and of
each profit it holds while still playing after t spins (what a session cut off by the
time left ends with). A session started from another bankroll moves it by the same
profits (the stakes follow whole cents). The evening is then a walk over (bankroll,
spins left): each bankroll with time left either stops (below the max loss: ruin; at
or above the target: the target) or plays one more session, which takes it to
(bankroll + profit, spins left - spins used). Spins left only fall, so one pass from
the whole evening down to none solves it. Bankrolls lie on a lattice (the start plus
multiples of the profits' greatest common divisor) held in numpy arrays."""

import dataclasses
import math

from paper_table.table import money

# Most cells (bankrolls x spins left) one evening holds: some 160 MB of doubles.
MOST_CELLS = 2e7
# Most playing bankrolls convolved with every session length in one product.
SMALL_PART = 256


@dataclasses.dataclass(frozen=True)
class Evening:
    """The evening's exact answer; amounts as the host's numbers."""
    ruin: float                 # ends with the bankroll below the max loss
    target: float               # ends at or above the target (0 without one)
    expected_final: float
    expected_sessions: float
    expected_table_spins: float
    final_bankrolls: list       # [(bankroll, probability)] ascending


class EveningTooLarge(ValueError):
    """An evening whose bankrolls and spins would pass MOST_CELLS."""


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
        raise EveningTooLarge(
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
    return Evening(ruin=ruin, target=reached,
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
