"""The chart of `velloran compare`: each system's final balances and its chance against
its price, drawn with matplotlib on its Agg canvas (see `balance_chart`)."""

from paper_table.table.balance_chart import START, _figure, _money_axis


# One colour per system, one line style and marker per bet.
COLOURS = {"velloran": "#000000", "flat": "#1f77b4", "martingale": "#d62728",
           "dalembert": "#2ca02c", "fibonacci": "#9467bd", "paroli": "#ff7f0e"}
STYLES = {24: ("-", "o"), 18: ("--", "s"), 12: (":", "^"), 1: ("-.", "D")}


def comparison_figure(rows, finals, start, currency="", title=""):
    """Left: the chance of ending at or below each balance, one step line per row
    (`finals` maps a row's label to its (balances, probabilities)). Right: each row's
    chance of the goal against its expected loss per session."""
    figure = _figure(1200, 560)
    spread, trade = figure.subplots(1, 2)
    for row in rows:
        balances, chances = finals[row.label]
        running, total = [], 0.0
        for p in chances:
            total += p
            running.append(total)
        spread.step(balances, running, where="post", label=row.label,
                    color=COLOURS[row.system], linestyle=STYLES[row.bet][0],
                    linewidth=2.0 if row.system == "velloran" else 1.2)
    spread.axvline(start, color=START, linewidth=0.8)
    spread.set_ylim(-0.02, 1.02)
    spread.set_ylabel("chance of ending at or below")
    spread.set_xlabel(_money_axis(spread.xaxis, currency, "final balance"))
    spread.legend(fontsize=7)
    # Points named by a legend rather than by labels beside them, which overlap where
    # two systems cost and win about the same.
    for row in rows:
        trade.plot(-row.expected_profit, row.chance, STYLES[row.bet][1],
                   color=COLOURS[row.system], label=row.label,
                   markersize=9 if row.system == "velloran" else 6)
    trade.legend(fontsize=7)
    trade.set_xlabel(_money_axis(trade.xaxis, currency, "expected loss per session"))
    trade.set_ylabel("chance of reaching the goal (%)")
    for axes in (spread, trade):
        axes.grid(alpha=0.3)
    if title:
        figure.suptitle(title, fontsize=11)
    return figure
