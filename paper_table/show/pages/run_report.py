"""The report of a run of play or replay: its settings, its summary (played against
exact), interactive versions of the summary charts and the list of its sessions, each
linking to its chart and files by paths relative to the run's folder, so that the
page opens from the folder without a server."""

import importlib.resources
import urllib.parse

import plotly.graph_objects as go
from plotly.subplots import make_subplots

from paper_table.show import charts
from paper_table.show.pages.document import chart, json_script, page, row, text

WIN, LINE, BAND = charts.WIN, charts.LINE, "rgba(44,160,44,0.15)"


def _histogram(figure, finals, exact, currency, start, note=""):
    # Every share on the page is in %: one unit for one quantity.
    figure.add_trace(go.Histogram(x=finals, histnorm="percent", nbinsx=30,
                                  marker_color=LINE, opacity=0.6,
                                  name=f"played ({len(finals)} sessions)"), row=1, col=1)
    support = [(float(b), p) for b, p in (exact or {}).get("final_balances", ()) if p > 0]
    if support:
        figure.add_trace(go.Bar(x=[b for b, _ in support], y=[100 * p for _, p in support],
                                marker_color="black", opacity=0.7,
                                name=f"exact distribution{note}",
                                hovertemplate=f"%{{x:.2f}} {text(currency)}: "
                                              "%{y:.2f}%<extra>exact</extra>"), row=1, col=1)
    if exact is not None and start is not None:
        expected = start + exact["expected_profit"]
        figure.add_vline(x=expected, line_dash="dash", line_color=WIN, row=1, col=1,
                         annotation_text=text(f"exact expected {expected:,.2f}{note}"))
    if start is not None:
        figure.add_vline(x=start, line_dash="dot", line_color="grey", row=1, col=1,
                         annotation_text=text(f"start {start:,.2f}"),
                         annotation_position="bottom right")
    figure.update_xaxes(title_text=text(f"final balance ({currency})"), row=1, col=1)
    figure.update_yaxes(title_text="sessions (%)", row=1, col=1)


def _baseline(figure, means, own, currency, column):
    """Where the strategy's mean profit falls among the random-street repetitions'."""
    figure.add_trace(go.Histogram(x=list(means), histnorm="percent", nbinsx=30,
                                  marker_color="grey", opacity=0.6,
                                  name="random streets: mean profit of each repetition"),
                     row=1, col=column)
    figure.add_vline(x=own, line_color=LINE, line_width=2, row=1, col=column,
                     annotation_text=text(f"the strategy's own {own:,.2f}"))
    figure.update_xaxes(title_text=text(f"mean profit per session ({currency})"), row=1,
                        col=column)
    figure.update_yaxes(title_text="repetitions (%)", row=1, col=column)


def _running_share(figure, wins, exact, note=""):
    shares = [100 * share for share in charts.running_share(wins)]
    sessions = list(range(1, len(shares) + 1))
    if exact is not None and sessions:
        p = exact["percentage"] / 100
        # As in summary.png: a band over fewer sessions says nothing.
        judged = sessions[charts.FEWEST_TO_JUDGE - 1:]
        bands = [charts.band(p, n) for n in judged]
        if judged:
            figure.add_trace(go.Scatter(x=judged, y=[100 * high for _, high in bands],
                                        mode="lines", line_width=0, showlegend=False,
                                        hoverinfo="skip"), row=1, col=2)
            figure.add_trace(go.Scatter(x=judged, y=[100 * low for low, _ in bands],
                                        mode="lines", line_width=0, fill="tonexty",
                                        fillcolor=BAND, name="95% band", hoverinfo="skip"),
                             row=1, col=2)
        figure.add_trace(go.Scatter(x=[1, sessions[-1]], y=[100 * p] * 2, mode="lines",
                                    line=dict(color=WIN, dash="dash"),
                                    name=f"exact chance {100 * p:.2f}%{note}"), row=1, col=2)
    figure.add_trace(go.Scatter(x=sessions, y=shares, mode="lines", line_color=LINE,
                                name="won so far",
                                hovertemplate="after %{x} sessions: %{y:.1f}% won"
                                              "<extra></extra>"), row=1, col=2)
    figure.update_xaxes(title_text="sessions played", row=1, col=2)
    figure.update_yaxes(title_text="won sessions (%)", range=[-2, 102], row=1, col=2)


