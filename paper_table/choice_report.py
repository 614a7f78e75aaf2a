"""What a run of play or replay says about the strategy's choice of streets: the
check of its hits against chance and the same spins played with random streets."""

import dataclasses

from . import choice_check, random_baseline, summary
from .live_rules import Rules

FAIR_WHEEL = " (assumes a fair wheel)"


@dataclasses.dataclass
class Analysis:
    lines: list
    baseline_means: object         # the random repetitions' mean profit per session
    own_mean: float                # the strategy's mean profit per session


def fair_wheel_note(table_settings):
    """Marks exact figures, which hold for a fair wheel, when the table had a bias."""
    return FAIR_WHEEL if table_settings.bias else ""


def of_replay(velloran, recorded, results, settings, table_settings, sessions):
    """The check over the whole recording (whatever the sessions played of it) and
    `sessions` random-street sessions one after another on it."""
    verdict = choice_check.check_recording(recorded, velloran)
    baseline = random_baseline.for_recording(recorded, sessions,
                                             Rules.of(settings, table_settings))
    return _analysis(verdict, "over the whole recording (every spin after its first 13)",
                     baseline, results, settings, table_settings)


def of_play(velloran, results, settings, table_settings):
    """The check over every session's wheel, each read from its own history, and
    random-street sessions on the same wheels."""
    verdict = choice_check.check_recordings([result.table.history for result in results],
                                            velloran)
    baseline = random_baseline.for_wheels([result.seed for result in results],
                                          Rules.of(settings, table_settings),
                                          table_settings.bias, most=table_settings.max_spins)
    wheels = "1 wheel" if len(results) == 1 else f"{len(results)} wheels"
    return _analysis(verdict, f"over the spins the {wheels} dealt after their first 13",
                     baseline, results, settings, table_settings)


def _analysis(verdict, what, baseline, results, settings, table_settings):
    own_mean = summary.mean_profit(results, settings)
    lines = choice_check.lines(verdict, what, fair_wheel_note(table_settings))
    lines += random_baseline.lines(baseline, [result.outcome for result in results], own_mean,
                                   settings.currency)
    return Analysis(lines, baseline.mean_profits(), own_mean)
