"""Interactive pages drawn with plotly: the odds explorer and the report of a run.

Each page is one HTML file that works offline: plotly's code is embedded in it, and
the figures it shows are embedded as JSON beside the charts, so that a test (or a
curious player) can read them back. The writers take plain data and return HTML text;
their callers decide where and how the file is written."""
