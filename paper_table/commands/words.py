"""The words every command shows alike: a chance, a session's time limit and the minutes
by which it has ended."""

from paper_table.table import checks


def percent(probability):
    """A probability in %, with three decimals, or in scientific form when it is above 0
    yet would show as 0.000% (a tiny chance is not no chance): the engine's words."""
    return checks._engine()._percent(float(probability))


def chance_text(percentage):
    """A chance given in %, in the same words as percent()."""
    return percent(percentage / 100)


def cap_words(setting):
    """The words every command shows of a session's time limit ("" without one)."""
    if setting.max_spins is None:
        return ""
    return (f", each session ended after {setting.max_minutes:g} minutes "
            f"({setting.max_spins} table spins) at the latest")


def spread_words(row):
    """The minutes by which a session has ended with 50%, 90% and 99% chance."""
    minutes = [row.length_minutes(share) for share in (50, 90, 99)]
    return "/".join("-" if m is None else f"{m:.1f}" for m in minutes)
