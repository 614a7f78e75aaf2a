"""Runs of the paper table as a person uses them: charts, recorded spins replayed,
the run summary, the odds table and one-line command errors."""

import csv
import io
import json
import os
import pathlib
import re

import matplotlib.image
import pytest

from paper_table import (RECORDING_ENDED, RecordedWheel, SessionSettings, SpinsFileError,
                         TableSettings, cli, play_session, read_spins)
from paper_table.show import charts, summary
from paper_table.commands import session_runs as runs
from paper_table.commands import play
from paper_table.table import money
from paper_table.table.recording import parse_spins
from paper_table.table.wheel import Wheel

import Velloran
from command_line import run, run_folder

EXACT = hasattr(Velloran, "Velloran_Exact_Odds")
needs_exact = pytest.mark.skipif(not EXACT, reason="this Velloran has no Velloran_Exact_Odds")


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


# -- charts -----------------------------------------------------------------------
def legend_labels(axes):
    return {text.get_text() for text in axes.get_legend().get_texts()}


def test_session_chart_shows_levels_and_spins_then_saves_at_its_size(tmp_path):
    context = charts.SessionChart("USD", start=100, goal_line=120, floor=50, settings="unit 1")
    figure = charts.session_figure([0, 1, 2, 3, 4], [100, 92, 104.0, 116.0, 108], context,
                                   "Velloran, s1", "Lost")
    axes, = figure.axes
    assert axes.get_xlabel() == "spin" and axes.get_ylabel() == "balance (USD)"
    levels = {line.get_label(): line.get_ydata()[0] for line in axes.get_lines()[1:]}
    assert levels == {"goal 120 USD": 120, "start 100 USD": 100, "loss floor 50 USD": 50}
    won, lost = (collection.get_offsets().tolist() for collection in axes.collections)
    assert won == [[2, 104], [3, 116]] and lost == [[1, 92], [4, 108]]
    assert "Lost" in axes.get_title() and "108 USD" in axes.get_title()
    figure.canvas.draw()
    ticks = [label.get_text() for label in axes.get_yticklabels()]
    assert ticks and not any(".00" in tick for tick in ticks)        # round money, no cents
    path = charts.save(figure, str(tmp_path / "chart.png"), {"Points": "0,100"})
    assert matplotlib.image.imread(path).shape[:2] == (360, 640)
    assert charts.stored_text(path)["Points"] == "0,100"
    assert os.listdir(tmp_path) == ["chart.png"]        # no partial file left behind


def test_a_session_chart_shows_every_spin_with_the_staked_ones_marked():
    settings = SessionSettings(wait=3, goal=8, max_loss=16, live_stats=False)
    result = play_session(Velloran, settings, TableSettings(), 5, None)
    table = result.table
    assert result.spins > result.staked_spins > 0          # some spins were sat out
    axes, = table.chart_figure([], []).axes
    line = axes.get_lines()[0]
    assert line.get_xdata().tolist() == list(range(result.spins + 1))
    assert line.get_ydata()[-1] == pytest.approx(float(result.balance))
    marked = sorted(x for collection in axes.collections
                    for x, _ in collection.get_offsets().tolist())
    assert marked == [spin.number for spin in table.spins if spin.staked]
    assert axes.get_title().count("\n") <= 1


@pytest.mark.parametrize("sessions", [4, 12])
def test_summary_chart_sets_the_exact_odds_beside_the_sessions(tmp_path, sessions):
    exact = {"percentage": 40.0, "expected_profit": -6.5,
             "final_balances": [(50.0, 0.25), (80, 0.35), (120, 0.4)]}
    finals = [80, 120, 50, 120] * (sessions // 4)
    figure = charts.summary_figure(finals, [final > 100 for final in finals], exact, "USD",
                                   start=100)
    histogram, running = figure.axes
    assert histogram.get_xlabel() == "final balance (USD)"
    assert running.get_xlabel() == "sessions played"
    assert legend_labels(histogram) == {"exact distribution", f"played ({sessions} sessions)",
                                        "exact expected profit -6.50 USD"}
    expected = [line for line in histogram.get_lines() if "expected" in line.get_label()]
    assert expected[0].get_xdata()[0] == pytest.approx(93.5)
    assert running.get_lines()[0].get_ydata().tolist()[:4] == pytest.approx([0, 50, 100 / 3, 50])
    # A band over a handful of sessions would judge nothing: it starts at ten.
    texts = [text.get_text() for text in running.texts]
    if sessions < 10:
        assert legend_labels(running) == {"won so far", "exact chance 40.00%"}
        assert texts == ["too few sessions to judge"]
    else:
        assert legend_labels(running) == {"won so far", "exact chance 40.00%",
                                          "95% band (from 10 sessions)"}
        assert running.collections[0].get_paths()[0].vertices[:, 0].min() == 10
    assert matplotlib.image.imread(charts.save(figure, str(tmp_path / "s.png"))).shape[:2] \
        == (420, 1100)


def test_a_session_chart_stays_readable_when_long_short_or_empty():
    context = charts.SessionChart("USD", 100000, 110000, 50000, "unit 0.1, start 100000, goal "
                                  "+10000, max loss 50000, wait 0, Conservative, street limit "
                                  "1000")
    title = "Velloran, session-001-seed-1"
    many = charts.session_figure(range(2000), [100000 + i % 3 for i in range(2000)], context,
                                 title, "Recording ended after 2000 spins")
    assert not many.axes[0].collections                 # no markers hiding the line
    lone = charts.session_figure([1], [100], context, title, "Tied")
    axes, = lone.axes
    low, high = axes.get_xlim()
    assert axes.get_lines()[0].get_marker() == "o" and low < 1 < high
    for figure in (many, lone):
        figure.canvas.draw()
        box = figure.axes[0].title.get_window_extent()
        assert 0 <= box.x0 and box.x1 <= figure.bbox.width and box.y1 <= figure.bbox.height


@pytest.mark.parametrize("wins, sessions, verdict", [
    (0, 4, "exact chance 40.00%; too few sessions to judge against its 95% band"),
    (2, 9, "too few sessions to judge"),
    (4, 10, "inside its 95% band 9.64-70.36% for 10 sessions"),
    (0, 30, "OUTSIDE its 95% band"),
])
def test_the_summary_judges_the_share_of_wins_from_ten_sessions(wins, sessions, verdict):
    assert verdict in summary.band_line(wins, sessions, {"percentage": 40.0})


@pytest.mark.parametrize("p, n, band", [
    (0.5, 100, (0.402, 0.598)),
    (0.0, 10, (0.0, 0.0)),
    (0.99, 4, (0.8925, 1.0)),          # clipped at 100%
])
def test_the_95_percent_band(p, n, band):
    assert charts.band(p, n) == pytest.approx(band, abs=1e-4)


# -- recordings -------------------------------------------------------------------
@pytest.mark.parametrize("text, column", [
    ("\ufeff# from table 7\r\n1, 2,3,4,5,6,7,8,9,10,11,0,36,17,\r\n# that was all\n", None),
    ("1\n2\n3\n\n4\n# pause\n5\n6\n7\n8\n9\n10\n11\n0\n36,\n17\n", None),
    ("row,result,note\n" + "".join(f"{i},{r},x\n" for i, r in enumerate(
        [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 36, 17], 1)), 2),
])
def test_a_recording_is_a_line_of_results_a_result_per_line_or_a_column(text, column):
    assert parse_spins(text.removeprefix("\ufeff"), column=column) == \
        [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 36, 17]


THIRTEEN = ",".join(["1"] * 13)


@pytest.mark.parametrize("content, message", [
    (b"1\n2\n3\n# 37 in a comment is fine\n4\n37\n", "line 6: '37' is not a whole number"),
    (b"1\nred\n", "line 2: 'red' is not"),
    (b"1\n2\n3\n4.0\n", "line 4: '4.0' is not"),
    (b"1,-2\n", "line 1: '-2' is not"),
    (b"1\n00\n", "line 2: '00' is the double zero"),
    (b"1,2," + b"9" * 5000 + b"\n", "line 1: a field of 5,000 characters is not a whole"),
    (b"# spins\n" + b"1," * 600_000 + b"\n", "line 2: longer than 1,048,576 characters"),
    # A table of row numbers and results is not taken for results.
    (b"1,7\n2,14\n3,0\n", "line 1: several results on a line of a file of several lines"),
    (THIRTEEN.encode() + b"\n5\n", "line 1: several results"),
    (b"", "needs at least 14 results .* found none"),
    (b"# only a comment\n", "found none"),
    (THIRTEEN.encode() + b"\n", "found only 13"),
    (b"\xff\xfe\x00\x01", "is not a text file"),
])
def test_bad_recordings_are_refused_with_their_line(tmp_path, content, message):
    path = tmp_path / "spins.txt"
    path.write_bytes(content)
    with pytest.raises(SpinsFileError, match=message):
        read_spins(path)


@pytest.mark.parametrize("text, column, message", [
    ("n,result\n1,7\n2\n", 2, "line 3: 1 column.*, no column 2"),
    ("n,result\n1,7\n2,\n", 2, "line 3: column 2 is empty"),
    ("n,result\n1,00\n", 2, "line 2: '00' is the double zero"),
])
def test_a_column_of_a_table_is_checked_line_by_line(text, column, message):
    with pytest.raises(SpinsFileError, match=message):
        parse_spins(text, column=column)


RESULTS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 36, 17]


@pytest.mark.parametrize("header, row, column", [
    # A header that starts with # is still the header: the first row is a spin.
    ("#,result", lambda i, r: f"{i},{r}", 2),
    # A quoted field may hold commas: column 3 is the result, not the wheel's column.
    ("player,column,result", lambda i, r: f'"Doe, J",{r % 3 + 1},{r}', 3),
    ('"name, first",result', lambda i, r: f'"x, ""y""",{r}', 2),
], ids=["# header", "quoted comma", "quoted quotes"])
def test_a_column_is_read_as_csv_is_read(tmp_path, header, row, column):
    text = header + "\r\n" + "".join(f"{row(i, r)}\r\n" for i, r in enumerate(RESULTS, 1))
    assert parse_spins(text, column=column) == RESULTS
    path = tmp_path / "table.csv"
    path.write_text("\n" + text, encoding="utf-8-sig", newline="")
    assert read_spins(path, column) == RESULTS


@pytest.mark.parametrize("text, message", [
    ("n,result\n" + "".join(f"{i},{r}\n" for i, r in enumerate(RESULTS, 1)) + '"a,b"\n',
     "line 16: 1 column.*, no column 2"),
    ("n,result\n" + "1,7\n" * 20 + '2,"7\n', "line 22: not a CSV row"),
    ("n,result\n1,7\n# a note\n", "line 3: 1 column.*, no column 2"),   # not a comment
    ("n,result\n1,7\n" + "1," * 600_000 + "\n", "line 3: longer than 1,048,576 characters"),
], ids=["a row without the column", "an open quote", "a # row", "a long line"])
def test_a_table_whose_rows_do_not_all_hold_the_column_is_refused(text, message):
    with pytest.raises(SpinsFileError, match=message):
        parse_spins(text, column=2)


def make_fifo(tmp_path):
    os.mkfifo(tmp_path / "pipe")
    return tmp_path / "pipe"


@pytest.mark.parametrize("where", [lambda tmp_path: "/dev/zero", make_fifo,
                                   lambda tmp_path: tmp_path])
def test_only_a_regular_file_is_read_as_a_recording(tmp_path, where):
    # A pipe would block the open and /dev/zero never end: both refused before reading.
    with pytest.raises(SpinsFileError, match="is not a regular file"):
        read_spins(where(tmp_path))


SETTINGS = [
    (SessionSettings(wait=2, mode="Conservative"), TableSettings(method="doubling")),
    (SessionSettings(base_unit=0.5, balance=60, goal=10, max_loss=30, mode="Normal",
                     live_stats=False), TableSettings(street_limit=4)),
]


@pytest.mark.parametrize("settings, table", SETTINGS)
def test_a_recorded_seeded_wheel_replays_to_the_same_session(tmp_path, settings, table):
    for seed in range(3):
        seeded = play_session(Velloran, settings, table, seed, str(tmp_path / "a"), f"s{seed}")
        recording = read_spins(os.path.join(seeded.session_dir, "spins.txt"))
        replayed = play_session(Velloran, settings, table, None, str(tmp_path / "b"),
                                f"s{seed}", wheel=RecordedWheel(recording))
        assert replayed.table.spins == seeded.table.spins
        assert replayed.table.saved_records == seeded.table.saved_records
        assert replayed.table.saved_balances == seeded.table.saved_balances
        assert replayed.table.calls == seeded.table.calls
        assert (replayed.seed, replayed.complete) == (None, True)


def test_a_session_whose_recording_ends_stops_with_its_files(tmp_path):
    settings = SessionSettings(goal=1000, max_loss=100)      # plays on past the recording
    seeded = play_session(Velloran, settings, TableSettings(), 4, str(tmp_path), "seeded")
    recording = read_spins(os.path.join(seeded.session_dir, "spins.txt"))[:13 + 5]
    spins = tmp_path / "five.txt"
    spins.write_text(",".join(map(str, recording)))
    status, out, err = run(["replay", "--spins", str(spins), "--sessions", "3", "--goal", "1000",
                            "--max-loss", "100", "--out", str(tmp_path / "r")])
    assert (status, err) == (0, "")
    assert "replay-001: Recording ended" in out and "stopped after 5 spins" in out
    assert "the recording ended during session 1 of 3" in out
    folder = os.path.join(run_folder(out), "replay-001")
    record, = read_csv(os.path.join(folder, "history.csv"))
    # The balance after five settled spins; the stake of the sixth never met the wheel.
    assert record["outcome"] == RECORDING_ENDED
    assert record["final_balance"] == money.show(seeded.table.spins[4].balance)
    with open(os.path.join(folder, "balance_history.csv"), newline="") as file:
        assert [len(row) for row in csv.reader(file)] == [2] * 7
    assert len(charts.stored_text(os.path.join(folder, "chart.png"))["Points"].split(";")) == 6
    assert not os.path.exists(os.path.join(run_folder(out), "outbox"))   # no report was sent


def test_a_replay_plays_on_at_the_same_table(tmp_path):
    """The next session reads the last thirteen results the table showed."""
    settings = SessionSettings(goal=8, max_loss=16)
    first = play_session(Velloran, settings, TableSettings(), 2, None)
    results = list(first.table.history)      # its thirteen, then every spin
    wheel = RecordedWheel(results + list(range(37)) * 3)
    one = play_session(Velloran, settings, TableSettings(), None, None, wheel=wheel)
    two = play_session(Velloran, settings, TableSettings(), None, None,
                       wheel=wheel.follow_on())
    assert one.table.spins == first.table.spins
    assert two.table.history[:13] == results[-13:]


def test_the_log_of_a_long_wait_keeps_the_last_list_in_full_and_shortens_the_rest(tmp_path):
    settings = SessionSettings(wait=6, goal=4, max_loss=16, live_stats=False)
    result = play_session(Velloran, settings, TableSettings(charts=False), 2, str(tmp_path),
                          "s1")
    with open(os.path.join(result.session_dir, "velloran.log"), encoding="utf-8") as file:
        lines = file.read().splitlines()
    shortened = [line for line in lines if line.endswith("results, shortened)")]
    assert len(shortened) > 50 and max(map(len, lines[:-1])) <= 250
    assert all(line.startswith("waiting; results so far: [") for line in shortened)
    assert lines[-2] == f"# the last of the {len(shortened)} lists shortened above, in full:"
    assert json.loads(lines[-1]) == list(result.table.history)[:len(json.loads(lines[-1]))]


class StoppedWheel(RecordedWheel):
    """A seeded wheel's spins until the `stop`-th, where Ctrl-C is pressed."""

    def __init__(self, seed, stop):
        wheel = Wheel(seed)
        super().__init__([wheel.spin() for _ in range(stop)])

    def spin(self):
        if not self.left:
            raise KeyboardInterrupt
        return super().spin()


def test_a_session_stopped_part_way_is_marked_incomplete(tmp_path):
    settings = SessionSettings(goal=1000, max_loss=100)
    with pytest.raises(KeyboardInterrupt):
        play_session(Velloran, settings, TableSettings(), None, str(tmp_path), "s1",
                     wheel=StoppedWheel(4, 13 + 6))
    assert os.listdir(tmp_path) == ["s1-incomplete"]
    assert "history.csv" not in os.listdir(tmp_path / "s1-incomplete")
    # Played again, whole: nothing of the stopped one is left to be taken for it.
    play_session(Velloran, settings, TableSettings(), 4, str(tmp_path), "s1")
    assert sorted(os.listdir(tmp_path)) == ["outbox", "s1"]


@pytest.mark.parametrize("stop, status, said", [
    (KeyboardInterrupt, cli.INTERRUPTED, r"interrupted: (session-\S+) was stopped part-way"),
    (OSError(28, "No space left on device"), 2, r"velloran: error: No space left on device"),
])
def test_a_stopped_run_keeps_the_finished_sessions_in_a_summary_marked_interrupted(
        tmp_path, monkeypatch, stop, status, said):
    _, out, _ = run(["play", "--sessions", "2", "--out", str(tmp_path)])
    earlier = run_folder(out)
    before = {name: os.path.getmtime(os.path.join(earlier, name))
              for name in os.listdir(earlier)}
    real = Wheel.spin
    spins = iter(range(10 ** 6))

    def spin(wheel):            # stopped at the 200th spin of the run
        if next(spins) == 200:
            raise stop
        return real(wheel)

    monkeypatch.setattr(Wheel, "spin", spin)
    returned, out, err = run(["play", "--sessions", "50", "--out", str(tmp_path)])
    assert returned == status and re.search(said, err), err
    folder = run_folder(out)
    stopped = sorted(name for name in os.listdir(folder) if name.endswith("-incomplete"))[0]
    stopped = stopped.removesuffix("-incomplete")
    assert os.path.isdir(os.path.join(folder, f"{stopped}-incomplete"))
    assert not os.path.exists(os.path.join(folder, stopped))
    # The sessions that ended are summarised, and the summary says it is partial.
    ended = sorted(name for name in os.listdir(folder) if re.fullmatch(r"session-\d+-seed-\d+",
                                                                        name))
    assert [row["session"] for row in read_csv(os.path.join(folder, "summary.csv"))] == ended
    with open(os.path.join(folder, "run.json"), encoding="utf-8") as file:
        assert json.load(file)["status"] == "interrupted"
    # The earlier run is left as it was.
    assert {name: os.path.getmtime(os.path.join(earlier, name))
            for name in os.listdir(earlier)} == before


# -- a run and its summary --------------------------------------------------------
def test_play_writes_a_summary_that_agrees_with_the_sessions(tmp_path):
    status, out, err = run(["play", "--sessions", "12", "--seed", "5", "--goal", "10",
                            "--max-loss", "40", "--mode", "Normal", "--street-limit", "8",
                            "--no-live-stats", "--out", str(tmp_path)])
    assert (status, err) == (0, "")
    out_dir = pathlib.Path(run_folder(out))
    rows = read_csv(out_dir / "summary.csv")
    assert [row["seed"] for row in rows] == [str(seed) for seed in range(5, 17)]
    for row in rows:
        record, = read_csv(out_dir / row["session"] / "history.csv")
        assert row["outcome"] == record["outcome"]
        assert row["final_balance"] == f"{float(record['final_balance']):.2f}"
        spins = read_spins(out_dir / row["session"] / "spins.txt")
        assert int(row["table_spins"]) == len(spins) - 13
        assert int(row["staked_spins"]) <= int(row["table_spins"])
        # Stakes double from 8 base units and stop at the table's limit of 8 a street.
        assert row["largest_stake"] in ("8.00", "16.00", "32.00", "64.00")
    wins = sum(row["outcome"] == "Won" for row in rows)
    line = next(line for line in out.splitlines() if line.startswith("odds: "))
    assert line.startswith(f"odds: won {100 * wins / 12:.1f}% ({wins} of 12)")
    # Three panels: final balances, the share of won sessions, profit against random streets.
    assert matplotlib.image.imread(out_dir / "summary.png").shape[:2] == (420, 1650)
    if EXACT:
        exact = Velloran.Velloran_Exact_Odds(1, 100, 10, 40, mode="Normal", street_limit=8)
        low, high = charts.band(exact["percentage"] / 100, 12)
        verdict = "inside" if low <= wins / 12 <= high else "OUTSIDE"
        assert f"exact chance {exact['percentage']:.2f}%; {verdict} its 95% band" in line
    else:
        assert "exact odds not shown: this build of Velloran has no" in out


def test_the_progress_bar_shows_on_a_terminal_only(tmp_path):
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    # Charts have nothing to do with the bar: the runs draw none.
    args = cli.parser().parse_args(["play", "--sessions", "2", "--no-charts", "--out",
                                    str(tmp_path)])
    bar, quiet = Terminal(), io.StringIO()
    play.run(args, Velloran, io.StringIO(), bar)
    play.run(args, Velloran, io.StringIO(), quiet)
    assert "2/2" in bar.getvalue() and quiet.getvalue() == ""


# -- mistakes of the user ---------------------------------------------------------
@pytest.mark.parametrize("argv, message", [
    (["play", "--out", "{file}"], "--out .* is a file, not a folder"),
    (["play", "--out", "{file}/sub"], "cannot write into --out .*: Not a directory"),
    (["replay", "--spins", "{tmp}/missing.txt"], "cannot read spins file .*: No such file"),
    (["replay", "--spins", "{bad}"], r"spins file .*, line 2: '37' is not a whole number"),
    (["replay", "--spins", "{bad}", "--column", "0"], "argument --column: must be 1 or more"),
    (["play", "--max-loss", "200"], "the loss limit cannot exceed the balance"),
    (["play", "--goal", "-5"], "the goal must be above 0, not -5"),
    (["play", "--base-unit", "0.25"], "cannot be made from the table's chips"),
    (["play", "--base-unit", "0.1", "--chips", "0.2,0.5"], "cannot be made from the table's"),
    # Once minutes and gigabytes of a search through every cent before the first spin.
    (["play", "--base-unit", "99999999.1", "--chips", "0.2,0.5"], "the first stake, 8 streets"),
    (["play", "--wait", "11"], "--wait 11: a losing streak .* about 153,048 spins .* wait 10 "
                               "or less"),
    (["play", "--sessions", "two"], "argument --sessions: not a whole number"),
    (["play", "--sessions", "0"], "argument --sessions: must be 1 or more"),
    (["play", "--sessions", "100000"], "argument --sessions: must be at most 10,000"),
    # random.Random(-5) deals what random.Random(5) deals.
    (["play", "--seed", "-5"], "argument --seed: must be 0 or more"),
    (["play", "--balance", "1e300", "--max-loss", "50"], "is more than 1,000,000,000"),
    # Sessions that would end before their first stake.
    (["play", "--goal", "0"], "the goal must be above 0"),
    (["play", "--base-unit", "7"], r"the first stake, 8 streets .* \(56.00\), is more than "
                                   "the max loss 50"),
    (["odds", "--balance", "0"], "the balance must be above 0"),
    (["odds", "--chips", "200,500"], "none of the chips 200, 500 can be staked"),
    (["odds", "--chart", "{file}"] if EXACT else ["odds", "--chart"],
     "exists and is not a PNG chart" if EXACT else "needs Velloran_Exact_Odds"),
    (["odds", "--chart", "{tmp}/no/such/folder/odds.png"]
     if EXACT else ["odds", "--chart"], "no such folder" if EXACT else "needs Velloran_Exact_Odds"),
])
def test_a_user_mistake_is_one_line_and_a_non_zero_exit(tmp_path, argv, message):
    (tmp_path / "file").write_text("notes")
    (tmp_path / "bad.txt").write_text("1\n37\n")
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "summary.csv").write_text("my own notes")
    names = {"file": tmp_path / "file", "tmp": tmp_path, "bad": tmp_path / "bad.txt",
             "mine": tmp_path / "mine"}
    argv = [arg.format(**names) for arg in argv]
    if argv[0] != "odds" and "--out" not in argv:
        argv += ["--out", str(tmp_path / "out")]
    status, out, err = run(argv)
    assert status == 2 and out == ""
    assert err.count("\n") == 1 and "error: " in err, err
    assert re.search(message, err), err
    assert not (tmp_path / "out").exists() or os.listdir(tmp_path / "out") == []
    # Nothing of the user's was replaced or removed.
    assert (tmp_path / "file").read_text() == "notes"
    assert os.listdir(tmp_path / "mine") == ["summary.csv"]


@pytest.mark.parametrize("options, message", [
    (["--balance", "100", "--max-loss", "1000"], "the loss limit cannot exceed the balance"),
    (["--goal", "0"], "the goal must be above 0"),
    (["--goal", "-5"], "the goal must be above 0, not -5"),
    (["--balance", "0", "--max-loss", "0"], "the balance must be above 0"),
    (["--mode", "conservativ"], "argument --mode: 'conservativ' is not a mode: choose "
                                "Conservative or Normal"),
    (["--balance", "100,5"], r"not a number: '100,5' \(write decimals with a dot: 100.5\)"),
    (["--chips", "0,5"], "holds a chip of 0 or less .* write a half as 0.5"),
])
@pytest.mark.parametrize("command", ["play", "odds"])
def test_every_command_refuses_a_setting_with_the_same_words(tmp_path, command, options,
                                                              message):
    status, out, err = run([command, *options, "--out", str(tmp_path)] if command == "play"
                           else [command, *options])
    assert (status, out) == (2, "") and err.count("\n") == 1
    assert re.search(message, err), err


@pytest.mark.parametrize("spelling, mode", [("conservative", "Conservative"),
                                            ("NORMAL", "Normal"), ("Normal", "Normal")])
def test_the_mode_is_read_in_any_letter_case(spelling, mode):
    for command in ("play", "odds"):
        assert cli.parser().parse_args([command, "--mode", spelling]).mode == mode


@pytest.mark.parametrize("number, sessions, seed, name", [
    (1, 5, 7, "session-001-seed-7"),
    (42, 10000, None, "session-00042"),
    (10000, 10000, 3, "session-10000-seed-3"),
])
def test_session_folders_sort_in_run_order(number, sessions, seed, name):
    assert runs.session_name("session", number, sessions, seed) == name


def test_the_help_gives_every_option_its_meaning_and_default():
    commands = cli.parser()._subparsers._group_actions[0].choices
    for name, command in commands.items():
        for action in command._actions:
            if action.dest not in ("help", "spins"):
                assert action.help and "default" in action.help, (name, action.dest)
        groups = {group.title: {option for action in group._group_actions
                                for option in action.option_strings}
                  for group in command._action_groups}
        table = {"--chips", "--street-limit", "--casino", "--seconds-per-spin"}
        player = {"--balance", "--goal", "--max-loss", "--mode", "--wait", "--bankroll",
                  "--base-unit"}
        if name in ("play", "replay", "odds"):
            assert table <= groups["table simulation"]
            assert player - {"--bankroll", "--base-unit"} <= groups["player's settings"]
        # Wherever an option appears, it sits in its group.
        everywhere = set().union(*groups.values())
        assert table & everywhere <= groups.get("table simulation", set()), name
        assert player & everywhere <= groups.get("player's settings", set()), name
    text = commands["play"].format_help()
    assert "Conservative|Normal" in text and "(default: 0.1,0.5,1,2.5,5,25,100,500)" in text
    assert {"--light-polls", "--to"} <= {
        option for group in commands["replay"]._action_groups if group.title == "table simulation"
        for action in group._group_actions for option in action.option_strings}


def test_running_out_of_memory_is_one_line(monkeypatch):
    def exhausted(*args):
        raise MemoryError

    monkeypatch.setattr("paper_table.commands.odds.run", exhausted)
    status, out, err = run(["odds"])
    assert (status, out) == (2, "") and re.fullmatch(r"velloran: error: out of memory.*\n", err)


# -- odds -------------------------------------------------------------------------
@needs_exact
def test_odds_does_not_sample_sessions_that_would_take_hours():
    status, out, err = run(["odds", "--balance", "1e9", "--goal", "1e8", "--max-loss", "1e9",
                            "--chips", "0.1,1e6"])
    assert status == 0, err
    assert re.search(r"^ +0\.1  not estimated: ", out, re.M)
    assert re.search(r"^ +1000000 +\d+\.\d\d% \(", out, re.M)     # a short one still is
    assert "Velloran_Optimal_Base_Unit: not run" in out
    assert "Velloran_Exact_Optimal_Base_Unit: the chain of these settings" in out



def chip_rows(text, chip):
    return [line.split() for line in text.splitlines() if line.split()[:1] == [chip]]


@needs_exact
@pytest.mark.parametrize("pace", [30, 12.5])
def test_odds_answers_plainly_under_the_rules_played_then_the_estimate(tmp_path, pace):
    status, out, err = run(["odds", "--balance", "100", "--goal", "20", "--max-loss", "50",
                            "--chips", "0.5,1,2.5", "--mode", "nORMAL", "--street-limit", "8",
                            "--seconds-per-spin", str(pace),
                            "--chart", str(tmp_path / "odds.png")])
    assert status == 0, err
    plain, estimate = out.split("Sampled estimate, in the simulator's own model")
    assert "mode Normal, street limit 8, wait 0" in plain.splitlines()[0]
    live = {chip: Velloran.Velloran_Exact_Odds(chip, 100, 20, 50, "Normal", 8)
            for chip in (0.5, 1, 2.5)}
    (row,) = chip_rows(plain, "1")
    minutes = live[1]["expected_spins"] * pace / 60
    profit = live[1]["expected_profit"]
    assert row[1:7] == [f"{live[1]['percentage']:.3f}%", f"{profit:.2f}",
                        f"{profit / minutes * 60:.2f}", f"{minutes:.1f}", "48.00", "32.00"]
    # Then the minutes by which 50%, 90% and 99% of sessions have ended.
    lengths = Velloran.Velloran_Exact_Session_Length(1, 100, 20, 50, "Normal", 8)
    assert row[7:] == ["/".join(f"{lengths['quantiles'][share] * pace / 60:.1f}"
                                for share in (50, 90, 99))]
    best = max(live, key=lambda chip: live[chip]["percentage"])
    # The answer ends the output, after the simulator's model.
    assert out.splitlines()[-1].startswith(
        f"The exact search picks chip {best}: it reaches the goal in "
        f"{live[best]['percentage']:.3f}% of sessions")
    simulator = Velloran.Velloran_Exact_Odds(1, 100, 20, 50)
    (row,) = chip_rows(estimate, "1")
    assert float(row[-3].rstrip("%")) == pytest.approx(simulator["percentage"], abs=5e-4)
    assert float(row[-1]) == pytest.approx(simulator["expected_spins"], abs=0.05)
    assert re.search(r"^Velloran_Exact_Optimal_Base_Unit picks (0\.5|1|2\.5) \(.*simulator "
                     "model", estimate, re.M)
    figure_path = tmp_path / "odds.png"
    assert matplotlib.image.imread(figure_path).shape[:2] == (820, 800)


def test_the_summary_chart_counts_the_sessions_the_words_count(tmp_path, monkeypatch):
    # A recording that ends during the last session: the chart's won share counts the
    # sessions that ended, as the summary's words do.
    spins = tmp_path / "spins.txt"
    spins.write_text(",".join(str(n * 11 % 37) for n in range(13 + 5)))
    drawn = {}

    def summary_figure(finals, wins, *args, **kwargs):
        drawn.update(finals=finals, wins=wins)
        return real(finals, wins, *args, **kwargs)

    real = charts.summary_figure
    monkeypatch.setattr(charts, "summary_figure", summary_figure)
    status, out, err = run(["replay", "--spins", str(spins), "--sessions", "10", "--goal",
                            "8", "--max-loss", "16", "--no-charts", "--out",
                            str(tmp_path / "r")])
    assert status == 0, err
    ended = len(re.findall(r"^replay-\d+: (Won|Lost) ", out, re.M))
    assert "Recording ended" in out and ended >= 1
    assert len(drawn["wins"]) == len(drawn["finals"]) == ended
