"""The balance chart of one session, as the host draws it when it saves the session,
on the charts' shared basics (`chart_basics`).

`session_figure` builds a `matplotlib.figure.Figure` without touching pyplot's global
state, so that what a chart shows can be checked before `save` writes it.
"""

import dataclasses
import textwrap

from paper_table.table.chart_basics import (FLOOR, GOAL, LINE, LOSS, START, WIN, _figure,
                                            _money_axis, money_text)

MARKED_POINTS = 300     # beyond this the markers would hide the line: only the line
TITLE_WIDTH = 80        # characters of a title line that fit above a session chart


@dataclasses.dataclass
class SessionChart:
    """What a session's chart says besides the points: its levels and its settings."""
    currency: str = ""
    start: float = None
    goal_line: float = None
    floor: float = None
    settings: str = ""


def _heading(title, outcome, final, context):
    """At most two lines: the session, its outcome and final balance; its settings."""
    first = title + (f": {outcome}" if outcome else "")
    if final is not None:
        first += f", final balance {money_text(final)} {context.currency}".rstrip()
    lines = [textwrap.shorten(first, TITLE_WIDTH, placeholder=" ...")]
    if context.settings:
        lines.append(textwrap.shorten(context.settings, TITLE_WIDTH, placeholder=" ..."))
    return "\n".join(lines)


def session_figure(spins, balances, context=None, title="", outcome=None, marks=None):
    """The balance over the spins, with the start line, the goal line and the loss
    floor, and the outcome in the title (two lines at most). `marks`, (spin, balance,
    won) for each staked spin, are drawn as won and lost spins; without them every
    rise and fall of the balance is marked."""
    if len(spins) != len(balances):
        raise ValueError("a chart needs as many spin numbers as balances")
    context = context or SessionChart()
    xs, ys = list(spins), [float(b) for b in balances]
    heading = _heading(title, outcome, ys[-1] if ys else None, context)
    # Fixed margins: a layout engine would draw every session's chart twice.
    figure = _figure(640, 360, layout=None)
    figure.subplots_adjust(left=0.13, right=0.74, top=0.96 - 0.05 * (heading.count("\n") + 1),
                           bottom=0.13)
    axes = figure.add_subplot()
    # A lone point (no spin staked) is drawn as a dot: a line needs two.
    axes.plot(xs, ys, color=LINE, linewidth=1.4, label="balance", zorder=2,
              marker="o" if len(xs) == 1 else None)
    if marks is None:
        # A point above the one before it ends a winning round, one below a losing round.
        marks = [(x, y, y > before) for x, y, before in zip(xs[1:], ys[1:], ys) if y != before]
    if len(marks) <= MARKED_POINTS:
        for won, colour, marker, label in ((True, WIN, "^", "won spin"),
                                           (False, LOSS, "v", "lost spin")):
            points = [(x, float(y)) for x, y, w in marks if w == won]
            if points:
                axes.scatter(*zip(*points), color=colour, marker=marker, s=22, label=label,
                             zorder=3)
    if len(xs) < 2:
        axes.set_xlim(-0.5, max(xs, default=0) + 0.5)
        axes.text(0.5, 0.5, "no spin staked", transform=axes.transAxes, ha="center",
                  va="center", color=START)
    start = context.start if context.start is not None else (ys[0] if ys else None)
    for level, colour, style, name in ((context.goal_line, GOAL, "--", "goal"),
                                       (start, START, ":", "start"),
                                       (context.floor, FLOOR, "--", "loss floor")):
        if level is not None:
            axes.axhline(float(level), color=colour, linestyle=style, linewidth=1.1,
                         label=f"{name} {money_text(level)} {context.currency}".rstrip(),
                         zorder=1)
    from matplotlib.ticker import MaxNLocator

    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_xlabel("spin")
    axes.set_ylabel(_money_axis(axes.yaxis, context.currency))
    axes.grid(alpha=0.3)
    axes.set_title(heading, fontsize=9)
    # Beside the plot, where it hides no point.
    axes.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0)
    return figure
