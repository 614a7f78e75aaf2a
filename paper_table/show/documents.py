"""One vocabulary for every command's JSON document (`--json`).

Every document opens with `settings` (the settings it answered, `currency` among them)
and `answer` (its answer in words), then its figures. Chances are probabilities from 0
to 1 in every key; profits are signed (a loss is negative), while a key named for a loss
(`largest_loss`) holds its size; `table_spins` count every spin of the wheel at the table,
`staked_spins` only the spins with a stake on the layout; times are `expected_minutes`
or `hours`. docs/commands.md lists every command's keys.
"""

from paper_table.table.checks import CURRENCY


def answer_document(settings, answer, **figures):
    """A command's JSON document: its `settings` (with the currency), its `answer` in
    words, then its figures."""
    return {"settings": {**settings, "currency": CURRENCY}, "answer": answer, **figures}


def probability(percentage):
    """A chance the module gives in % as the documents give every chance: 0 to 1."""
    return None if percentage is None else percentage / 100


def exact_json(figures):
    """The exact odds of a session (the module's dict) as the documents give them."""
    return {"chance": probability(figures["percentage"]),
            "expected_profit": figures["expected_profit"],
            "expected_staked_spins": figures["expected_spins"]}
