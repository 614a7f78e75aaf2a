"""What `play` and `replay` share: their options, the settings they build from them,
the run's own folder, playing the sessions one after another and the run's summary.

A run lives in a folder of its own under `--out` (see `runs.run_folder`).
`play_run` creates it, holds its lock, plays the sessions into it and writes the summary
files together, and returns a `RunRecord`
that later commands (a report writer, a check of the choices) can work from. A
writer appended to `SUMMARY_WRITERS` adds a file to every run's summary.
"""

import os

from paper_table.runs import files
from paper_table.runs.run_folder import (RunRecord, new_run_folder, now, session_name,  # noqa: F401
                                         version, write_run_json)
from paper_table.show import run_page, summary
from paper_table.commands.exits import one_line
from paper_table.commands.json_output import print_json
from paper_table.commands.option_groups import (add_chip_options, add_json_option, add_pace_option,
                                                add_session_player_options, table_group)
from paper_table.commands.option_types import MOST_SESSIONS, count, sessions
from paper_table.commands.progress import progress, still_working
from paper_table.errors import CommandError
from paper_table.table.session import INCOMPLETE, play_session
from paper_table.table.setting import Setting
from paper_table.table.table import CHIP_METHODS, TableSettings


def add_session_options(parser, default_sessions):
    """The options of a run of live sessions, in three groups: the run, the player's
    settings and the table simulation."""
    run = parser.add_argument_group("run")
    run.add_argument("--sessions", type=sessions, default=default_sessions, metavar="N",
                     help=f"how many sessions to play, 1 to {MOST_SESSIONS:,} "
                          "(default: %(default)s)")
    run.add_argument("--out", default="paper-sessions", metavar="FOLDER",
                     help="where the run's own folder is made, named after the command, "
                          "date and time; it holds the session folders, the outbox, the "
                          "summary and run.json (default: %(default)s)")
    run.add_argument("--real-time", action="store_true",
                     help="play at the table's pace in real time: every spin takes "
                          "--seconds-per-spin seconds of the wall clock, and every pause of "
                          "the strategy is waited for real (default: a virtual clock, on "
                          "which a session takes no time)")
    run.add_argument("--no-live-stats", action="store_true",
                     help="play without the live statistics window, whose record "
                          "live_stats.csv (balance and stake of every point it showed) is "
                          "then not written; the chart is still drawn from the balance "
                          "history (default: with it)")
    run.add_argument("--no-charts", action="store_true",
                     help="draw no session charts, quicker for long runs; the summary chart "
                          "is still drawn (default: draw them)")
    add_session_player_options(parser)
    table = table_group(parser)
    add_chip_options(table, TableSettings().street_limit)
    table.add_argument("--method", choices=CHIP_METHODS, default="old",
                       help="how the host lays the chips: chip counts (old) or a doubling "
                            "plan (default: %(default)s)")
    table.add_argument("--light-polls", type=count, default=0, metavar="N",
                       help="how many times the table reports itself light at the start "
                            "(default: %(default)s)")
    table.add_argument("--to", default="player@example.com", metavar="ADDRESS",
                       help="address of the session report; it is written to the outbox, "
                            "never sent (default: %(default)s)")
    add_pace_option(table)
    add_json_option(run, "the run's summary (after the sessions; their lines then go to "
                         "standard error)")
    return run


def setting_of(args):
    """The run's `Setting` from its options, checked once, before anything runs, with
    the same checks as every command's (on the wheel played)."""
    return Setting.of_options(args)


def views_of(setting, args):
    """(SessionSettings, TableSettings): the session's and the table's views of
    `setting`, with what only they take from the options (the live statistics window;
    the chip method, light polls and charts), checked together before anything runs."""
    settings = setting.session_settings(live_stats=not args.no_live_stats)
    table_settings = setting.table_settings(method=args.method, light_polls=args.light_polls,
                                            charts=not args.no_charts)
    settings.check(table_settings)
    return settings, table_settings


def _progress(total, err):
    # A bar on a terminal; in a pipe or a log a line every few seconds on standard
    # error, beside each session's own line as it ends.
    return progress(total, err, "playing", "session")


def _amount(value):
    """A balance with two decimals, whether the session saved an int or a float."""
    return f"{value:.2f}" if isinstance(value, (int, float)) else str(value)


def _session_line(result):
    line = (f"{result.name}: {result.outcome:<11} balance {_amount(result.balance)} "
            f"(table {_amount(result.table_balance)}), {result.spins} spins "
            f"({result.staked_spins} staked), {result.total_time}")
    return line + (f"; {result.message}" if result.message else "")


# Each writer(record, staging) writes one or more summary files through
# staging.open(name); all of them are renamed into the run folder together.
# The report comes last: it links to the files written before it.
SUMMARY_WRITERS = [summary.write_csv, summary.write_chart, summary.write_choice,
                   write_run_json, run_page.write_report]


def write_summary(record):
    """Writes every summary file of `record` (`SUMMARY_WRITERS`) under temporary names
    and renames them into the run folder together; a failure or Ctrl-C leaves none."""
    with files.Staging(record.folder) as staging:
        for writer in SUMMARY_WRITERS:
            writer(record, staging)


