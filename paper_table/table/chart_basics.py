"""The basics every chart of the paper table shares, drawn with matplotlib on its Agg
canvas (no display needed): the colours, a figure made without pyplot's global state,
amounts on an axis, and `save`, which writes a chart under a temporary name and renames
it, so that a chart file is either complete or absent. The session's balance chart
(`balance_chart`) and the charts of `show/` draw on these; nothing else does."""

WIN, LOSS, LINE = "#2ca02c", "#d62728", "#1f77b4"
START, GOAL, FLOOR = "#7f7f7f", "#2ca02c", "#d62728"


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


def write_png(figure, file, metadata=None):
    """Writes `figure` as a PNG into the open binary `file` (text `metadata` stored)."""
    figure.savefig(file, format="png", metadata=metadata or {})


def save(figure, path, metadata=None):
    """Writes `figure` at `path` in the format its suffix names (PNG, SVG or PDF; PNG
    for any other), whole or not at all (under a temporary name created exclusively,
    then renamed); the path. `metadata` (text notes) is stored in a PNG only."""
    from paper_table.runs.files import chart_format, write_whole

    form = chart_format(path) or "png"
    if form == "png":
        return write_whole(path, lambda file: write_png(figure, file, metadata), "wb")
    return write_whole(path, lambda file: figure.savefig(file, format=form), "wb")


def stored_text(path):
    """The text notes of a PNG chart file, such as its "Points"."""
    from PIL import Image

    with Image.open(path) as image:
        return dict(image.text)
