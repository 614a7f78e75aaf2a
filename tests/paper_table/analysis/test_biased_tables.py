"""What a recording says about its wheel: the posterior band of Velloran's profit and
its verdict, and the spins the choice test needs to see a bias."""

import dataclasses
import json
import math
import re
import types

import matplotlib.image
import numpy
import pytest

import Velloran
from command_line import run
from paper_table.analysis import posterior, power
from paper_table.analysis.choice_check import CHANCE, binomial_verdict
from paper_table.table.setting import Setting

RULES = Setting.of(100, 20, 50, 1, street_limit=1000, mode="Conservative", waits=(0,))
HOT = {7: 3, 17: 3, 32: 3}


def recording(wheel, spins, rng):
    wheel = numpy.asarray(wheel, dtype=float)
    return list(rng.choice(37, size=spins, p=wheel / wheel.sum()))


STREET_13_15 = {13: 3, 14: 3, 15: 3}
# A light sample, enough for a verdict on these recordings.
LIGHT = dict(wheels=40, sessions_per_wheel=2000, random_sessions=500)


def test_the_evidence_is_the_dirichlet_multinomial_chance_of_the_results():
    # Two results on one number: 1/37, then (alpha + 1) / (37 alpha + 1) for the second.
    counts = numpy.zeros(37)
    counts[5] = 2
    alphas = numpy.array([0.5, 1.0, 30.0])
    expected = numpy.log(1 / 37 * (alphas + 1) / (37 * alphas + 1))
    assert posterior.log_evidence(counts, alphas) == pytest.approx(expected)
    # A wheel held ever closer to fair gives a recording the fair wheel's chance, 37^-N.
    counts = numpy.bincount(numpy.random.default_rng(1).integers(37, size=500), minlength=37)
    assert posterior.log_evidence(counts, [1e9])[0] == pytest.approx(-500 * math.log(37))


def test_a_fair_looking_recording_keeps_the_fair_wheel_and_a_biased_one_drops_it():
    rng = numpy.random.default_rng(5)
    fair = posterior.counts_of(recording([1] * 37, 600, rng))
    hot = posterior.counts_of(recording(power.wheel_of_bias(STREET_13_15), 1500, rng))
    assert posterior.hyperposterior(fair)[0] > posterior.FAIR_PRIOR
    assert posterior.hyperposterior(hot)[0] < 1e-6
    assert posterior.hyperposterior(fair, 0)[0] == 0
    wheels, is_fair = posterior.draw_wheels(fair, 40, rng)
    assert abs(is_fair.mean() - posterior.hyperposterior(fair)[0]) <= 1 / 40
    assert numpy.allclose(wheels.sum(axis=1), 1) and (wheels[is_fair] == 1 / 37).all()


def test_on_fair_recordings_the_band_holds_the_fair_figure_and_claims_no_edge():
    fair = posterior.fair_wheel(Velloran, RULES)
    assert fair.exact
    assert fair.profit == pytest.approx(
        Velloran.Velloran_Exact_Odds(1, 100, 20, 50, "Conservative", 1000)["expected_profit"])
    for seed in range(6):
        results = recording([1] * 37, 600, numpy.random.default_rng(100 + seed))
        post = posterior.posterior(Velloran, results, RULES, seed=seed, **LIGHT)
        assert post.velloran.fair == fair.profit and post.margin.fair == 0
        assert post.velloran.low <= fair.profit <= post.velloran.high
        assert post.margin.low <= 0 <= post.margin.high
        assert "likely make money" not in post.verdict
        assert "no sign yet that its choice" in post.verdict


def test_a_recording_of_a_street_three_times_as_likely_finds_the_profit():
    wheel = power.wheel_of_bias(STREET_13_15)
    truth = posterior.velloran_on(Velloran, RULES, wheel, 100_000, 7)["expected_profit"]
    post = posterior.posterior(Velloran, recording(wheel, 5000, numpy.random.default_rng(1)),
                               RULES, **LIGHT)
    assert truth > 2 and post.velloran.low <= truth <= post.velloran.high
    assert post.velloran.low > post.velloran.fair and post.velloran.low > post.random_streets.high
    assert post.verdict == ("Velloran would likely make money at this table (100% of the "
                            "plausible wheels); its choice of streets likely does better "
                            "than random streets")
    # Flat betting's expected loss follows from the wheel: the hot street lifts the
    # average cover only a little.
    assert post.flat.mean < 0


def test_a_wheel_whose_choice_seldom_loses_gets_fewer_sessions_when_the_player_waits():
    fair = posterior.fair_wheel(Velloran, RULES)
    near_fair = numpy.random.default_rng(1).dirichlet([1000] * 37)
    assert posterior.sessions_on(near_fair, fair, 2, 10_000) == 10_000
    one_number = numpy.full(37, 1e-6)
    one_number[5] = 1
    assert posterior.sessions_on(one_number, fair, 0, 10_000) == 10_000
    for wait in (2, 10):
        assert posterior.sessions_on(one_number, fair, wait, 10_000) == \
            posterior.FEWEST_SESSIONS
    # A recording of one number over and over, waiting 2: the drawn wheels are extreme,
    # the posterior still ends in seconds.
    post = posterior.posterior(Velloran, [5] * 300, dataclasses.replace(RULES, waits=(2,)),
                               wheels=10, sessions_per_wheel=2000, random_sessions=200)
    assert post.fair_posterior < 1e-6 and post.velloran.low > 0


@pytest.mark.parametrize("above_zero, margin, words", [
    (0.97, 0.97, "would likely make money at this table (97%"),
    (0.5, 0.2, "cannot tell whether Velloran would make money"),
    (0.01, 0.99, "would likely lose money at this table (profit above zero on only 1%"),
])
def test_the_verdict_says_what_the_band_says(above_zero, margin, words):
    figure = posterior.Figure(0, 0, 0, above_zero, -1)
    post = posterior.Posterior(100, 0.5, 0.5, 10, 10, 1, figure, figure, figure,
                               posterior.Figure(0, 0, 0, margin, 0), (1 / 37,) * 37)
    assert words in post.verdict
    assert ("likely does better than random streets" in post.verdict) == (margin >= 0.95)


def test_the_critical_count_is_where_the_exact_test_turns():
    for spins in (50, 1000, 5000):
        critical = int(power.critical_hits(spins))
        assert binomial_verdict(critical, spins).p_value <= 0.01
        assert binomial_verdict(critical - 1, spins).p_value > 0.01


def test_the_spins_needed_give_80_percent_power_and_fall_as_the_bias_grows():
    assert power.spins_needed(CHANCE) is None and power.spins_needed(0.6) is None
    needed = [power.spins_needed(rate) for rate in (0.66, 0.68, 0.72)]
    assert needed == sorted(needed, reverse=True)
    for rate, spins in zip((0.66, 0.68, 0.72), needed):
        assert power.power(spins, rate) >= 0.8
        assert power.power(int(spins * 0.9), rate) < 0.8


def test_the_choice_hits_more_often_on_a_hot_wheel_than_on_a_fair_one():
    fair, _ = power.hit_rate(Velloran, [1] * 37)
    hot, spins = power.hit_rate(Velloran, power.wheel_of_bias(HOT))
    assert abs(fair - CHANCE) < 0.005 and hot > CHANCE + 0.01 and spins > 100_000


def counting_spins(velloran):
    """`velloran` whose simulator adds the table spins of each run to `spins[0]`."""
    spins = [0]

    def simulate(*settings, **options):
        run = velloran.Velloran_Simulate_Live(*settings, **options)
        played = sum(run[outcome] for outcome in ("won", "lost", "tied", "table_limit",
                                                  "endless", "recording_ended"))
        spins[0] += round(run["expected_table_spins"] * played)
        return run

    return types.SimpleNamespace(Velloran_Simulate_Live=simulate), spins


def test_the_spins_needed_cost_alike_on_a_fair_wheel_and_one_the_choice_never_misses():
    # On a wheel where 7 comes up almost always no losing streak ends a wait: the hit
    # rate once played 400 sessions to the simulator's cut-off, 4e9 spins in minutes.
    work = {}
    for name, wheel in (("fair", [1] * 37), ("7", power.wheel_of_bias({7: 1e308}))):
        counted, spins = counting_spins(Velloran)
        figures = power.of_wheel(counted, wheel, RULES, sessions=2000)
        work[name] = spins[0]
        assert figures.hit_spins <= power.RATE_SPINS
    assert figures.hit_rate == 1 and figures.spins_needed < 100
    assert work["7"] <= 2 * work["fair"]


