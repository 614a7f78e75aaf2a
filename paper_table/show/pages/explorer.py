"""The odds explorer: one page over an exact grid of settings (goal x max loss for
every chip, mode and wait), with heat maps of the chance of the goal and of the
expected loss per session and per hour, the frontier of the best settings and, when
given, the ruin and target chances of a few bankrolls.

The grid arrives as plain cells (one dict per setting) and goes into the page as
JSON; the controls' glue (explorer.js) picks the cells of the chosen chip, mode,
wait and pace and hands them to plotly with `Plotly.update`. With the exact engine
compiled to WebAssembly (engine.py), the page also answers settings typed into it
(typed.js): two side by side, the player's own bankroll, and the maps recomputed
for another balance."""

import base64
import importlib.resources

import plotly.graph_objects as go

from paper_table.show.advice_charts import MODE_COLOURS
from paper_table.show.pages.document import chart, json_script, page, row, text

# The figures of a cell, in the order the heat maps' hover text reads them (explorer.js
# hands them to plotly in this order).
HOVER_FIGURES = ("chance", "p_loss_limit", "p_table_limit", "expected_profit", "minutes",
                 "expected_table_spins", "expected_staked_spins", "profit_per_hour",
                 "largest_stake", "largest_loss", "states")
MAPS = (("chance-map", "chance of the goal (%)", "Viridis"),
        ("loss-session-map", "expected loss per session", "Reds"),
        ("loss-hour-map", "expected loss per hour", "Reds"))
REFUSED_GREY = "#b0b0b0"


def _hover(currency):
    c = text(f" {currency}".rstrip())
    return ("goal %{x}, max loss %{y}<br>"
            "chance of the goal %{customdata[0]:.3f}%<br>"
            "loss limit reached %{customdata[1]:.3%}<br>"
            "table limit reached %{customdata[2]:.3%}<br>"
            f"expected profit %{{customdata[3]:.2f}}{c}<br>"
            "expected time %{customdata[4]:.1f} min (%{customdata[5]:.1f} spins, "
            "%{customdata[6]:.1f} staked)<br>"
            f"profit per hour %{{customdata[7]:.2f}}{c}<br>"
            f"largest stake %{{customdata[8]:.2f}}{c}<br>"
            f"largest loss %{{customdata[9]:.2f}}{c}<br>"
            "states %{customdata[10]}<extra></extra>")


def _heat_map(title, colours, grid, currency):
    """Two traces over goal x max loss: the figures (filled in by the controls' glue)
    and a grey layer over the refused cells that says why each was refused."""
    figure = go.Figure()
    figure.add_trace(go.Heatmap(x=grid["goals"], y=grid["max_losses"], z=None,
                                colorscale=colours, hoverongaps=False, name="figures",
                                hovertemplate=_hover(currency)))
    figure.add_trace(go.Heatmap(x=grid["goals"], y=grid["max_losses"], z=None,
                                colorscale=[[0, REFUSED_GREY], [1, REFUSED_GREY]],
                                showscale=False, hoverongaps=False, name="refused",
                                hovertemplate="goal %{x}, max loss %{y}<br>refused:<br>"
                                              "%{text}<extra></extra>"))
    # The setting chosen on the frontier, marked when the maps show its chip and mode.
    figure.add_trace(go.Scatter(x=[], y=[], mode="markers", name="chosen", hoverinfo="skip",
                                showlegend=False,
                                marker=dict(symbol="square-open", size=14, color="black",
                                            line=dict(width=3))))
    unit = f" ({currency})" if currency and "%" not in title else ""
    figure.update_layout(title=text(title + unit), height=360,
                         margin=dict(t=50, b=50, l=60, r=20),
                         xaxis_title=text(f"goal ({currency})"),
                         yaxis_title=text(f"max loss ({currency})"))
    return figure


def _frontier(cells, frontier, currency):
    """Expected loss per session against the chance of the goal, as the advisor draws
    it: every solved cell faint in its mode's colour, the frontier on top; hovering or
    clicking a frontier point names its settings."""
    figure = go.Figure()
    for mode, colour in MODE_COLOURS.items():
        solved = [cell for cell in cells if cell["refusal"] is None and cell["mode"] == mode]
        figure.add_trace(go.Scatter(
            x=[cell["chance"] for cell in solved],
            y=[-cell["expected_profit"] for cell in solved], mode="markers",
            name=f"{mode} settings", hoverinfo="skip",
            marker=dict(color=colour, size=4, opacity=0.3)))
    figure.add_trace(go.Scatter(
        x=[point["chance"] for point in frontier],
        y=[-point["expected_profit"] for point in frontier], mode="lines+markers",
        name="frontier", text=[text(point["label"]) for point in frontier],
        hovertemplate="%{text}<extra></extra>", marker=dict(size=8, color="black"),
        line=dict(color="black")))
    figure.update_layout(title="frontier: the least expected loss for each chance",
                         height=400, legend=dict(orientation="h", y=-0.25),
                         xaxis_title="chance of the goal (%)",
                         yaxis_title=text(f"expected loss per session ({currency})"))
    return figure


def series_title(point):
    # Short lines: the panel is a third of the page wide, and plotly clips a title.
    return (text(f"chip {point['chip']}, {point['mode']}, goal {point['goal']}, max loss "
                 f"{point['max_loss']}:") + "<br>sessions until the bankroll doubles"
            "<br>or falls below the max loss")


def _bankroll(point, currency):
    """Ruin and target chances of a few bankrolls for one frontier point; a click on
    another frontier point shows its own (explorer.js)."""
    rows = point["series"]
    custom = [[row["expected_final"], row["expected_sessions"]] for row in rows]
    figure = go.Figure()
    for key, name, colour in (("ruin", "ruin", "#d62728"),
                              ("target", "bankroll doubled", "#2ca02c")):
        figure.add_trace(go.Bar(
            x=[str(row["bankroll"]) for row in rows], y=[100 * row[key] for row in rows],
            name=name, marker_color=colour, customdata=custom,
            hovertemplate=f"bankroll %{{x}}: {name} %{{y:.3f}}%<br>expected final "
                          f"%{{customdata[0]:.2f}} {text(currency)}<br>expected sessions "
                          "%{customdata[1]:.1f}<extra></extra>"))
    figure.update_layout(barmode="group", height=420, margin=dict(t=90),
                         legend=dict(orientation="h", y=-0.25),
                         yaxis=dict(title="chance (%)", range=[0, 100]),
                         xaxis=dict(title=text(f"bankroll ({currency})"), type="category"),
                         title=dict(text=series_title(point), font_size=13, y=0.98,
                                    yanchor="top"))
    return figure


def _select(element_id, label, values, chosen=None):
    options = "".join(f'<option value="{i}"{" selected" if value == chosen else ""}>'
                      f"{text(value)}</option>" for i, value in enumerate(values))
    return (f'<label>{text(label)} <select id="{element_id}">{options}</select></label>')


def _number(element_id, label, value, step="any"):
    shown = "" if value is None else text(value)
    return (f'<label>{text(label)} <input id="{element_id}" type="number" step="{step}" '
            f'value="{shown}" size="8"></label>')


def _typed_side(side, setting, grid):
    """The inputs of one typed setting (A or B)."""
    modes = "".join(f'<option{" selected" if mode == setting["mode"] else ""}>{text(mode)}'
                    f"</option>" for mode in grid["modes"])
    paces = "".join(f'<option value="{text(pace)}"{" selected" if i == 0 else ""}>'
                    f"{text(pace)}</option>" for i, pace in enumerate(grid["paces"]))
    chips = "".join(f'<option value="{text(chip)}">' for chip in grid["chips"])
    return (f'<fieldset><legend>setting {side.upper()}</legend>'
            + _number(f"{side}-balance", "balance", grid["balance"])
            + _number(f"{side}-goal", "goal", setting["goal"])
            + _number(f"{side}-max_loss", "max loss", setting["max_loss"])
            + f'<label>chip <input id="{side}-base_unit" type="number" step="any" '
              f'list="table-chips" value="{text(setting["chip"])}" size="6"></label>'
            + f'<datalist id="table-chips">{chips}</datalist>' * (side == "a")
            + f'<label>mode <select id="{side}-mode">{modes}</select></label>'
            + _number(f"{side}-wait", "wait", setting["wait"], step="1")
            + _number(f"{side}-street_limit", "street limit", grid.get("street_limit"))
            + f'<label>seconds per spin <select id="{side}-pace">{paces}</select></label>'
            + _number(f"{side}-max_minutes", "max minutes (empty: none)",
                      None if grid.get("max_minutes") is None else f"{grid['max_minutes']:g}")
            + f'<p id="{side}-state" class="note"></p></fieldset>')


def _typed(grid, opening):
    """The typed view: two settings side by side with their differences, the final
    balances of both, the player's own bankroll, and the maps recomputed for A's
    balance (typed.js)."""
    other = next((mode for mode in grid["modes"] if mode != opening["mode"]), opening["mode"])
    b = {**opening, "mode": other}
    return ['<section id="typed-view"><style>#typed-view label { display: inline-block; '
            "margin: 0.2em 1.2em 0.2em 0; white-space: nowrap; } #typed-view input { width: "
            "7em; } #typed-figures { margin: 0.8em 0; }</style><h2>Your own numbers</h2>",
            '<p id="engine-state" class="note">Loading the exact engine…</p>',
            '<div id="typed" class="row" data-solving="0" '
            'style="grid-template-columns: repeat(2, minmax(0, 1fr))">',
            _typed_side("a", opening, grid), _typed_side("b", b, grid), "</div>",
            '<table id="typed-figures"><thead><tr><th>figure</th><th>A</th><th>B</th>'
            '<th>B − A</th></tr></thead><tbody id="typed-rows"></tbody></table>',
            '<div id="typed-finals"></div>',
            '<h2>Your bankroll</h2><p class="controls">'
            + _number("own-bankroll", "bankroll", 2 * grid["balance"])
            + _number("own-sessions", "sessions (empty: until the target or ruin)", None,
                      step="1")
            + _number("own-target", "target", 4 * grid["balance"])
            + _number("own-hours", "hours (an evening; empty: none)", None)
            + _number("own-ruin", "ruin at most (%)", 5)
            + '<button id="own-solve">solve</button></p>'
            '<p class="note">Sessions of setting A one after another while the bankroll '
            "covers its max loss; with hours, an evening: sessions until its table time runs "
            "out at A's pace, the last one ended by the time left, and the smallest bankroll "
            "whose evening keeps ruin at or under the chance.</p>"
            "<p id=\"bankroll-answer\" class=\"note\" style=\"white-space: pre-line\"></p>",
            '<p><button id="recompute">Recompute the maps for the balance of A</button> '
            '<span id="map-progress" class="note"></span></p></section>']


