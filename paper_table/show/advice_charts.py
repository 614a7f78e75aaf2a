"""The advisor's charts: the frontier of chance against expected loss with a heat map
of the chance over goal x max loss, and a bankroll's final distribution with its
chance of ruin as the sessions go on. Figures are built directly (no pyplot), as in
`charts`, and written with `charts.save`."""

import math

from paper_table.analysis import advisor
from paper_table.show.charts import FLOOR, GOAL, LINE, START, _figure

MODE_COLOURS = {"Conservative": LINE, "Normal": "#ff7f0e"}


def _frontier_axes(axes, cells):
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
    axes.axhline(0, color=START, linewidth=0.8)
    axes.set_xlabel("chance of reaching the goal (%)")
    axes.set_ylabel("expected loss per session")
    axes.set_xlim(-2, 102)
    axes.set_title("every setting, and the cheapest for each chance", fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8, loc="upper left")


def _heat_axes(figure, axes, cells, chip, mode, wait):
    import matplotlib
    import numpy

    goals, losses, rows = advisor.chance_map(cells, chip, mode, wait)
    data = numpy.ma.masked_invalid(numpy.array(rows, dtype=float))
    # Refused settings, and those that cannot stake, in grey.
    colours = matplotlib.colormaps["viridis"].with_extremes(bad="#dddddd")
    image = axes.imshow(data, origin="lower", aspect="auto", cmap=colours, vmin=0, vmax=100)
    axes.set_xticks(range(len(losses)), [f"{x:g}" for x in losses], fontsize=7,
                    rotation=45)
    step = max(1, math.ceil(len(goals) / 10))
    axes.set_yticks(range(0, len(goals), step), [f"{g:g}" for g in goals[::step]], fontsize=7)
    axes.set_xlabel("max loss")
    axes.set_ylabel("goal")
    axes.set_title(f"chance of the goal (%), chip {chip}, {mode}", fontsize=10)
    figure.colorbar(image, ax=axes, shrink=0.85)


def advice_figure(cells, best_chips, wait=0, title=""):
    """Left: every solved setting's chance against its expected loss, with the frontier.
    Right: for each mode of `best_chips` (mode -> chip, or None), the chance over goal x
    max loss for that chip."""
    maps = [(mode, chip) for mode, chip in best_chips.items() if chip is not None]
    figure = _figure(560 * (1 + len(maps)), 480)
    panels = figure.subplots(1, 1 + len(maps), squeeze=False)[0]
    _frontier_axes(panels[0], cells)
    for axes, (mode, chip) in zip(panels[1:], maps):
        _heat_axes(figure, axes, cells, chip, mode, wait)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure


def bankroll_figure(final_bankrolls, ruin_curve=None, floor=None, currency="", title=""):
    """Left: the probability of each final bankroll ((bankroll, probability) pairs),
    with the ruin line. Right, when `ruin_curve` is given as (sessions, chance of
    ruin %, chance of the target % or None): the chance of ruin (and of the target)
    after each count of sessions."""
    figure = _figure(1100 if ruin_curve else 640, 420)
    panels = figure.subplots(1, 2 if ruin_curve else 1, squeeze=False)[0]
    finals = panels[0]
    support = [(float(b), p) for b, p in final_bankrolls if p > 0]
    if support:
        xs, ps = zip(*support)
        width = (max(xs) - min(xs)) / 150 or 1.0
        finals.bar(xs, [100 * p for p in ps], width=width, color=LINE)
    if floor is not None:
        finals.axvline(float(floor), color=FLOOR, linestyle="--", linewidth=1.1,
                       label=f"ruin: below {float(floor):,.2f}")
        finals.legend(fontsize=8)
    finals.set_xlabel(f"final bankroll ({currency})" if currency else "final bankroll")
    finals.set_ylabel("probability (%)")
    finals.set_title("final bankroll", fontsize=10)
    finals.grid(alpha=0.3)
    if ruin_curve:
        sessions, ruin, target = ruin_curve
        curve = panels[1]
        curve.plot(sessions, ruin, "-", color=FLOOR, label="ruin")
        if target is not None:
            curve.plot(sessions, target, "-", color=GOAL, label="target reached")
        curve.set_xlabel("sessions in the series")
        curve.set_ylabel("chance (%)")
        curve.set_ylim(-2, 102)
        curve.set_title("chance by the count of sessions", fontsize=10)
        curve.grid(alpha=0.3)
        curve.legend(fontsize=8)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure
