"""python -m paper_table play | replay | odds: Velloran on the paper table from the
command line. A mistake of the user (an option, a file, a setting) ends the command
with one line on standard error and a non-zero exit status, never a traceback."""

import argparse
import contextlib
import math
import os
import sys
import tempfile

from . import host, money, summary
from .recording import RecordedWheel, read_spins
from .session import INCOMPLETE, SessionSettings, play_session
from .table import CHIP_METHODS, PaperTable, TableError, TableSettings

USAGE_ERROR, INTERRUPTED = 2, 130
STREETS = 8                    # a stake covers eight streets
ESTIMATE_SESSIONS = 10000      # the sample behind one Velloran_Percentage
# Beyond these a float no longer holds every cent the strategy computes, or a run
# would fill the disk (a session folder takes about 100 kB) for hours.
LARGEST_AMOUNT = 1_000_000_000
MOST_SESSIONS = 10_000
# Spins that one odds row may simulate (10000 sessions): about ten seconds.
ESTIMATE_SPINS = 20_000_000
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class CommandError(Exception):
    """A command that cannot go on; its message is the one line the user sees."""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, not the usage block: `--help` shows that.
        self.exit(USAGE_ERROR, f"{self.prog}: error: {message} (see --help)\n")


def _money(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    value = int(value) if value.is_integer() and "." not in text else value
    try:
        money.to_cents(value)
    except (TypeError, ValueError) as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    if abs(value) > LARGEST_AMOUNT:
        raise argparse.ArgumentTypeError(f"{text.strip()} is more than {LARGEST_AMOUNT:,}")
    return value


def _chips(text):
    try:
        return tuple(_money(part.strip()) for part in text.split(",") if part.strip())
    except argparse.ArgumentTypeError as error:
        raise argparse.ArgumentTypeError(f"chips: {error}") from None


def _count(text, least=0, most=None):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < least:
        raise argparse.ArgumentTypeError(f"must be {least} or more: {value}")
    if most is not None and value > most:
        raise argparse.ArgumentTypeError(f"must be at most {most:,}: {value:,} (split a "
                                         "longer run over several --out folders)")
    return value


def _sessions(text):
    return _count(text, 1, MOST_SESSIONS)


def _money_options(parser):
    parser.add_argument("--balance", type=_money, default=100)
    parser.add_argument("--goal", type=_money, default=20)
    parser.add_argument("--max-loss", type=_money, default=50)


def _table_options(parser, street_limit_default):
    parser.add_argument("--chips", type=_chips, default=TableSettings().chips,
                        help="the table's chip values, comma-separated (default: %(default)s)")
    parser.add_argument("--street-limit", type=_money, default=street_limit_default,
                        help="largest stake the table takes on one street (default: "
                             f"{TableSettings().street_limit})")
    parser.add_argument("--casino", default="Paper", help="casino name handed to the session")


def _session_options(parser, sessions, out):
    parser.add_argument("--sessions", type=_sessions, default=sessions,
                        help=f"how many sessions to play, 1 to {MOST_SESSIONS} "
                             "(default: %(default)s)")
    parser.add_argument("--base-unit", type=_money, default=1)
    _money_options(parser)
    parser.add_argument("--wait", type=_count, default=0,
                        help="losing streak to sit out before staking (0: stake every spin)")
    parser.add_argument("--mode", default="Conservative",
                        help='"Conservative", or any other text for the normal level rules')
    parser.add_argument("--method", choices=CHIP_METHODS, default="old",
                        help="chip placement: chip counts (old) or a doubling plan")
    parser.add_argument("--light-polls", type=_count, default=0,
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
    _table_options(parser, TableSettings().street_limit)


def parser():
    main = _Parser(prog="python -m paper_table",
                   description="Play Velloran on a simulated single-zero table.")
    commands = main.add_subparsers(dest="command", required=True)

    play = commands.add_parser("play", help="play live sessions through Velloran_Strategy "
                                            "on seeded wheels")
    _session_options(play, sessions=5, out="paper-sessions")
    play.add_argument("--seed", type=_count, default=1,
                      help="seed of the first session's wheel, 0 or more; each next session "
                           "adds 1")

    replay = commands.add_parser("replay", help="play live sessions on a wheel that deals "
                                                "spins recorded at a real table")
    replay.add_argument("--spins", required=True, metavar="FILE",
                        help="the recorded results, 0-36, separated by commas or new lines "
                             "(# starts a comment); the first 13 are the table's history")
    # A folder of its own: a replay never replaces the summary of a run of play.
    _session_options(replay, sessions=1, out=os.path.join("paper-sessions", "replay"))

    odds = commands.add_parser("odds", help="the chance and price of a session for every chip: "
                                            "estimated and exact")
    _money_options(odds)
    _table_options(odds, None)
    odds.add_argument("--mode", default=None,
                      help="show the exact figures under the live-session rules with this "
                           "mode too (also shown when --street-limit is given)")
    odds.add_argument("--seed", type=_count, default=1,
                      help="seed of the wheel of the estimates, 0 or more")
    odds.add_argument("--chart", nargs="?", const="odds.png", default=None, metavar="PNG",
                      help="write the exact chance and expected profit against the goal for "
                           "the chosen chip (default file: odds.png)")
    return main


# -- play and replay --------------------------------------------------------------
def _settings(args):
    table_settings = TableSettings(chips=args.chips, street_limit=args.street_limit,
                                   method=args.method, light_polls=args.light_polls,
                                   charts=not args.no_charts)
    settings = SessionSettings(base_unit=args.base_unit, balance=args.balance, goal=args.goal,
                               max_loss=args.max_loss, wait=args.wait, mode=args.mode,
                               casino=args.casino, to_addr=args.to,
                               live_stats=not args.no_live_stats)
    settings.check(table_settings)
    _playable(settings)
    return settings, table_settings


def _playable(settings):
    """Refuses settings under which a session would end before its first stake."""
    if money.to_cents(settings.goal) == 0:
        raise CommandError("the goal must be above 0: a session with goal 0 is won before "
                           "it stakes anything")
    first = STREETS * money.to_cents(settings.base_unit)
    if first > money.to_cents(settings.max_loss):
        raise CommandError(f"the first stake, {STREETS} streets of the base unit "
                           f"{settings.base_unit} ({money.show(first)}), is more than the "
                           f"max loss {settings.max_loss}: no spin could be staked")


def _writable_folder(path):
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
                        ("summary.png", _is_png)):
        stale = os.path.join(path, stale)
        if os.path.lexists(stale):
            if not ours(stale):
                raise CommandError(f"--out {path!r} holds a {os.path.basename(stale)} that "
                                   "no run of the paper table wrote; choose another folder")
            os.remove(stale)


def _is_png(path):
    """True for a regular file that is a PNG image (a chart that may be replaced)."""
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    try:
        with open(path, "rb") as file:
            return file.read(len(PNG_SIGNATURE)) == PNG_SIGNATURE
    except OSError:
        return False


def _chart_target(path):
    """Refuses a --chart path that would fail late or replace anything but a chart."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise CommandError(f"cannot write the chart {path!r}: no such folder")
    if os.path.lexists(path) and not _is_png(path):
        raise CommandError(f"--chart {path!r} exists and is not a PNG chart; it is left "
                           "alone: choose another file name")
    if not os.access(folder, os.W_OK):
        raise CommandError(f"cannot write the chart {path!r}: the folder is not writable")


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


def _play_all(args, velloran, settings, table_settings, sessions, out, err):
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


def _report(args, velloran, settings, table_settings, results, out, title):
    if not results:
        print("no session played", file=out)
        return 0
    counts = {outcome: sum(r.outcome == outcome for r in results)
              for outcome in ("Won", "Lost")}
    others = len(results) - counts["Won"] - counts["Lost"]
    sessions = "1 session" if len(results) == 1 else f"{len(results)} sessions"
    print(f"summary: {sessions}, {counts['Won']} won, {counts['Lost']} lost, "
          f"{others} other; mean profit {summary.mean_profit(results, settings):.2f} "
          f"{settings.currency}", file=out)
    if len(results) > 1:
        exact, why_not = summary.exact_odds(velloran, settings, table_settings)
        for line in summary.summarise(results, settings, exact, why_not, args.out, title):
            print(line, file=out)
    last = results[-1]
    if last.chart:
        print(f"last chart: {os.path.abspath(last.chart)}", file=out)
    if last.email:
        print(f"last e-mail: {os.path.abspath(last.email)}", file=out)
    return 0


def _title(settings, table_settings, source):
    return (f"Velloran {source}: base unit {settings.base_unit}, balance {settings.balance}, "
            f"goal +{settings.goal}, max loss {settings.max_loss}, mode {settings.mode}, "
            f"wait {settings.wait}, street limit {table_settings.street_limit}")


def play(args, velloran, out=sys.stdout, err=sys.stderr):
    settings, table_settings = _settings(args)
    _writable_folder(args.out)
    sessions = ((args.seed + i, f"session-{i + 1:03d}-seed-{args.seed + i}", None)
                for i in range(args.sessions))
    results = _play_all(args, velloran, settings, table_settings, sessions, out, err)
    return _report(args, velloran, settings, table_settings, results, out,
                   _title(settings, table_settings, f"on seeded wheels from seed {args.seed}"))


def replay(args, velloran, out=sys.stdout, err=sys.stderr):
    """Sessions one after another at one table whose wheel deals the recording: each
    next session reads the last thirteen results the table has shown as its history."""
    recorded = read_spins(args.spins)         # refused here, before any session
    settings, table_settings = _settings(args)
    _writable_folder(args.out)

    def sessions():
        wheel = RecordedWheel(recorded)
        for i in range(args.sessions):
            yield None, f"replay-{i + 1:03d}", wheel
            wheel = wheel.follow_on()

    results = _play_all(args, velloran, settings, table_settings, sessions(), out, err)
    if results and not results[-1].complete and len(results) < args.sessions:
        print(f"the recording ended during session {len(results)} of {args.sessions}; "
              "the rest were not played", file=out)
    name = os.path.basename(args.spins)
    return _report(args, velloran, settings, table_settings, results, out,
                   _title(settings, table_settings, f"replaying {name}"))


# -- odds -------------------------------------------------------------------------
def _eligible(chip, args):
    """Why the optimal-chip search passes over `chip`, or None when it considers it."""
    for limit, what in ((args.goal, "goal"), (args.balance, "balance"),
                        (args.max_loss, "max loss")):
        if money.to_cents(chip) > money.to_cents(limit):
            return f"above the {what}"
    return None


def _interval(percentage):
    p = percentage / 100
    half = 100 * 1.96 * math.sqrt(p * (1 - p) / ESTIMATE_SESSIONS)
    return max(0.0, percentage - half), min(100.0, percentage + half)


def _exact(solve, chip, args, **rules):
    """(the exact odds of `chip`, None) or (None, why they were not solved)."""
    if solve is None:
        return None, "this build of Velloran has no Velloran_Exact_Odds"
    try:
        return solve(chip, args.balance, args.goal, args.max_loss, **rules), None
    except ValueError as error:
        return None, str(error)


def _exact_cells(figures, why_not):
    if figures is None:
        return f"not solved: {why_not}"
    return (f"{figures['percentage']:8.3f}%  {figures['expected_profit']:15.2f}  "
            f"{figures['expected_spins']:13.1f}")


def _too_long_to_sample(figures):
    """Why 10000 simulated sessions would take far too long, or None. Without the
    exact expected length (a chain too large to solve is itself a sign of long
    sessions) the estimate is not tried."""
    if figures is None:
        return "sessions too long to simulate"
    spins = figures["expected_spins"] * ESTIMATE_SESSIONS
    if spins > ESTIMATE_SPINS:
        return f"about {spins:,.0f} spins to simulate, too long"
    return None


def _pick(search, args):
    try:
        return search(args.casino, "Paper Roulette", "USD", args.balance, args.goal,
                      args.max_loss), None
    except ValueError as error:
        return None, str(error)


def odds(args, velloran, out=sys.stdout, err=sys.stderr):
    if money.to_cents(args.balance) <= 0:
        raise CommandError("the balance must be above 0")
    if money.to_cents(args.goal) <= 0:
        raise CommandError("the goal must be above 0: a session with goal 0 is won before "
                           "it stakes anything")
    if money.to_cents(args.max_loss) < 0:
        raise CommandError("the max loss must be 0 or more")
    eligible = [chip for chip in args.chips if not _eligible(chip, args)]
    if not eligible:
        raise CommandError(f"none of the chips {', '.join(map(str, args.chips))} can be "
                           "staked: each is above the goal, the balance or the max loss")
    limit = TableSettings().street_limit if args.street_limit is None else args.street_limit
    live = args.mode is not None or args.street_limit is not None
    mode = "Conservative" if args.mode is None else args.mode
    solve = getattr(velloran, "Velloran_Exact_Odds", None)
    exact_best = getattr(velloran, "Velloran_Exact_Optimal_Base_Unit", None)
    if args.chart and solve is None:
        raise CommandError("odds --chart needs Velloran_Exact_Odds, which this build of "
                           "Velloran lacks")
    if args.chart:
        _chart_target(args.chart)
    table = PaperTable(TableSettings(chips=args.chips, street_limit=limit), args.seed,
                       args.balance)
    print(f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}; estimates "
          f"from {ESTIMATE_SESSIONS} simulated sessions with their 95% interval", file=out)
    print(f"{'chip':>8}  {'estimate (95% interval)':<26}  {'exact':>9}  "
          f"{'expected profit':>15}  {'staked spins':>13}", file=out)
    live_rows, too_long = [], False
    with host.bound(velloran, host.modules_for(table), velloran.time), \
            contextlib.redirect_stdout(err):
        for chip in args.chips:
            why = _eligible(chip, args)
            if why:
                print(f"{chip:>8}  not considered: {why}", file=out)
                continue
            figures, why_not = _exact(solve, chip, args)
            # Only the exact figures tell how long the sampled sessions would take.
            slow = _too_long_to_sample(figures) if solve is not None else None
            too_long = too_long or slow is not None
            if slow:
                row = f"{chip:>8}  not estimated: {slow}"
            else:
                estimate = velloran.Velloran_Percentage(chip, args.balance, args.goal,
                                                        args.max_loss, True)
                low, high = _interval(estimate)
                row = f"{chip:>8}  {estimate:6.2f}% ({low:5.2f}-{high:5.2f}%)"
            if solve is not None:
                row = f"{row:<36}  {_exact_cells(figures, why_not)}"
                if live:
                    live_rows.append(f"{chip:>8}  {'':<26}  " + _exact_cells(
                        *_exact(solve, chip, args, mode=mode, street_limit=limit)))
            print(row, file=out)
        picks = []
        if too_long:
            picks.append(("Velloran_Optimal_Base_Unit", None,
                          "not run: it would simulate sessions too long to sample"))
        else:
            picks.append(("Velloran_Optimal_Base_Unit",
                          *_pick(velloran.Velloran_Optimal_Base_Unit, args)))
        if exact_best is not None:
            picks.append(("Velloran_Exact_Optimal_Base_Unit", *_pick(exact_best, args)))
    if live_rows:
        print(f"live-session rules, mode {mode}, street limit {limit}:", file=out)
        for row in live_rows:
            print(row, file=out)
    if solve is None:
        print("exact figures not shown: this build of Velloran has no Velloran_Exact_Odds",
              file=out)
    for (name, pick, why_not), kind in zip(picks, ("estimated from samples of its own",
                                                   "exact")):
        if pick is None:
            print(f"{name}: {why_not}", file=out)
        else:
            print(f"{name} picks {pick[0]} ({pick[1]:.3f}%, {kind})", file=out)
    if args.chart:
        pick = picks[-1][1]
        if pick is None:
            raise CommandError("no chart drawn: the exact pick was not solved")
        path = _odds_chart(args, solve, pick[0], live and (mode, limit))
        print(f"chart for chip {pick[0]}: {os.path.abspath(path)}", file=out)
    return 0


def _odds_chart(args, solve, chip, live):
    from . import charts

    start = money.to_cents(args.balance)
    goals = [money.from_cents(round(start * k / 20)) for k in range(1, 21)]
    rules = {"simulator rules": {}}
    if live:
        rules[f"live-session rules ({live[0]}, street limit {live[1]})"] = \
            {"mode": live[0], "street_limit": live[1]}
    lines = {}
    for label, extra in rules.items():
        chances, profits = [], []
        for goal in goals:
            try:
                figures = solve(chip, args.balance, goal, args.max_loss, **extra)
                chances.append(figures["percentage"])
                profits.append(figures["expected_profit"])
            except ValueError:          # a chain too large to solve: a gap in the line
                chances.append(math.nan)
                profits.append(math.nan)
        lines[label] = (chances, profits)
    figure = charts.odds_figure(
        goals, lines, "USD", f"chip {chip}, balance {args.balance}, max loss {args.max_loss}: "
                             "exact odds against the goal")
    return charts.save(figure, args.chart)


# -- entry point ------------------------------------------------------------------
def _needs(command, chart):
    names = (("matplotlib", "tqdm") if command in ("play", "replay")
             else ("matplotlib",) if chart else ())
    for name in names:
        try:
            __import__(name)
        except ImportError:
            raise CommandError(f"the paper table needs {name}: install the extra with "
                               "pip install '.[paper]'") from None


def _one_line(error):
    if isinstance(error, OSError) and error.filename is not None:
        text = f"{error.strerror or error}: {error.filename!r}"
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())


def main(argv=None, out=None, err=None):
    out, err = out or sys.stdout, err or sys.stderr
    with contextlib.redirect_stderr(err):
        args = parser().parse_args(argv)
    commands = {"play": play, "replay": replay, "odds": odds}
    try:
        _needs(args.command, getattr(args, "chart", None))
        velloran = host.import_velloran()
        return commands[args.command](args, velloran, out, err)
    except KeyboardInterrupt as interrupt:
        print(f"\ninterrupted{': ' if str(interrupt) else ''}{interrupt}", file=err)
        return INTERRUPTED
    except (CommandError, ValueError, TypeError, OSError, TableError) as error:
        print(f"paper_table: error: {_one_line(error)}", file=err)
        return USAGE_ERROR