def play_run(args, velloran, setting, views, stem, source, sessions, out, err,
             analyse=None):
    """Plays a run of `setting` into a new folder `args.out`/`stem` (`{stamp}` in `stem`
    becomes the date and time) and writes its summary; the `RunRecord`. `views` are the
    session's and the table's views of `setting` (`views_of`). `sessions(folder)` yields
    (seed, name, wheel) for each session to play; `analyse(record)`, when given, makes
    the record's `choice` once the sessions have ended."""
    settings, table_settings = views
    folder = new_run_folder(args.out, stem)
    record = RunRecord(folder, args.command, dict(vars(args)), setting, settings,
                       table_settings, title(settings, table_settings, source), version(),
                       now())
    with files.FolderLock(folder):
        with files.Staging(folder) as staging:     # run.json says what the run is from
            write_run_json(record, staging)         # its start
        print(f"run folder: {os.path.abspath(folder)}", file=err if args.json else out)
        failure = None
        try:
            play_all(args, velloran, record, sessions(folder), out, err)
        except KeyboardInterrupt as stop:
            record.interrupted = str(stop) or "Ctrl-C"
        except Exception as error:        # the sessions that ended are still summarised
            record.interrupted, failure = f"stopped by an error: {one_line(error)}", error
        with still_working(err, "solving the exact odds, checking the choice of streets "
                                "and writing the summary"):
            _summarise(record, velloran, settings, table_settings, analyse, failure)
    return record


def _summarise(record, velloran, settings, table_settings, analyse, failure):
    """The run's exact odds, the check of its choices and its summary files."""
    folder = record.folder
    record.exact, record.why_not = summary.exact_odds(velloran, settings, table_settings)
    if analyse and record.results:
        try:
            record.choice = analyse(record)
        except KeyboardInterrupt:
            record.interrupted = record.interrupted or "stopped during the check of " \
                                                       "the choice of streets"
        except (ValueError, ArithmeticError) as error:
            # The sessions are summarised all the same: the check is an addition.
            record.why_no_choice = one_line(error)
    record.ended = now()
    try:
        write_summary(record)
    except KeyboardInterrupt:
        raise KeyboardInterrupt("stopped while the summary was written: the run's "
                                "summary files are those of its start") from None
    except OSError as error:
        why = f"cannot write the summary into {folder!r}: {error.strerror or error}"
        recorded = _record_failure(record, why)
        if failure is None:
            raise CommandError(f"{why}; no summary file was written"
                               + ("" if recorded else " and run.json still says "
                                  "\"started\"")) from None
    if failure is not None:
        raise failure


def _record_failure(record, why):
    """Rewrites run.json alone, a small file, with the run's end and why its summary
    is missing (status "failed"); False when even that cannot be written, which
    leaves the run.json of the start whole."""
    record.failed = why
    try:
        with files.Staging(record.folder) as staging:
            write_run_json(record, staging)
    except OSError:
        return False
    return True


def play_all(args, velloran, record, sessions, out, err):
    """Plays the sessions that `sessions` yields as (seed, name, wheel) into the run
    folder, adding each result to `record.results`."""
    with _progress(args.sessions, err) as bar:
        for seed, name, wheel in sessions:
            try:
                result = play_session(velloran, record.settings, record.table_settings, seed,
                                      record.folder, name, args.real_time, wheel)
            except KeyboardInterrupt:
                raise KeyboardInterrupt(f"{name} was stopped part-way (its folder ends in "
                                        f"{INCOMPLETE})") from None
            record.results.append(result)
            shown = err if args.json else out
            bar.write(_session_line(result), file=shown)
            # Each line goes out as its session ends, also into a pipe.
            shown.flush()
            bar.update()
            if not result.complete:
                break


def report(record, out, as_json=False):
    """Prints the run's summary (`as_json`: as one JSON document); the exit status. A
    run stopped by Ctrl-C ends as interrupted, after its summary of the sessions that
    ended."""
    if as_json:
        print_json(summary.document(record), out)
    else:
        for line in summary.lines(record):
            print(line, file=out)
        print(f"summary files: {os.path.abspath(record.folder)}"
              f"{' (interrupted)' if record.interrupted else ''}", file=out)
        last = record.results[-1] if record.results else None
        if last and last.chart:
            print(f"last chart: {os.path.abspath(last.chart)}", file=out)
        if last and last.email:
            print(f"last e-mail: {os.path.abspath(last.email)}", file=out)
    if record.interrupted:
        raise KeyboardInterrupt(f"{record.interrupted}; the summary of the "
                                f"{len(record.results)} sessions that ended is in "
                                f"{os.path.abspath(record.folder)}, marked interrupted")
    return 0


def title(settings, table_settings, source):
    """One line naming the run and its settings, amounts in the session's currency."""
    return (f"Velloran {source}, in {settings.currency}: base unit {settings.base_unit}, "
            f"balance {settings.balance}, "
            f"goal +{settings.goal}, max loss {settings.max_loss}, mode {settings.mode}, "
            f"wait {settings.wait}, street limit {table_settings.street_limit}")
