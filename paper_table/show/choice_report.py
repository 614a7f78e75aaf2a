"""What a run of play or replay says about the strategy's choice of streets: the
check of its hits against chance and the same spins played with random streets."""

import dataclasses

from paper_table.analysis import choice_check
from paper_table.analysis import posterior as wheel_posterior
from paper_table.analysis import random_baseline
from paper_table.show import summary


@dataclasses.dataclass
class Analysis:
    lines: list
    baseline_means: object         # the random repetitions' mean profit per session
    own_mean: float                # the strategy's mean profit per session
    words: tuple = ()              # the two verdicts: against chance, against random streets
                                   # (a replay's: the posterior's, about its wheel)
    posterior: object = None       # a replay's `posterior.Posterior` of its recording


def _needs_simulator(velloran):
    """Refuses, in words the run's summary shows, a module without the simulator that
    plays the random streets (a stand-in holding only the strategy, say)."""
    if getattr(velloran, "Velloran_Simulate_Live", None) is None:
        raise ValueError("this build of Velloran has no Velloran_Simulate_Live, which "
                         "plays the random streets")


def of_replay(velloran, recorded, sessions, record):
    """The check over the whole recording (whatever the sessions played of it) and
    `sessions` random-street sessions one after another on it, for the run `record`."""
    _needs_simulator(velloran)
    verdict = choice_check.check_recording(recorded, velloran)
    baseline = random_baseline.for_recording(velloran, recorded, sessions, record.setting)
    analysis = _analysis(verdict, "over the whole recording (every spin after its first 13)",
                         baseline, record)
    # What the recording says about its wheel: the very posterior `velloran table` gives
    # for these spins and settings, so that both commands tell one verdict. Whether the
    # choice beats random streets is its to say; the random repetitions above only say
    # how these sessions' own profit compares.
    post = wheel_posterior.posterior(velloran, recorded, record.setting)
    analysis.posterior = post
    analysis.lines += wheel_posterior.lines(post, record.settings.currency)
    analysis.words = (analysis.words[0], wheel_posterior.choice_words(post))
    return analysis


def of_play(velloran, record):
    """The check over every session's wheel, each read from its own history, and
    random-street sessions on the same wheels, for the run `record`."""
    _needs_simulator(velloran)
    results, table_settings = record.results, record.table_settings
    verdict = choice_check.check_recordings([result.table.history for result in results],
                                            velloran)
    baseline = random_baseline.for_wheels(
        velloran, [result.seed for result in results], record.setting, table_settings.bias,
        most=table_settings.max_spins)
    wheels = "1 wheel" if len(results) == 1 else f"{len(results)} wheels"
    return _analysis(verdict, f"over the spins the {wheels} dealt after their first 13",
                     baseline, record)


def _analysis(verdict, what, baseline, record):
    settings = record.settings
    own_mean = summary.mean_profit(record.results, settings)
    lines = choice_check.lines(verdict, what, summary.fair_wheel_note(record.table_settings))
    lines += random_baseline.lines(baseline, [result.outcome for result in record.results],
                                   own_mean, settings.currency)
    words = (choice_check.in_words(verdict),
             random_baseline.verdict(random_baseline.share_as_good(baseline, own_mean)))
    return Analysis(lines, baseline.mean_profits(), own_mean, words)