def summary_figure(finals, wins, exact, currency, start=None, baseline=None, note=""):
    """The final balances beside the exact distribution and its expected value (from
    the start balance `start`), the running share of won sessions against the exact
    chance with its 95% band and, with a `baseline` (the random-street repetitions'
    mean profits, the strategy's own), where the strategy falls among random streets.
    `note` follows the labels of exact figures (a biased wheel's)."""
    titles = ["where the sessions ended: final balances",
              "is the won share within the exact chance's band?"]
    if baseline is not None:
        titles.append("did the choice of streets beat random streets?")
    figure = make_subplots(rows=1, cols=len(titles), subplot_titles=titles)
    _histogram(figure, finals, exact, currency, start, note)
    _running_share(figure, wins, exact, note)
    if baseline is not None:
        _baseline(figure, *baseline, currency, 3)
    figure.update_layout(height=440, barmode="overlay", legend=dict(orientation="h", y=-0.2))
    return figure


def _link(label, path):
    """A link to `path` relative to the report; text and address both escaped."""
    if not path:
        return ""
    address = urllib.parse.quote(path.replace("\\", "/"))
    return f'<a href="{text(address)}">{text(label)}</a>'


def _shown(value):
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, list):
        return ", ".join(map(str, value))
    return "" if value is None else str(value)


def _settings_table(settings):
    rows = "".join(f'<tr><th>{text(name)}</th><td class="text">{text(_shown(value))}</td></tr>'
                   for name, value in settings.items())
    return f'<table id="settings">{rows}</table>'


def _sessions_table(sessions, currency):
    head = ("<tr><th>session</th><th>seed</th><th>outcome</th>"
            f"<th>final balance ({text(currency)})</th><th>spins</th><th>staked spins</th>"
            "<th>files</th></tr>")
    rows = []
    for session in sessions:
        links = " ".join(_link(label, path) for label, path in session["files"].items())
        rows.append(f'<tr><td class="text">{_link(session["name"], session["folder"])}</td>'
                    f'<td>{text(session["seed"])}</td>'
                    f'<td class="text">{text(session["outcome"])}</td>'
                    f'<td>{text(session["balance"])}</td><td>{session["spins"]}</td>'
                    f'<td>{session["staked_spins"]}</td><td class="text">{links}</td></tr>')
    return f'<table id="sessions">{head}{"".join(rows)}</table>'


def _posterior_section(posterior, currency):
    """The band of the recording's wheel: Velloran's expected profit per session beside
    its two yardsticks, and the verdict."""
    head = ("<tr><th>per session</th><th>expected profit</th><th>90% band</th>"
            "<th>fair wheel</th><th>above zero</th></tr>")
    names = (("velloran", "Velloran"), ("random_streets", "random streets"),
             ("flat", "flat betting on 24 numbers"),
             ("margin_over_random", "Velloran less random streets"))
    rows = "".join(
        f'<tr><td class="text">{text(label)}</td>'
        f"<td>{posterior[key]['mean']:.2f} {text(currency)}</td>"
        f"<td>{posterior[key]['low']:.2f} to {posterior[key]['high']:.2f}</td>"
        f"<td>{posterior[key]['fair']:.2f}</td>"
        f"<td>{100 * posterior[key]['above_zero']:.0f}% of the wheels</td></tr>"
        for key, label in names)
    about = f"The wheel, {posterior['about']}."
    return (f'<div id="posterior"><h2>The table\'s wheel</h2><p>{text(about)}</p>'
            f'<table>{head}{rows}</table><p id="posterior-verdict"><strong>Verdict:</strong> '
            f'{text(posterior["verdict"])}</p></div>')


