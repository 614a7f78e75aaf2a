"""Checks on the files the paper table may replace."""

import os

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def is_png(path):
    """True for a regular file that is a PNG image (a chart that may be replaced)."""
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    try:
        with open(path, "rb") as file:
            return file.read(len(PNG_SIGNATURE)) == PNG_SIGNATURE
    except OSError:
        return False
