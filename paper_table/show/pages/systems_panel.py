"""The explorer's comparison panel: Velloran beside the classic betting systems at one
setting of the page, each system's chance of the goal as a bar, its price, time and
worst case in the hover text (the figures of `velloran compare`)."""

import plotly.graph_objects as go

from paper_table.show.pages.document import text


def systems_figure(panel, currency):
    """`panel` holds "title" (the setting, its lines broken by <br>) and "rows": dicts of
    a solved row's figures (`systems.Row.figures`) with its "label", best first."""
    rows = [row for row in panel["rows"] if "chance" in row][::-1]
    c = text(f" {currency}".rstrip())
    figure = go.Figure(go.Bar(
        y=[text(row["label"]) for row in rows], x=[row["chance"] for row in rows],
        orientation="h",
        marker_color=["#000000" if row["system"] == "velloran" else "#1f77b4" for row in rows],
        customdata=[[row["expected_profit"], row["profit_per_hour"], row["expected_minutes"],
                     row["largest_loss"], row["largest_stake"]] for row in rows],
        hovertemplate=("%{y}: chance of the goal %{x:.3f}%<br>"
                       f"expected profit %{{customdata[0]:.2f}}{c} per session, "
                       f"%{{customdata[1]:.2f}}{c} per hour<br>"
                       "expected time %{customdata[2]:.1f} min<br>"
                       f"largest loss %{{customdata[3]:.2f}}{c}, largest stake "
                       f"%{{customdata[4]:.2f}}{c}<extra></extra>")))
    # The title's lines are broken with <br>, the rest of it is text.
    title = "<br>".join(text(line) for line in panel["title"].split("<br>"))
    figure.update_layout(title=dict(text=title, font_size=13, y=0.98, yanchor="top"),
                         height=420, margin=dict(l=200, r=20, t=90, b=50),
                         xaxis=dict(title="chance of the goal (%)", range=[0, 100]))
    return figure