def test_table_prints_the_posterior_the_verdict_and_the_spins_needed(tmp_path):
    spins = tmp_path / "spins.txt"
    spins.write_text(",".join(map(str, recording(power.wheel_of_bias(HOT), 400,
                                                 numpy.random.default_rng(2)))))
    chart = tmp_path / "power.png"
    status, out, err = run(["table", "--spins", str(spins), "--wheels", "20",
                            "--sessions-per-wheel", "500", "--chart", str(chart)])
    assert (status, err) == (0, "")
    assert "from 400 recorded results: fair with probability" in out
    assert "Velloran's expected profit:" in out and "90% band" in out and "fair wheel" in out
    assert "random streets, same money rules:" in out and "flat betting on 24 numbers" in out
    assert "verdict: " in out
    assert "on the recording's posterior mean wheel the choice hits" in out
    assert "at 1% with 80% power after about" in out
    assert matplotlib.image.imread(chart).shape[2] in (3, 4)

    status, out, err = run(["table", "--bias", "7:3,17:3,32:3", "--json"])
    assert (status, err) == (0, "")
    answer = json.loads(out)
    assert "posterior" not in answer and answer["power"]["wheel"] == "the wheel 7:3,17:3,32:3"
    assert answer["power"]["spins_needed"] > 100 and answer["power"]["hit_rate"] > CHANCE


@pytest.mark.parametrize("argv, message", [
    (["table"], "give a recording (--spins FILE), a bias"),
    (["table", "--bias", "7:0"], "positive finite"),
    (["table", "--bias", "7:2", "--fair-prior", "1"], "prior chance of a fair wheel"),
    (["table", "--bias", "7:2", "--wheels", "2"], "wheels"),
])
def test_table_refuses_what_it_cannot_answer_in_one_line(argv, message):
    status, out, err = run(argv)
    assert status == 2 and out == "" and message in err and err.count("\n") == 1


def test_replay_and_table_give_one_posterior_in_lines_json_and_report(tmp_path, monkeypatch):
    monkeypatch.setattr(posterior, "WHEELS", 20)
    monkeypatch.setattr(posterior, "SESSIONS_PER_WHEEL", 500)
    monkeypatch.setattr(posterior, "RANDOM_SESSIONS_PER_POINT", 200)
    spins = tmp_path / "spins.txt"
    spins.write_text(",".join(map(str, recording(power.wheel_of_bias(STREET_13_15), 1500,
                                                 numpy.random.default_rng(3)))))
    status, out, err = run(["replay", "--spins", str(spins), "--sessions", "2", "--no-charts",
                            "--out", str(tmp_path / "runs"), "--json"])
    assert status == 0 and "replay-002" in err
    answer = json.loads(out)
    lines = "\n".join(answer["choice"]["lines"])
    assert "the wheel, from 1500 recorded results" in lines and "verdict: " in lines
    low, high = answer["mean_profit_interval"]
    assert low <= answer["mean_profit"] <= high
    figures = answer["posterior"]
    assert figures["spins"] == 1500 and figures["band"] == posterior.BAND
    assert figures["velloran"]["low"] <= figures["velloran"]["mean"] <= \
        figures["velloran"]["high"]
    assert figures["verdict"] in lines
    # One verdict on random streets: the summary's is the posterior's.
    assert answer["choice"]["against_random_streets"] in figures["verdict"]
    assert "likely does better than random streets" in answer["answer"]
    status, out, err = run(["table", "--spins", str(spins), "--json"])
    assert (status, err) == (0, "") and json.loads(out)["posterior"] == figures
    report, = (tmp_path / "runs").glob("*/report.html")
    page = report.read_text(encoding="utf-8")
    assert '<div id="posterior">' in page and '<p id="posterior-verdict">' in page
    assert figures["about"] in page
    data = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', page,
                     re.S)
    assert json.loads(data.group(1))["posterior"] == figures


def test_the_mean_profit_of_a_run_shows_its_95_percent_interval():
    from types import SimpleNamespace

    from paper_table.show import summary

    settings = SimpleNamespace(balance=100)
    results = [SimpleNamespace(balance=b) for b in (110, 90, 130, 70)]
    low, high = summary.profit_interval(results, settings)
    half = 1.96 * math.sqrt((100 + 100 + 900 + 900) / 3) / 2
    assert (low, high) == pytest.approx((-half, half))
    assert summary.profit_interval(results[:1], settings) is None
