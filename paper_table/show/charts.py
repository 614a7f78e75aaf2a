"""The paper table's charts, drawn with matplotlib on its Agg canvas (no display needed).

Each `*_figure` function builds and returns a `matplotlib.figure.Figure` without
touching pyplot's global state, so that what a chart shows can be checked before
`save` writes it; `save` writes the PNG under a temporary name and renames it, so
that a chart file is either complete or absent.
"""

import math

from paper_table.table.balance_chart import (  # noqa: F401 (the session's chart)
    MARKED_POINTS, TITLE_WIDTH, SessionChart, _heading, session_figure)
from paper_table.table.chart_basics import (  # noqa: F401 (the charts' shared basics)
    FLOOR, GOAL, LINE, LOSS, START, WIN, _figure, _money_axis, _money_formatter, money_text,
    save, stored_text, write_png)

FEWEST_TO_JUDGE = 10   # sessions before a 95% band of the share of wins says anything


def running_share(wins):
    """The share of won sessions after each session, from a sequence of truth values."""
    shares, won = [], 0
    for count, win in enumerate(wins, 1):
        won += bool(win)
        shares.append(won / count)
    return shares


def band(p, n, z=1.96):
    """The 95% band (low, high) of the share of successes in `n` trials of chance `p`."""
    half = z * math.sqrt(p * (1 - p) / n)
    return max(0.0, p - half), min(1.0, p + half)


def summary_figure(finals, wins, exact=None, currency="", title="", start=None, baseline=None,
                   note=""):
    """Left: the final balances of the sessions beside the exact distribution (a dict
    with "final_balances", when known) and, from the `start` balance, the exact
    expected final balance. Middle: the running share of won sessions against the
    exact chance (its "percentage") with its 95% band. Right, with a `baseline` (the
    mean profits per session of random-street repetitions, the strategy's own mean
    profit): where the strategy's profit falls among them. `note` follows the labels
    of exact figures."""
    import numpy

    figure = _figure(1650 if baseline is not None else 1100, 420)
    histogram, running, *rest = figure.subplots(1, 3 if baseline is not None else 2)
    if rest:
        _baseline_panel(rest[0], *baseline, currency)
    finals = [float(x) for x in finals]
    support = [(float(b), p) for b, p in (exact or {}).get("final_balances", ()) if p > 0]
    values = finals + [b for b, _ in support]
    low, high = (min(values), max(values)) if values else (0.0, 1.0)
    if high == low:
        low, high = low - 1, high + 1
    edges = numpy.linspace(low, high, 31)
    if finals:
        # In %, as the running share beside it: one unit for one quantity.
        histogram.hist(finals, bins=edges, weights=[100 / len(finals)] * len(finals),
                       color=LINE, alpha=0.55, label=f"played ({len(finals)} sessions)")
    if support:
        mass, _ = numpy.histogram([b for b, _ in support], bins=edges,
                                  weights=[100 * p for _, p in support])
        histogram.stairs(mass, edges, color="black", linewidth=1.3,
                         label=f"exact distribution{note}")
    if exact is not None and start is not None and "expected_profit" in exact:
        profit = exact["expected_profit"]
        histogram.axvline(float(start) + profit, color=FLOOR, linestyle="--", linewidth=1.2,
                          label=f"exact expected profit {profit:+,.2f} {currency}".rstrip()
                          + note)
    histogram.set_xlabel(_money_axis(histogram.xaxis, currency, "final balance"))
    histogram.set_ylabel("sessions (%)")
    histogram.set_title("final balances", fontsize=10)
    histogram.grid(alpha=0.3)
    histogram.legend(fontsize=8)

    shares = [100 * s for s in running_share(wins)]
    sessions = list(range(1, len(shares) + 1))
    running.plot(sessions, shares, color=LINE, label="won so far")
    if exact is not None and sessions:
        p = exact["percentage"] / 100
        judged = sessions[FEWEST_TO_JUDGE - 1:]
        if judged:
            bands = [band(p, n) for n in judged]
            running.fill_between(judged, [100 * lo for lo, _ in bands],
                                 [100 * hi for _, hi in bands], color=GOAL, alpha=0.15,
                                 label=f"95% band (from {FEWEST_TO_JUDGE} sessions)")
        else:
            running.text(0.5, 0.08, "too few sessions to judge", transform=running.transAxes,
                         ha="center", color=START)
        running.axhline(100 * p, color=GOAL, linestyle="--",
                        label=f"exact chance {100 * p:.2f}%{note}")
    running.set_xlabel("sessions played")
    running.set_ylabel("won sessions (%)")
    running.set_ylim(-2, 102)
    running.set_title("share of won sessions", fontsize=10)
    running.grid(alpha=0.3)
    running.legend(fontsize=8)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure


def _baseline_panel(axes, means, own, currency):
    axes.hist([float(m) for m in means], bins=30, color=START, alpha=0.6,
              label=f"random streets ({len(means)} repetitions)")
    axes.axvline(float(own), color=LINE, linewidth=2, label=f"the strategy's choice {own:,.2f}")
    axes.set_xlabel(f"mean profit per session ({currency})" if currency
                    else "mean profit per session")
    axes.set_ylabel("repetitions (count)")
    axes.set_title("profit: the strategy against random streets", fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8)


def _running_panel(axes, running):
    """The chance a session is still running after t minutes at the table, as a step
    line (a session ends on a spin), or the words saying why it is not drawn."""
    axes.set_xlabel("minutes at the table")
    axes.set_ylabel("still running (%)")
    axes.set_ylim(-2, 102)
    axes.grid(alpha=0.3)
    if len(running) == 2:
        axes.set_title(running[0], fontsize=9)
        axes.text(0.5, 0.5, running[1], transform=axes.transAxes, ha="center", va="center",
                  wrap=True, fontsize=9)
        return
    label, minutes, chances = running
    axes.step(minutes, chances, where="post", color=LINE)
    axes.set_title(label, fontsize=9)


def odds_figure(goals, lines, currency="", title="", mark=None, running=None):
    """The exact chance and the expected profit against the goal. `lines` maps a
    label (the rules) to (chances in %, expected profits), one each per goal; `mark`,
    the player's own goal, is drawn as a vertical line. `running`, when given, is
    (label, minutes, chances in %) of a third panel: the chance that a session of the
    player's own setting is still running after each of the minutes, or (label, words)
    saying why it cannot be drawn."""
    figure = _figure(800, 560 if running is None else 820)
    if running is None:
        chance, profit = figure.subplots(2, 1, sharex=True)
    else:
        chance, profit, still = figure.subplots(3, 1)
        profit.sharex(chance)
        _running_panel(still, running)
    for (label, (chances, profits)), style in zip(lines.items(), ("-o", "--s", ":^")):
        chance.plot(goals, chances, style, markersize=3, label=label)
        profit.plot(goals, profits, style, markersize=3, label=label)
    chance.set_ylabel("chance of reaching the goal (%)")
    chance.set_ylim(-2, 102)
    profit.axhline(0, color=START, linewidth=0.8)
    profit.set_ylabel(_money_axis(profit.yaxis, currency, "expected profit"))
    profit.set_xlabel(_money_axis(profit.xaxis, currency, "goal"))
    for axes in (chance, profit):
        axes.grid(alpha=0.3)
        if mark is not None:
            axes.axvline(mark, color=GOAL, linewidth=1, linestyle="--",
                         label=f"your goal {mark}" if axes is chance else None)
    chance.legend(fontsize=8)
    if title:
        figure.suptitle(title, fontsize=min(11, 11 * 110 / max(len(title), 1) + 3),
                        wrap=True)
    return figure
