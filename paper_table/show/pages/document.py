"""The frame every page shares: one HTML document with plotly's code embedded once,
the charts as plotly fragments, the page's own data as JSON, and text escaped."""

import html
import json
import math

import plotly.io
import plotly.offline

from paper_table.runs.files import PAGE_MARK, PAGE_START

# Marks a page as the paper table's own, so that a later run may replace it (and
# nothing else): every page begins with OPENING, which files.is_page looks for.
GENERATOR = PAGE_MARK.decode()
OPENING = PAGE_START.decode()

STYLE = """
body { font-family: sans-serif; margin: 1em auto; padding: 0 1em; max-width: 1500px; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: right; }
th { background: #f2f2f2; } td.text { text-align: left; }
.controls label { margin-right: 1.2em; }
.row { display: grid; gap: 0.5em; }
.note { color: #555; font-size: 0.9em; }
.refused { color: #8a1c1c; }
"""


def text(value):
    """`value` as HTML text: whatever a user or a file put in it stays text."""
    return html.escape(str(value), quote=True)


def _finite(value):
    """`value` with every NaN or infinity as None: JSON has no word for them."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(item) for item in value]
    return value


def json_script(element_id, data):
    """`data` as a JSON block the page's scripts (and tests) read back. Every `<`, `>`
    and `&` is written as a JSON escape, so no text in it can close the script."""
    encoded = (json.dumps(_finite(data), allow_nan=False, separators=(",", ":"))
               .replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026"))
    return f'<script type="application/json" id="{text(element_id)}">{encoded}</script>'


def chart(figure, element_id):
    """A plotly figure as a fragment of the page, drawn into the element `element_id`."""
    return plotly.io.to_html(figure, full_html=False, include_plotlyjs=False,
                             div_id=element_id,
                             config={"displaylogo": False, "displayModeBar": False})


def row(fragments):
    """Charts side by side in equal columns. The columns are fixed before any chart is
    drawn, since plotly sizes a chart by its place when it draws it."""
    return (f'<div class="row" style="grid-template-columns: repeat({len(fragments)}, '
            f'minmax(0, 1fr))">{"".join(fragments)}</div>')


def page(title, body, scripts=()):
    """The whole document: `body` is a list of HTML fragments, `scripts` inline code
    run after them (the controls' glue)."""
    glue = "".join(f"<script>{script}</script>" for script in scripts)
    return (f"{OPENING}<title>{text(title)}</title><style>{STYLE}</style>"
            f'<script type="text/javascript">{plotly.offline.get_plotlyjs()}</script>'
            f"</head><body>{''.join(body)}{glue}</body></html>\n")