def _story_section(stories, currency, start):
    """One session at a time, spin by spin: its balance over the table's spins beside
    what happened at the spin in hand (session_story.js steps through it)."""
    options = "".join(f'<option value="{i}">{text(story["name"])}</option>'
                      for i, story in enumerate(stories["sessions"]))
    controls = ('<p class="controls"><label>session <select id="story-session">'
                f'{options}</select></label><button id="story-back">&larr; spin</button>'
                '<input id="story-spin" type="range" min="1" value="1" style="width:40%">'
                '<button id="story-next">spin &rarr;</button></p>')
    shown = len(stories["sessions"])
    note = (f'<p class="note">The first {shown} sessions of the run, each to its '
            f'{stories["most_spins"]:,}th spin at most; every session folder holds its whole '
            "story in spin_by_spin.csv.</p>")
    return ('<div id="story"><h2>A session, spin by spin</h2>' + controls
            + row(['<div id="story-chart"></div>', '<div id="story-detail"></div>'])
            + note + json_script("story-data", {**stories, "currency": currency,
                                                "start": start}) + "</div>")


STORY_STYLE = ("<style>table.counter td.chosen { background: #d8ecd8; font-weight: bold; }"
               "#story-detail p { margin: 0.4em 0; }</style>")


def report_html(title, settings, lines, sessions, exact=None, currency="", files=None,
                start=None, verdict=None, baseline=None, note="", posterior=None,
                stories=None):
    """The page: the verdict in words first, then the summary and its charts, the
    sessions, and the settings last. `settings` maps each option to its value, `lines`
    are the summary's printed lines, `sessions` a list of dicts with "name", "seed",
    "outcome", "balance" (text with two decimals), "spins", "staked_spins",
    "complete", "folder" and "files" (label to path, both relative to the report),
    `exact` the exact odds of the settings (with "percentage" and "final_balances")
    or None, `files` the run's own files (label to relative path), `start` the balance
    sessions start from, `verdict` the run in words, `baseline` (random repetitions'
    mean profits, the strategy's own), `note` the mark of exact figures and
    `posterior` what a replay's recording says about its wheel (`Posterior.as_json()`)
    and `stories` the first sessions spin by spin ({"columns", "most_spins",
    "sessions": [{"name", "spins", "cut", "rows"}]}, rows as spin_by_spin.csv has them)."""
    finished = [session for session in sessions if session["complete"]]
    finals = [float(session["balance"]) for session in finished]
    wins = [session["outcome"] == "Won" for session in finished]
    links = " ".join(_link(label, path) for label, path in (files or {}).items())
    summary = ('<div><h2>Summary</h2><ul id="summary">'
               + "".join(f"<li>{text(line)}</li>" for line in lines) + "</ul>"
               + (f'<p id="run-files">{links}</p>' if links else "") + "</div>")
    body = [f"<h1>{text(title)}</h1>"]
    if verdict:
        body.append(f'<p id="verdict"><strong>{text(verdict)}</strong></p>')
    body.append(summary)
    if finished:
        body.append(chart(summary_figure(finals, wins, exact, currency, start, baseline, note),
                          "summary-chart"))
    if posterior:
        body.append(_posterior_section(posterior, currency))
    scripts = []
    if stories and stories["sessions"]:
        body += [STORY_STYLE, _story_section(stories, currency, start)]
        scripts.append(importlib.resources.files(__package__).joinpath("session_story.js")
                       .read_text("utf-8"))
    body += ["<h2>Sessions</h2>", _sessions_table(sessions, currency),
             f"<div><h2>Settings</h2>{_settings_table(settings)}</div>",
             json_script("report-data", {"settings": settings, "lines": lines,
                                         "sessions": sessions, "exact": exact,
                                         "verdict": verdict, "posterior": posterior})]
    return page(title, body, scripts)
