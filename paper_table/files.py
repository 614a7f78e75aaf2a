"""Checks on the files the paper table may replace, and writing a file whole."""

import os
import tempfile

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The mark in the head of every page the paper table writes (see pages.document).
PAGE_MARK = b'<meta name="generator" content="Velloran paper table">'
PAGE_HEAD = 200          # bytes of a page that hold its mark


def _starts_with(path, sample, size):
    """True for a regular file (not a link) whose first `size` bytes hold `sample`."""
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    try:
        with open(path, "rb") as file:
            return sample in file.read(size)
    except OSError:
        return False


def is_png(path):
    """True for a regular file that is a PNG image (a chart that may be replaced)."""
    return _starts_with(path, PNG_SIGNATURE, len(PNG_SIGNATURE))


def is_page(path):
    """True for a regular file that is a page the paper table wrote."""
    return _starts_with(path, PAGE_MARK, PAGE_HEAD)


def write_temporary(folder, name, text):
    """Writes `text` to a new file in `folder` (created exclusively, so a planted link
    is never followed) and returns its path, to be renamed over `name` when complete."""
    handle, partial = tempfile.mkstemp(dir=folder, prefix=f".{name}.", suffix=".part")
    try:
        # mkstemp makes the file private; a page is as readable as any file the user makes.
        os.chmod(partial, 0o666 & ~_umask())
        with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as file:
            file.write(text)
    except BaseException:
        os.remove(partial)
        raise
    return partial


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_whole(path, text):
    """Writes `text` at `path` under a temporary name, then renames it into place."""
    folder, name = os.path.split(os.path.abspath(path))
    partial = write_temporary(folder, name, text)
    try:
        os.replace(partial, path)
    except BaseException:
        os.remove(partial)
        raise
    return path
