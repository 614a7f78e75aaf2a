"""The one error type of the paper table's refusals, shared by every part of it."""


class CommandError(ValueError):
    """A command that cannot go on; its message is the one line the user sees."""
