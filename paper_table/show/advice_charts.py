"""The advisor's charts: the frontier of chance against expected loss with a heat map
of the chance over goal x max loss, and a bankroll's final distribution with its
chance of ruin as the sessions go on. Figures are built directly (no pyplot), as in
`charts`, and written with `charts.save`."""

import math

from paper_table.analysis import advisor
from paper_table.show.charts import FLOOR, GOAL, LINE, START, _figure

MODE_COLOURS = {"Conservative": LINE, "Normal": "#ff7f0e"}


def _frontier_axes(axes, cells, currency="", mark=None):
    solved = [cell for cell in cells if cell.solved]
    for mode, colour in MODE_COLOURS.items():
        points = [(c.chance, c.expected_loss) for c in solved if c.mode == mode]
        if points:
            axes.scatter(*zip(*points), s=6, color=colour, alpha=0.25,
                         label=f"{mode} settings")
    envelope = advisor.envelope(cells)
    if envelope:
        axes.plot([c.chance for c in envelope], [c.expected_loss for c in envelope], "-o",
                  color="black", markersize=3, linewidth=1.2,
                  label="frontier: least loss for the chance")
    if mark is not None:
        axes.plot([mark.chance], [mark.expected_loss], "*", color=GOAL, markersize=14,
                  label=f"yours: chip {mark.chip}, goal {mark.goal}, max loss {mark.max_loss}")
    axes.axhline(0, color=START, linewidth=0.8)
    axes.set_xlabel("chance of reaching the goal (%)")
    axes.set_ylabel(f"expected loss per session ({currency})" if currency
                    else "expected loss per session")
    axes.set_xlim(-2, 102)
    axes.set_title("every setting, and the cheapest for each chance", fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8, loc="upper left")


def _heat_axes(figure, axes, cells, chip, mode, wait, currency="", mark=None):
    import matplotlib
    import numpy

    goals, losses, rows = advisor.chance_map(cells, chip, mode, wait)
    # The goal across and the max loss up, as the explorer's maps show them.
    data = numpy.ma.masked_invalid(numpy.array(rows, dtype=float).T)
    # Refused settings, and those that cannot stake, in grey.
    colours = matplotlib.colormaps["viridis"].with_extremes(bad="#dddddd")
    image = axes.imshow(data, origin="lower", aspect="auto", cmap=colours, vmin=0, vmax=100)
    step = max(1, math.ceil(len(goals) / 10))
    axes.set_xticks(range(0, len(goals), step), [f"{g:g}" for g in goals[::step]], fontsize=7,
                    rotation=45)
    axes.set_yticks(range(len(losses)), [f"{x:g}" for x in losses], fontsize=7)
    if mark is not None and mark.chip == chip and mark.mode == mode:
        axes.plot([goals.index(mark.goal)], [losses.index(mark.max_loss)], "*", color=GOAL,
                  markersize=14, markeredgecolor="black")
    unit = f" ({currency})" if currency else ""
    axes.set_xlabel(f"goal{unit}")
    axes.set_ylabel(f"max loss{unit}")
    axes.set_title(f"chance of the goal (%), chip {chip}, {mode}", fontsize=10)
    figure.colorbar(image, ax=axes, shrink=0.85)


def advice_figure(cells, best_chips, wait=0, title="", currency="", mark=None):
    """Left: every solved setting's chance against its expected loss, with the frontier.
    Right: for each mode of `best_chips` (mode -> chip, or None), the chance over goal x
    max loss for that chip. `mark`, a cell, is the player's setting, starred."""
    maps = [(mode, chip) for mode, chip in best_chips.items() if chip is not None]
    figure = _figure(560 * (1 + len(maps)), 480)
    panels = figure.subplots(1, 1 + len(maps), squeeze=False)[0]
    _frontier_axes(panels[0], cells, currency, mark)
    for axes, (mode, chip) in zip(panels[1:], maps):
        _heat_axes(figure, axes, cells, chip, mode, wait, currency, mark)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure


def bankroll_figure(final_bankrolls, ruin_curve=None, floor=None, currency="", title="",
                    start=None, target=None):
    """Left: the probability of each final bankroll ((bankroll, probability) pairs),
    its axis fitted to where the probability is (the 0.5% and 99.5% quantiles, with
    the marks), with the ruin line and the `start` and `target` bankrolls marked.
    Right, when `ruin_curve` is given as (sessions, chance of ruin %, chance of the
    target % or None): the chance of ruin (and of the target) after each whole count
    of sessions."""
    from matplotlib.ticker import MaxNLocator

    from paper_table.analysis.series import quantiles

    figure = _figure(1100 if ruin_curve else 640, 420)
    panels = figure.subplots(1, 2 if ruin_curve else 1, squeeze=False)[0]
    finals = panels[0]
    support = [(float(b), p) for b, p in final_bankrolls if p > 0]
    marks = [float(x) for x in (floor, start, target) if x is not None]
    if support:
        (_, low), (_, high) = quantiles(support, (0.005, 0.995))
        shown = [(b, p) for b, p in support if low <= b <= high] or support
        xs, ps = zip(*shown)
        left, right = min(list(xs) + marks), max(list(xs) + marks)
        width = (right - left) / 150 or 1.0
        finals.bar(xs, [100 * p for p in ps], width=width, color=LINE,
                   label="probability of the final bankroll")
        pad = (right - left) * 0.03 or 1.0
        finals.set_xlim(left - pad, right + pad)
    for value, colour, style, text in ((floor, FLOOR, "--", "ruin: below"),
                                       (start, START, ":", "start"),
                                       (target, GOAL, "-.", "target")):
        if value is not None:
            finals.axvline(float(value), color=colour, linestyle=style, linewidth=1.1,
                           label=f"{text} {float(value):,.2f}")
    finals.legend(fontsize=8)
    finals.set_xlabel(f"final bankroll ({currency})" if currency else "final bankroll")
    finals.set_ylabel("probability (%)")
    finals.set_title("where the series ends: the final bankroll", fontsize=10)
    finals.grid(alpha=0.3)
    if ruin_curve:
        sessions, ruin, target_chance = ruin_curve
        curve = panels[1]
        curve.plot(sessions, ruin, "-o", markersize=3, color=FLOOR,
                   label=f"ruin: {ruin[-1]:.3g}% after {sessions[-1]}")
        shown = list(ruin)
        if target_chance is not None:
            curve.plot(sessions, target_chance, "-o", markersize=3, color=GOAL,
                       label=f"target reached: {target_chance[-1]:.3g}% after {sessions[-1]}")
            shown += list(target_chance)
        curve.xaxis.set_major_locator(MaxNLocator(integer=True))
        # Whole counts only, one session included (its axis would span 0.95 to 1.05).
        curve.set_xlim(0.5, max(sessions) + 0.5)
        curve.set_xlabel("sessions played (count)")
        curve.set_ylabel("chance (%)")
        # Fitted to the chances, so that a few points of chance do not lie flat at the
        # foot of a 0-100 axis; at least 1% high.
        top = min(100.0, max(1.0, 1.15 * max(shown, default=0)))
        curve.set_ylim(-top / 50, top * 1.02)
        curve.set_title("how the chances grow with each session", fontsize=10)
        curve.grid(alpha=0.3)
        curve.legend(fontsize=8)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure
