"""The advisor's commands as a player uses them: advise and bankroll answer plainly,
time figures follow --seconds-per-spin, and every refusal is one line with exit 2
that leaves the player's files alone."""

import re

import matplotlib.image
import pytest

import Velloran
from command_line import run
from paper_table.analysis import advisor, series
from paper_table.table import money



def frontier_rows(text):
    """{level: the frontier line's words} of advise's output."""
    return {int(words[0].rstrip("%")): words for words in map(str.split, text.splitlines())
            if words and re.fullmatch(r"\d+%", words[0])}


# -- advise -------------------------------------------------------------------------
def test_advise_lists_the_cheapest_setting_for_each_chance(tmp_path):
    status, out, err = run(["advise", "--balance", "40", "--chips", "0.5,1,2.5",
                            "--mode", "conservative", "--seconds-per-spin", "45",
                            "--chart", str(tmp_path / "advice.png")])
    assert status == 0, err
    assert "600 settings, " in out and "cannot stake their first spin" in out
    rows = frontier_rows(out)
    assert rows and min(rows) == 5
    for level, words in rows.items():
        chance, chip, goal, max_loss, mode = words[1:6]
        assert mode == "Conservative" and float(chance.rstrip("%")) >= level
        cell = advisor.solve_cell(Velloran, 4000, *(money.to_cents(float(amount)) for amount
                                                    in (goal, max_loss, chip)),
                                  mode, seconds_per_spin=45)
        # Caveats (a single bet, a large loss risked for the goal) may follow the figures.
        assert words[6:11] == [f"{cell.expected_loss:.2f}", f"{cell.largest_loss:.2f}",
                             f"{cell.largest_stake:.2f}", f"{cell.loss_per_hour:.2f}",
                             f"{cell.minutes:.1f}"]
    assert re.search(r"^Under Conservative, the exact search picks chip (0\.5|1|2\.5) ", out,
                     re.M)
    assert matplotlib.image.imread(tmp_path / "advice.png").shape[:2] == (480, 1120)


def test_advise_names_the_settings_it_could_not_solve():
    # Chip 0.01 at a balance of a million: chains far past the bound, refused at once.
    status, out, err = run(["advise", "--balance", "1000000", "--chips", "0.01,100000",
                            "--mode", "Normal", "--street-limit", "1000000"])
    assert status == 0, err
    refused = [line for line in out.splitlines() if line.startswith("refused: chip 0.01, ")]
    assert len(refused) == 5 and "states, more than the" in refused[0]
    assert re.search(r"^\.\.\. and \d+ more settings refused$", out, re.M)
    assert frontier_rows(out)           # the chip that solves still gets its frontier


def test_advise_shows_each_waiting_count_with_the_same_chance_and_price():
    status, out, err = run(["advise", "--balance", "20", "--chips", "1", "--mode", "Normal",
                            "--wait", "0,3"])
    assert status == 0, err
    for words in frontier_rows(out).values():
        line = " ".join(words)
        zero, three = (float(m) for m in re.findall(r"wait \d: [-\d.]+/h, ([\d.]+) min", line))
        assert three > zero


# -- bankroll -----------------------------------------------------------------------
def test_bankroll_answers_plainly_and_says_when_ruin_cannot_happen(tmp_path):
    status, out, err = run(["bankroll", "--bankroll", "1000", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--sessions", "3", "--target", "1030",
                            "--chart", str(tmp_path / "bankroll.png")])
    assert status == 0, err
    answer = Velloran.Velloran_Exact_Series(1, 1000, 20, 50, 3, mode="Conservative",
                                            street_limit=1000, target=1030)
    assert "chance of ruin (the bankroll falls below the max loss 50" in out
    # Three sessions lose at most 48 each: 856 is left, far above 50.
    assert "ruin cannot happen: 3 sessions that each lose the most a session can lose " \
           "(48.00) leave 856.00" in out
    assert f"chance of reaching the target 1030: {100 * answer['target']:.3f}%" in out
    assert f"expected final bankroll: {answer['expected_final']:.2f}" in out
    hours = answer["expected_table_spins"] * 30 / 3600
    assert f"expected sessions: {answer['expected_sessions']:.2f}; expected time at the " \
           f"table: {hours:.2f} hours" in out
    medians = dict(series.quantiles(answer["final_bankrolls"]))
    assert f"median {medians[0.5]:.2f}" in out
    assert matplotlib.image.imread(tmp_path / "bankroll.png").shape[:2] == (420, 1100)


def test_a_target_out_of_reach_says_so_as_ruin_does():
    # Twenty sessions that each win 20 (the most one can) leave 1400: 1500 is out of reach.
    status, out, err = run(["bankroll", "--bankroll", "1000", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--sessions", "20", "--target", "1500"])
    assert status == 0, err
    assert "and the target 1500 cannot be reached;" in out
    assert ("the target 1500 cannot be reached: 20 sessions that each win the most a session "
            "can win (20.00) leave 1400.00, below the target 1500") in out
    assert "chance of reaching the target" not in out
    # One session more than it takes: reachable, with its chance.
    status, out, err = run(["bankroll", "--bankroll", "1000", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--sessions", "25", "--target", "1500"])
    assert "cannot be reached" not in out and "chance of reaching the target 1500: " in out


# -- recommendations named for what they are ---------------------------------------------
@pytest.mark.parametrize("argv, words", [
    # At chip 5 a session is one bet of 40 (win 20, or lose 40 and stop): no progression.
    (["odds", "--balance", "100", "--goal", "20", "--max-loss", "50", "--chips", "1,5"],
     "The exact search picks chip 5 (each session is a single bet of 40.00, not a "
     "progression): "),
    # The best chance of the grid risks the whole balance for a goal of 5.
    (["advise", "--balance", "100", "--chips", "0.1,0.5"],
     "chip 0.1, goal 5, max loss 100, Conservative, wait 0 (it risks 100.00 to win 5.00, "
     "20 to 1): "),
    # The loss per hour is smallest where the sessions sit out most spins for hours.
    (["advise", "--balance", "100", "--chips", "0.1", "--wait", "4", "--optimise",
      "loss-per-hour"],
     "wait 4 (its sessions last 12.5 hours on average, longer than a sitting: the loss per "
     "hour favours sessions that last for hours): "),
])
def test_a_recommendation_says_what_it_is(argv, words):
    status, out, err = run(argv)
    assert status == 0, err
    # advise opens with its answer; odds ends with its recommendation.
    assert words in out.splitlines()[0 if argv[0] == "advise" else -1]


def test_bankroll_ruin_is_possible_when_the_worst_sessions_reach_it():
    status, out, err = run(["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss",
                            "50", "--base-unit", "1", "--sessions", "4"])
    assert status == 0, err
    assert "ruin cannot happen" not in out
    ruin = float(re.search(r"chance of ruin .*: ([\d.]+)%", out).group(1))
    assert 0 < ruin < 100


@pytest.mark.parametrize("pairs, answer", [
    ([(10, 0.5), (20, 0.5)], [10, 10, 10, 20, 20]),
    ([(5, 0.0), (10, 0.05), (20, 0.9), (30, 0.05)], [10, 20, 20, 20, 20]),
    # Sums that miss 1 by a rounding step still reach the top level.
    ([(1, 0.3), (2, 0.3), (3, 0.4 - 1e-15)], [1, 1, 2, 3, 3]),
])
def test_quantiles_of_a_final_bankroll(pairs, answer):
    assert [value for _, value in series.quantiles(pairs)] == answer


@pytest.mark.parametrize("bankroll, sessions, target, possible", [
    (1000, 3, None, False), (194, 3, None, False), (193.99, 3, None, True),
    (1000, None, 1100, True)])
def test_ruin_is_possible_only_when_the_worst_sessions_reach_it(bankroll, sessions, target,
                                                                  possible):
    # Three losses of 48 from 194 leave 50: the bankroll still covers the max loss.
    worst = series.worst_case(money.to_cents(bankroll), 5000, 4800, sessions)
    answer = Velloran.Velloran_Exact_Series(1, bankroll, 20, 50, sessions, mode="Conservative",
                                            street_limit=1000, target=target)
    assert worst.ruin_possible is answer["ruin_possible"] is possible
    assert (answer["ruin"] > 0) is possible


# -- refusals ---------------------------------------------------------------------
@pytest.mark.parametrize("argv, message", [
    (["advise"], "the following arguments are required: --balance"),
    (["advise", "--balance", "0"], "the balance must be above 0"),
    (["advise", "--balance", "100", "--mode", "bold"], "is not a mode: choose Conservative"),
    (["advise", "--balance", "100", "--wait", "1,x"], "argument --wait: not a whole number"),
    (["advise", "--balance", "100", "--seconds-per-spin", "0"], "must be above 0"),
    (["advise", "--balance", "100", "--seconds-per-spin", "nan"], "must be above 0"),
    (["advise", "--balance", "100", "--chart", "{file}"], "exists and is not a PNG chart"),
    (["advise", "--balance", "1000000", "--chips", "0.01", "--mode", "Normal"],
     "none of the 200 settings could be solved"),
    (["odds", "--seconds-per-spin", "4000"], "at most 3600 seconds"),
    (["odds", "--chart", "{file}"], "exists and is not a PNG chart"),
    (["play", "--seconds-per-spin", "-1", "--out", "{tmp}/out"], "must be above 0"),
    (["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50", "--base-unit", "1"],
     "give --sessions, --target or both"),
    (["bankroll", "--bankroll", "40", "--goal", "20", "--max-loss", "50", "--base-unit", "1",
      "--sessions", "3"], "the bankroll 40 is below the max loss 50: no session could start"),
    (["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50", "--base-unit", "1",
      "--target", "100"], "the target 100 must be above the bankroll 100"),
    (["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50", "--base-unit", "7",
      "--sessions", "3"], r"the first stake, 8 streets .* \(56.00\), is more than the max loss"),
    (["bankroll", "--bankroll", "100", "--goal", "0", "--max-loss", "50", "--base-unit", "1",
      "--sessions", "3"], "the goal must be above 0"),
    (["bankroll", "--bankroll", "100", "--goal", "20", "--max-loss", "50", "--base-unit", "1",
      "--sessions", "3", "--chart", "{file}"],
     "exists and is not a PNG chart"),
])
def test_a_refusal_is_one_line_and_exit_2(tmp_path, argv, message):
    (tmp_path / "file").write_text("notes")
    argv = [arg.format(file=tmp_path / "file", tmp=tmp_path) for arg in argv]
    status, out, err = run(argv)
    assert status == 2 and out == ""
    assert err.count("\n") == 1 and "error: " in err, err
    assert re.search(message, err), err
    assert (tmp_path / "file").read_text() == "notes"
    assert not (tmp_path / "out").exists()


def test_a_chart_never_replaces_a_file_named_like_its_temporary(tmp_path):
    chart = tmp_path / "odds.png"
    for name in ("odds.png.part", ".odds.png.part"):
        (tmp_path / name).write_text("mine")
    status, _, err = run(["odds", "--chips", "1,2.5", "--chart", str(chart)])
    assert status == 0, err
    assert matplotlib.image.imread(chart).shape[:2] == (820, 800)
    assert sorted(p.name for p in tmp_path.iterdir()) == [".odds.png.part", "odds.png",
                                                         "odds.png.part"]
    assert (tmp_path / "odds.png.part").read_text() == "mine"


def test_play_keeps_its_clock_at_the_pace_given(tmp_path):
    def session_times(pace):
        status, out, err = run(["play", "--sessions", "2", "--no-charts", "--no-live-stats",
                                "--seconds-per-spin", str(pace), "--out", str(tmp_path)])
        assert status == 0, err
        return [(int(spins), 3600 * int(h) + 60 * int(m) + int(s)) for spins, h, m, s in
                re.findall(r"(\d+) spins \(\d+ staked\), (\d+):(\d\d):(\d\d)", out)]

    slow, fast = session_times(90), session_times(30)
    assert len(slow) == len(fast) == 2
    # The same seeded sessions: each spin takes 60 s longer on the slow clock.
    for (spins, slow_time), (same_spins, fast_time) in zip(slow, fast):
        assert spins == same_spins and slow_time - fast_time == 60 * spins