def _cap_words(grid):
    """The page's time limit in the commands' words ("" without one)."""
    if grid.get("max_spins") is None:
        return ""
    return (f", each session ended after {grid['max_minutes']:g} minutes "
            f"({grid['max_spins']} table spins) at the latest")


def explorer_html(grid, frontier, title="Velloran odds explorer", engine=None, systems=None):
    """The page. `grid` holds "balance", "currency", the axes "goals", "max_losses",
    "chips", "modes", "waits", "paces" (seconds per spin), optionally the "chip" the
    controls show first, and "cells": one dict per
    chip x mode x wait x goal x max loss with "refusal" (None, or why the cell has no
    figures) and the figures of HOVER_FIGURES (probabilities of the endings from 0 to
    1, the chance in %), of which "minutes" and "profit_per_hour" are lists, one value
    per pace. `frontier` lists cells with a "label" naming their settings and,
    optionally, "series": rows of "bankroll", "ruin", "target", "expected_final" and
    "expected_sessions" for the bankroll panel. `systems` is the systems panel of
    the page's setting ("title", "rows" and the "pairs" of system and bet with their
    labels). `engine` is the exact engine's JavaScript (engine.py): with it, the page
    computes any typed setting itself, the systems panel included; without, it says
    that typing needs the built engine and shows the systems of the page's setting."""
    currency = grid["currency"]
    body = [f"<h1>{text(title)}</h1>",
            f'<p class="note">Exact odds of one session from a balance of '
            f"{text(grid['balance'])} {text(currency)} on a fair single-zero wheel, under "
            f"the live-session rules{text(_cap_words(grid))}. Hover a cell for all its "
            "figures; grey cells are refused settings (hover for why).</p>",
            '<p class="controls">',
            _select("chip", "chip", grid["chips"], grid.get("chip")),
            _select("mode", "mode", grid["modes"]),
            _select("wait", "wait (losing streak sat out)", grid["waits"]),
            _select("pace", "seconds per spin", grid["paces"]), "</p>"]
    body.append(row([chart(_heat_map(name, colours, grid, currency), element_id)
                     for element_id, name, colours in MAPS]))
    panels = [chart(_frontier(grid["cells"], frontier, currency), "frontier")]
    with_series = [point for point in frontier if point.get("series")]
    if with_series:
        # The panel opens on the frontier's setting nearest an even chance.
        panels.append(chart(_bankroll(min(with_series, key=lambda p: abs(p["chance"] - 50)),
                                      currency), "bankroll"))
    with_systems = bool(systems and any("chance" in r for r in systems["rows"]))
    if with_systems:
        from paper_table.show.pages.systems_panel import systems_figure

        panels.append(chart(systems_figure(systems, currency), "systems"))
    body += [row(panels),
             '<p id="picked" class="note">Click a frontier point to show its settings in '
             "the maps and its bankrolls in the panel.</p>"]
    if with_systems and engine is not None and frontier:
        # The page's engine solves the systems again for setting A and a frontier click.
        body.append('<p id="systems-state" class="note">The systems panel follows setting A '
                    "below and the frontier point clicked.</p>")
    scripts = []
    if engine is not None and frontier:
        opening = min([p for p in frontier if p.get("series")] or frontier,
                      key=lambda p: abs(p["chance"] - 50))
        body += _typed(grid, opening)
        # As base64 in a JSON block: no text of the engine can close a script there.
        body.append(json_script("velloran-engine",
                                base64.b64encode(engine.encode("utf-8")).decode("ascii")))
        scripts.append("typed.js")
    else:
        body.append('<p id="engine-state" class="note">Typing your own numbers needs the '
                    "page's exact engine (WebAssembly), which was not built where this page "
                    "was written; the grid above is complete.</p>")
    data = {**grid, "hover_figures": HOVER_FIGURES,
            "frontier": [{**point, "series_title": series_title(point)} for point in frontier],
            "systems": systems.get("pairs", []) if with_systems else []}
    body.append(json_script("explorer-data", data))
    files = importlib.resources.files(__package__)
    return page(title, body, [files.joinpath(name).read_text("utf-8")
                              for name in ["explorer.js", *scripts]])
