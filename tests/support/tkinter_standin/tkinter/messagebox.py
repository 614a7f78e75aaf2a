"""Stand-in for tkinter.messagebox: a box needs a window, which the stand-in never has."""

from tkinter import TclError


def showerror(title=None, message=None, **options):
    raise TclError("no display: the tests' tkinter stand-in shows no box")
