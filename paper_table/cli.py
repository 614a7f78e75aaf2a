"""python -m paper_table play | odds: Velloran on the paper table from the command line."""

import argparse
import os
import statistics
import sys

from . import host, money
from .session import SessionSettings, play_session
from .table import CHIP_METHODS, PaperTable, TableSettings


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
    return value


def _chips(text):
    try:
        return tuple(_money(part.strip()) for part in text.split(",") if part.strip())
    except argparse.ArgumentTypeError as error:
        raise argparse.ArgumentTypeError(f"chips: {error}") from None


def _count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be 0 or more: {value}")
    return value


def _table_options(parser):
    defaults = TableSettings()
    parser.add_argument("--chips", type=_chips, default=defaults.chips,
                        help="the table's chip values, comma-separated (default: %(default)s)")
    parser.add_argument("--street-limit", type=_money, default=defaults.street_limit,
                        help="largest stake the table takes on one street (default: %(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first wheel")
    parser.add_argument("--casino", default="Paper", help="casino name handed to the session")


def parser():
    main = argparse.ArgumentParser(prog="python -m paper_table",
                                   description="Play Velloran on a simulated single-zero table.")
    commands = main.add_subparsers(dest="command", required=True)

    play = commands.add_parser("play", help="play live sessions through Velloran_Strategy")
    play.add_argument("--sessions", type=_count, default=5)
    play.add_argument("--base-unit", type=_money, default=1)
    play.add_argument("--balance", type=_money, default=100)
    play.add_argument("--goal", type=_money, default=20)
    play.add_argument("--max-loss", type=_money, default=50)
    play.add_argument("--wait", type=_count, default=0,
                      help="losing streak to sit out before staking (0: stake every spin)")
    play.add_argument("--mode", default="Conservative",
                      help='"Conservative", or any other text for the normal level rules')
    play.add_argument("--method", choices=CHIP_METHODS, default="old",
                      help="chip placement: chip counts (old) or a doubling plan")
    play.add_argument("--light-polls", type=_count, default=0,
                      help="how many times the table reports itself light at the start")
    play.add_argument("--to", default="player@example.com", help="address the report goes to")
    play.add_argument("--out", default="paper-sessions",
                      help="folder for the session folders and the outbox (default: %(default)s)")
    play.add_argument("--real-time", action="store_true",
                      help="pause for real instead of on a virtual clock")
    play.add_argument("--no-live-stats", action="store_true",
                      help="play without the statistics window (the chart is still drawn)")
    _table_options(play)

    odds = commands.add_parser("odds", help="print Velloran_Percentage and "
                                            "Velloran_Optimal_Base_Unit for given settings")
    odds.add_argument("--base-unit", type=_money, default=1)
    odds.add_argument("--balance", type=_money, default=100)
    odds.add_argument("--goal", type=_money, default=20)
    odds.add_argument("--max-loss", type=_money, default=50)
    _table_options(odds)
    return main


def _progress(done, total, stream):
    if total < 10:
        return
    if stream.isatty():
        stream.write(f"\rplaying: {done}/{total}")
        if done == total:
            stream.write("\n")
        stream.flush()
    elif done == total or done % max(1, total // 10) == 0:
        stream.write(f"playing: {done}/{total}\n")
        stream.flush()


def play(args, velloran, out=sys.stdout, err=sys.stderr):
    table_settings = TableSettings(chips=args.chips, street_limit=args.street_limit,
                                   method=args.method, light_polls=args.light_polls)
    settings = SessionSettings(base_unit=args.base_unit, balance=args.balance, goal=args.goal,
                               max_loss=args.max_loss, wait=args.wait, mode=args.mode,
                               casino=args.casino, to_addr=args.to,
                               live_stats=not args.no_live_stats)
    settings.check(table_settings)
    results = []
    for index in range(args.sessions):
        seed = args.seed + index
        result = play_session(velloran, settings, table_settings, seed, args.out,
                              f"session-{index + 1:03d}-seed-{seed}", args.real_time)
        results.append(result)
        _progress(index + 1, args.sessions, err)
        print(f"{result.name}: {result.outcome:<11} balance {result.balance} "
              f"(table {result.table_balance}), {result.spins} spins "
              f"({result.staked_spins} staked), {result.total_time}", file=out)
    if not results:
        print("no session played", file=out)
        return 0
    wins = sum(r.outcome == "Won" for r in results)
    losses = sum(r.outcome == "Lost" for r in results)
    others = len(results) - wins - losses
    profit = statistics.fmean(money.to_cents(r.balance) - money.to_cents(args.balance)
                              for r in results) / 100
    print(f"summary: {len(results)} sessions, {wins} won, {losses} lost, {others} other; "
          f"mean profit {profit:.2f} {settings.currency}", file=out)
    last = results[-1]
    print(f"last chart: {os.path.abspath(last.chart)}", file=out)
    print(f"last e-mail: {os.path.abspath(last.email)}", file=out)
    return 0


def odds(args, velloran, out=sys.stdout):
    table = PaperTable(TableSettings(chips=args.chips, street_limit=args.street_limit),
                       args.seed, args.balance)
    with host.bound(velloran, host.modules_for(table), velloran.time):
        percentage = velloran.Velloran_Percentage(args.base_unit, args.balance, args.goal,
                                                  args.max_loss, True)
        best, best_percentage = velloran.Velloran_Optimal_Base_Unit(
            args.casino, "Paper Roulette", "USD", args.balance, args.goal, args.max_loss)
    print(f"Velloran_Percentage({args.base_unit}, {args.balance}, {args.goal}, "
          f"{args.max_loss}) = {percentage}", file=out)
    print(f"Velloran_Optimal_Base_Unit over chips {list(args.chips)} = {best} "
          f"({best_percentage}%)", file=out)
    return 0


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        velloran = host.import_velloran()
        if args.command == "play":
            return play(args, velloran)
        return odds(args, velloran)
    except KeyboardInterrupt:
        print("\ninterrupted", file=sys.stderr)
        return 130
    except (ValueError, TypeError) as error:
        print(f"paper_table: error: {error}", file=sys.stderr)
        return 2
