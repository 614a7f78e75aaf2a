"""What play and replay say about the strategy's choice of streets, as a player runs
them: the check against chance, the random-street baseline and a biased wheel."""

import math
import os
import re

import numpy
import pytest

from command_line import run, run_folder
from paper_table import read_spins
from paper_table.analysis import choice_check
from paper_table.show import charts
from paper_table.table.wheel import Wheel

import Velloran

QUICK = ["--no-charts", "--no-live-stats"]


def choice_lines(out):
    return [line for line in out.splitlines() if line.startswith(("choice against chance",
                                                                   "one-sided exact"))]


def test_play_checks_the_spins_every_wheel_dealt_and_plays_them_with_random_streets(tmp_path):
    status, out, err = run(["play", "--sessions", "3", "--out", str(tmp_path), *QUICK])
    assert (status, err) == (0, "")
    folder = run_folder(out)
    hits = spins = 0
    for seed in (1, 2, 3):
        won = choice_check.choice_hits(
            read_spins(os.path.join(folder, f"session-00{seed}-seed-{seed}", "spins.txt")),
            Velloran)
        hits, spins = hits + sum(won), spins + len(won)
    first, second = choice_lines(out)
    assert first.startswith(f"choice against chance, over the spins the 3 wheels dealt after "
                            f"their first 13: {hits} hits in {spins} spins")
    assert "chance 24/37 = 64.86%" in first and "p = " in second
    assert "assumes a fair wheel" not in out
    assert "random streets: the same spins played 1000 times" in out
    assert "of 3000 sessions" in out and "the strategy's own: won" in out
    with open(os.path.join(folder, "choice.txt"), encoding="utf-8") as kept:
        assert kept.read().splitlines() == [line for line in out.splitlines() if line.startswith(
            ("choice against", "one-sided", "random streets:", "the strategy's own:"))]


def test_with_a_bias_every_exact_figure_says_it_assumes_a_fair_wheel(tmp_path):
    status, out, err = run(["play", "--sessions", "2", "--bias", "7:5,17:5", "--out",
                            str(tmp_path), *QUICK])
    assert (status, err) == (0, "")
    exact = [line for line in out.splitlines() if re.search(r"\bexact |24/37", line)]
    assert len(exact) == 4
    assert all("(assumes a fair wheel)" in line for line in exact)


def test_the_replay_figure_depends_on_the_recording_alone(tmp_path):
    spins = tmp_path / "spins.txt"
    wheel = Wheel(11)
    spins.write_text(",".join(str(wheel.spin()) for _ in range(13 + 400)))
    reports = []
    for options in ([], ["--sessions", "4", "--wait", "2", "--base-unit", "0.5",
                         "--mode", "Normal", "--goal", "5"]):
        status, out, err = run(["replay", "--spins", str(spins), "--out",
                                str(tmp_path / str(len(options))), *options, *QUICK])
        assert (status, err) == (0, "")
        reports.append(choice_lines(out))
    verdict = choice_check.check_recording(read_spins(spins), Velloran)
    assert reports[0] == reports[1] == choice_check.lines(
        verdict, "over the whole recording (every spin after its first 13)")


def test_the_summary_chart_sets_the_strategys_profit_among_the_random_repetitions():
    means = numpy.random.default_rng(1).normal(-2, 5, 1000)
    figure = charts.summary_figure([120, 60], [True, False], None, "USD", "run",
                                   baseline=(means, -11.4))
    panel = figure.axes[2]
    labels = {text.get_text() for text in panel.get_legend().get_texts()}
    assert labels == {"random streets (1000 repetitions)", "the strategy's choice -11.40"}
    assert sum(patch.get_height() for patch in panel.patches) == 1000
    assert panel.get_lines()[0].get_xdata()[0] == -11.4


def test_a_biased_wheel_favours_its_numbers_by_their_weights():
    wheel = Wheel(1, {7: 5, 0: 2.5})
    counts = numpy.bincount([wheel.spin() for _ in range(42_500)], minlength=37)
    for number, share in ((7, 5 / 42.5), (0, 2.5 / 42.5), (8, 1 / 42.5)):
        expected = 42_500 * share
        assert abs(counts[number] - expected) < 4 * math.sqrt(expected)


@pytest.mark.parametrize("argv, message", [
    (["play", "--bias", "37:5"], "'37:5': 37 is not a number from 0 to 36"),
    (["play", "--bias", "7:0"], "the weight 0 is not a positive finite number"),
    (["play", "--bias", "7:-2"], "the weight -2 is not a positive finite number"),
    (["play", "--bias", "7:inf"], "the weight inf is not a positive finite number"),
    (["play", "--bias", "7:nan"], "the weight nan is not a positive finite number"),
    (["play", "--bias", "7:1e308,8:1e308"], "the weights add up to more than a float holds"),
    (["play", "--bias", "7:5,07:2"], "number 7 is given more than once"),
    (["play", "--bias", "7"], "'7' is not NUMBER:WEIGHT"),
    (["play", "--bias", "7:5,"], "'' is not NUMBER:WEIGHT"),
    (["replay", "--spins", "THIRTEEN"], "needs at least 14 results (the table's history of "
                                        "13 before the first spin, then at least one spin), "
                                        "found only 13"),
])
def test_bad_biases_and_recordings_without_a_spin_are_refused_in_one_line(tmp_path, argv,
                                                                           message):
    thirteen = tmp_path / "thirteen.txt"
    thirteen.write_text(",".join(map(str, range(13))))
    argv = [str(thirteen) if arg == "THIRTEEN" else arg for arg in argv]
    status, out, err = run([*argv, "--out", str(tmp_path / "out")])
    assert status == 2 and message in err and err.count("\n") == 1
    assert not os.path.exists(tmp_path / "out")


def test_a_module_without_the_simulator_leaves_the_choice_unchecked_in_words():
    import types

    from paper_table.show import choice_report

    strategy_only = types.SimpleNamespace(find_street=Velloran.find_street)
    for check in (lambda: choice_report.of_play(strategy_only, None),
                  lambda: choice_report.of_replay(strategy_only, [1] * 20, 1, None)):
        with pytest.raises(ValueError, match="no Velloran_Simulate_Live"):
            check()
