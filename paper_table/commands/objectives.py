"""What a recommendation makes best: the objectives, their words, and the order of
advisor cells by each."""

import math


OBJECTIVES = ("chance", "loss-per-hour", "loss-per-session")
OBJECTIVE_WORDS = {"chance": "the highest chance of reaching the goal",
                   "loss-per-hour": "the smallest expected loss per hour at the table",
                   "loss-per-session": "the smallest expected loss per session"}


def objective_key(objective):
    """A sort key of advisor cells: the best cell for `objective` sorts first; ties go
    to the higher chance, then the smaller loss per session."""
    if objective == "chance":
        return lambda cell: (-cell.chance, cell.expected_loss)
    if objective == "loss-per-hour":
        return lambda cell: (cell.loss_per_hour if math.isfinite(cell.loss_per_hour)
                             else math.inf, -cell.chance)
    if objective == "loss-per-session":
        return lambda cell: (cell.expected_loss, -cell.chance)
    raise ValueError(f"unknown objective {objective!r}: choose {', '.join(OBJECTIVES)}")
