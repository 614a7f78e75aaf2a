"""What `play` and `replay` share: their options, the settings they build from them,
the output folder, playing the sessions one after another and the run's summary."""

import os
import tempfile

from . import choice_report, money, summary
from .files import is_png
from .options import (MOST_SESSIONS, CommandError, add_money_options, add_table_options,
                      check_playable, count, money_amount, sessions)
from .session import INCOMPLETE, SessionSettings, play_session
from .table import CHIP_METHODS, TableSettings


def add_session_options(parser, default_sessions, out):
    parser.add_argument("--sessions", type=sessions, default=default_sessions,
                        help=f"how many sessions to play, 1 to {MOST_SESSIONS} "
                             "(default: %(default)s)")
    parser.add_argument("--base-unit", type=money_amount, default=1)
    add_money_options(parser)
    parser.add_argument("--wait", type=count, default=0,
                        help="losing streak to sit out before staking (0: stake every spin)")
    parser.add_argument("--mode", default="Conservative",
                        help='"Conservative", or any other text for the normal level rules')
    parser.add_argument("--method", choices=CHIP_METHODS, default="old",
                        help="chip placement: chip counts (old) or a doubling plan")
    parser.add_argument("--light-polls", type=count, default=0,
                        help="how many times the table reports itself light at the start")
    parser.add_argument("--to", default="player@example.com", help="address the report goes to")
    parser.add_argument("--out", default=out,
                        help="folder for the session folders, the outbox and the run's "
                             "summary (default: %(default)s)")
    parser.add_argument("--real-time", action="store_true",
                        help="pause for real instead of on a virtual clock")
    parser.add_argument("--no-live-stats", action="store_true",
                        help="play without the statistics window (the chart is still drawn)")
    parser.add_argument("--no-charts", action="store_true",
                        help="draw no session charts (quicker for long runs; the summary "
                             "chart is still drawn)")
    add_table_options(parser, TableSettings().street_limit)


def settings_of(args):
    """(SessionSettings, TableSettings) of the options, checked."""
    table_settings = TableSettings(chips=args.chips, street_limit=args.street_limit,
                                   method=args.method, light_polls=args.light_polls,
                                   charts=not args.no_charts)
    settings = SessionSettings(base_unit=args.base_unit, balance=args.balance, goal=args.goal,
                               max_loss=args.max_loss, wait=args.wait, mode=args.mode,
                               casino=args.casino, to_addr=args.to,
                               live_stats=not args.no_live_stats)
    settings.check(table_settings)
    check_playable(settings)
    return settings, table_settings


def writable_folder(path):
    """Creates `path` if needed and proves a file can be written in it, before any
    session plays: a run never fails on its output folder halfway. An earlier run's
    summary goes, so that no summary is taken for this run's until it is written;
    files of the same names that no run wrote are left alone and the run refused."""
    if os.path.exists(path) and not os.path.isdir(path):
        raise CommandError(f"--out {path!r} is a file, not a folder")
    try:
        os.makedirs(path, exist_ok=True)
        with tempfile.TemporaryFile(dir=path):
            pass
    except OSError as error:
        raise CommandError(f"cannot write into --out {path!r}: "
                           f"{error.strerror or error}") from None
    for stale, ours in (("summary.csv", summary.written_by_a_run),
                        ("summary.png", is_png)):
        stale = os.path.join(path, stale)
        if os.path.lexists(stale):
            if not ours(stale):
                raise CommandError(f"--out {path!r} holds a {os.path.basename(stale)} that "
                                   "no run of the paper table wrote; choose another folder")
            os.remove(stale)


def _progress(total, err):
    from tqdm import tqdm

    # disable=None: a bar on a terminal only, nothing in a pipe or a log.
    return tqdm(total=total, desc="playing", unit="session", file=err, disable=None,
                dynamic_ncols=True)


def _amount(value):
    """A balance with two decimals, whether the session saved an int or a float."""
    return f"{value:.2f}" if isinstance(value, (int, float)) else str(value)


def _session_line(result):
    line = (f"{result.name}: {result.outcome:<11} balance {_amount(result.balance)} "
            f"(table {_amount(result.table_balance)}), {result.spins} spins "
            f"({result.staked_spins} staked), {result.total_time}")
    return line + (f"; {result.message}" if result.message else "")


def play_all(args, velloran, settings, table_settings, sessions, out, err):
    """Plays the sessions that `sessions` yields as (seed, name, wheel); the results."""
    results = []
    with _progress(args.sessions, err) as bar:
        for seed, name, wheel in sessions:
            try:
                result = play_session(velloran, settings, table_settings, seed, args.out,
                                      name, args.real_time, wheel)
            except KeyboardInterrupt:
                raise KeyboardInterrupt(f"{name} was stopped part-way (its folder ends in "
                                        f"{INCOMPLETE}); no run summary was written") from None
            results.append(result)
            bar.write(_session_line(result), file=out)
            bar.update()
            if not result.complete:
                break
    return results


def report(args, velloran, settings, table_settings, results, out, title, choice=None):
    """Prints the run's summary and writes its files; the exit status. `choice`, a
    `choice_report.Analysis`, adds its lines and its chart panel."""
    if not results:
        print("no session played", file=out)
        return 0
    counts = {outcome: sum(r.outcome == outcome for r in results)
              for outcome in ("Won", "Lost")}
    others = len(results) - counts["Won"] - counts["Lost"]
    played = "1 session" if len(results) == 1 else f"{len(results)} sessions"
    print(f"summary: {played}, {counts['Won']} won, {counts['Lost']} lost, "
          f"{others} other; mean profit {summary.mean_profit(results, settings):.2f} "
          f"{settings.currency}", file=out)
    for line in choice.lines if choice else ():
        print(line, file=out)
    if len(results) > 1:
        exact, why_not = summary.exact_odds(velloran, settings, table_settings)
        for line in summary.summarise(
                results, settings, exact, why_not, args.out, title,
                choice_report.fair_wheel_note(table_settings),
                choice and (choice.baseline_means, choice.own_mean)):
            print(line, file=out)
    last = results[-1]
    if last.chart:
        print(f"last chart: {os.path.abspath(last.chart)}", file=out)
    if last.email:
        print(f"last e-mail: {os.path.abspath(last.email)}", file=out)
    return 0


def title(settings, table_settings, source):
    return (f"Velloran {source}: base unit {settings.base_unit}, balance {settings.balance}, "
            f"goal +{settings.goal}, max loss {settings.max_loss}, mode {settings.mode}, "
            f"wait {settings.wait}, street limit {table_settings.street_limit}")
