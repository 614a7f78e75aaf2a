"""The chart of `velloran table`: the power of the choice test against the spins
recorded (`analysis.power`), drawn with matplotlib on the charts' shared basics."""

from paper_table.analysis.power import POWER, curve
from paper_table.table.chart_basics import save


def write_chart(path, figures, what):
    """Power against spins, with the 80% line and the spins needed, in the format the
    path's suffix names (PNG, SVG or PDF), written whole or not at all."""
    from matplotlib.figure import Figure

    spins, chance = curve(figures.hit_rate, figures.spins_needed)
    figure = Figure(figsize=(8, 4.5))
    axes = figure.add_subplot()
    axes.semilogx(spins, 100 * chance, color="tab:blue", label="power of the choice test")
    axes.axhline(100 * POWER, color="grey", linestyle="--", label=f"{100 * POWER:.0f}%")
    if figures.spins_needed:
        axes.axvline(figures.spins_needed, color="tab:red", linestyle=":",
                     label=f"{figures.spins_needed:,} spins")
    axes.set_xlabel("spins recorded")
    axes.set_ylabel("chance of \"more often than chance\" at 1% (%)")
    axes.set_ylim(0, 100)
    axes.set_title(f"How many spins to see the bias: {what}, choice hits "
                   f"{100 * figures.hit_rate:.2f}%")
    axes.legend(loc="lower right")
    axes.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    return save(figure, path)
