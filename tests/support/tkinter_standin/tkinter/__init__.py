"""Stand-in for tkinter, put on the path by the tests only where the interpreter has
none (the CPython that builds and tests the Windows wheel ships without it). Velloran
binds whatever `import tkinter` gives; the tests replace the window itself where they
need it, so this one opens nothing and behaves like a machine without a display."""


class TclError(Exception):
    pass


class Tk:
    def __init__(self, *args, **kwargs):
        raise TclError("no display: the tests' tkinter stand-in opens no window")
