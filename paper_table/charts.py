"""The paper table's charts, drawn with matplotlib on its Agg canvas (no display needed).

Each `*_figure` function builds and returns a `matplotlib.figure.Figure` without
touching pyplot's global state, so that what a chart shows can be checked before
`save` writes it; `save` writes the PNG under a temporary name and renames it, so
that a chart file is either complete or absent.
"""

import dataclasses
import math
import textwrap

WIN, LOSS, LINE = "#2ca02c", "#d62728", "#1f77b4"
START, GOAL, FLOOR = "#7f7f7f", "#2ca02c", "#d62728"
FEWEST_TO_JUDGE = 10   # sessions before a 95% band of the share of wins says anything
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


def _figure(width, height, layout="constrained"):
    from matplotlib.figure import Figure

    return Figure(figsize=(width / 100, height / 100), dpi=100, layout=layout)


def money_text(value):
    """An amount as a chart shows it: whole amounts without ".00", others with cents."""
    value = float(value)
    return f"{value:,.0f}" if value == round(value) else f"{value:,.2f}"


def _money_formatter():
    from matplotlib.ticker import Formatter

    class MoneyTicks(Formatter):
        """Tick labels with cents only where some tick of the axis needs them."""

        def format_ticks(self, values):
            whole = all(abs(v - round(v)) < 1e-9 for v in values)
            return [f"{v:,.0f}" if whole else f"{v:,.2f}" for v in values]

        def __call__(self, value, position=None):
            return money_text(value)

    return MoneyTicks()


def _money_axis(axis, currency, what="balance"):
    axis.set_major_formatter(_money_formatter())
    return f"{what} ({currency})" if currency else what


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
        histogram.hist(finals, bins=edges, weights=[1 / len(finals)] * len(finals),
                       color=LINE, alpha=0.55, label=f"played ({len(finals)} sessions)")
    if support:
        mass, _ = numpy.histogram([b for b, _ in support], bins=edges,
                                  weights=[p for _, p in support])
        histogram.stairs(mass, edges, color="black", linewidth=1.3,
                         label=f"exact distribution{note}")
    if exact is not None and start is not None and "expected_profit" in exact:
        profit = exact["expected_profit"]
        histogram.axvline(float(start) + profit, color=FLOOR, linestyle="--", linewidth=1.2,
                          label=f"exact expected profit {profit:+,.2f} {currency}".rstrip()
                          + note)
    histogram.set_xlabel(_money_axis(histogram.xaxis, currency, "final balance"))
    histogram.set_ylabel("share of sessions")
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
    axes.set_ylabel("repetitions")
    axes.set_title("profit: the strategy against random streets", fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8)


def odds_figure(goals, lines, currency="", title=""):
    """The exact chance and the expected profit against the goal. `lines` maps a
    label (the rules) to (chances in %, expected profits), one each per goal."""
    figure = _figure(800, 560)
    chance, profit = figure.subplots(2, 1, sharex=True)
    for (label, (chances, profits)), style in zip(lines.items(), ("-o", "--s", ":^")):
        chance.plot(goals, chances, style, markersize=3, label=label)
        profit.plot(goals, profits, style, markersize=3, label=label)
    chance.set_ylabel("chance of reaching the goal (%)")
    chance.set_ylim(-2, 102)
    profit.axhline(0, color=START, linewidth=0.8)
    profit.set_ylabel(_money_axis(profit.yaxis, currency, "expected profit"))
    profit.set_xlabel(_money_axis(profit.xaxis, currency, "goal"))
    chance.legend(fontsize=8)
    for axes in (chance, profit):
        axes.grid(alpha=0.3)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure


def write_png(figure, file, metadata=None):
    """Writes `figure` as a PNG into the open binary `file` (text `metadata` stored)."""
    figure.savefig(file, format="png", metadata=metadata or {})


def save(figure, path, metadata=None):
    """Writes `figure` as a PNG at `path`, whole or not at all (under a temporary name
    created exclusively, then renamed); the path."""
    from .files import write_whole

    return write_whole(path, lambda file: write_png(figure, file, metadata), "wb")


def stored_text(path):
    """The text notes of a PNG chart file, such as its "Points"."""
    from PIL import Image

    with Image.open(path) as image:
        return dict(image.text)
