"""The chart of `velloran table`: the power of the choice test against the spins
recorded (`analysis.power`), drawn with matplotlib on the charts' shared basics."""

from paper_table.analysis.choice_check import CHANCE
from paper_table.analysis.power import POWER, curve
from paper_table.table.chart_basics import save


def write_chart(path, figures, what, recorded=None):
    """Power against spins, with the 80% line, the spins needed and, when given, the
    `recorded` spins of the player's own recording, in the format the path's suffix
    names (PNG, SVG or PDF), written whole or not at all."""
    from matplotlib.figure import Figure

    spins, chance = curve(figures.hit_rate, figures.spins_needed)
    figure = Figure(figsize=(8, 4.5))
    axes = figure.add_subplot()
    axes.semilogx(spins, 100 * chance, color="tab:blue", label="power of the choice test")
    axes.axhline(100 * POWER, color="grey", linestyle="--", label=f"{100 * POWER:.0f}%")
    if figures.spins_needed:
        axes.axvline(figures.spins_needed, color="tab:red", linestyle=":",
                     label=f"80% power: {figures.spins_needed:,} spins")
    if recorded:
        axes.axvline(recorded, color="black", linestyle="-.",
                     label=f"this recording: {recorded:,} spins")
        axes.set_xlim(min(axes.get_xlim()[0], recorded / 2), max(axes.get_xlim()[1],
                                                                 recorded * 2))
    axes.set_xlabel("spins recorded")
    axes.set_ylabel("chance of \"more often than chance\" at 1% (%)")
    axes.set_ylim(0, 100)
    # Two lines, so that a long wheel's name is not cut at the right.
    axes.set_title(f"How many spins to see the bias of {what}\n(the choice hits "
                   f"{100 * figures.hit_rate:.2f}% of spins, chance {100 * CHANCE:.2f}%)",
                   fontsize=10)
    axes.legend(loc="upper left", fontsize=8)
    axes.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    return save(figure, path)
