"""velloran bankroll: a bankroll over a series of sessions played one after another,
solved exactly: the chance of ruin (the bankroll falls below the max loss, so that
no session can start) and of reaching a target, the expected final bankroll,
sessions and hours, and quantiles of the final bankroll. With --hours the series is an
evening: sessions until its table time runs out, the last one ended by the time left,
and beside it the smallest bankroll whose evening keeps ruin under a chance."""

import argparse
import math
import os

from paper_table.analysis import advisor
from paper_table.table import money
from paper_table.analysis import evening, series
from paper_table.commands.json_output import print_json
from paper_table.commands.libraries import needs
from paper_table.commands.option_groups import (add_chart_option, add_chips_option, add_json_option,
                                                add_max_minutes_option, add_mode_option,
                                                add_pace_option, add_street_limit_option,
                                                add_wait_option, player_group, table_group)
from paper_table.commands.option_types import money_amount, positive_hours, sessions
from paper_table.commands.output_files import check_chart_target
from paper_table.commands.progress import still_working
from paper_table.commands.words import cap_words, percent
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document
from paper_table.table.checks import CURRENCY
from paper_table.table.setting import spins_in
from paper_table.table.setting import Setting
from paper_table.table.table import TableSettings


def ruin_percent(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a percentage") from None
    if not (math.isfinite(value) and 0 < value < 100):
        raise argparse.ArgumentTypeError(f"the chance of ruin must be above 0% and below "
                                         f"100%, not {text}")
    return value


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "bankroll", help="the exact chance of ruin and of a target over a series of "
                         "sessions, and the final bankroll's distribution")
    player = player_group(parser)
    for name, text in (("--bankroll", "the money at the start of the series; each session "
                                      "starts from what the last one left"),
                       ("--goal", "each session's wanted profit, above 0"),
                       ("--max-loss", "each session's loss limit; a session starts only "
                                      "while the bankroll covers it (below it: ruin)"),
                       ("--base-unit", "each session's stake on each street at the start of "
                                       "a progression")):
        player.add_argument(name, type=money_amount, required=True, metavar="AMOUNT",
                            help=f"{text} (required, no default)")
    player.add_argument("--sessions", type=sessions, default=None, metavar="N",
                        help="play at most this many sessions (default: until the target or "
                             "ruin; then --target is needed)")
    player.add_argument("--hours", type=positive_hours, default=None, metavar="HOURS",
                        help="an evening: sessions until this much table time has run out, "
                             "the last one ended by the time left (floor(HOURS x 3600 / "
                             "seconds per spin) table spins in all); not with --sessions "
                             "(default: no time limit)")
    player.add_argument("--ruin-at-most", type=ruin_percent, default=5.0, metavar="PERCENT",
                        help="with --hours, also find the smallest bankroll (in base units) "
                             "whose evening is ruined with at most this chance, in %% "
                             "(default: %(default)g)")
    player.add_argument("--target", type=money_amount, default=None, metavar="AMOUNT",
                        help="stop once the bankroll reaches this amount (default: none)")
    add_mode_option(player)
    add_wait_option(player)
    add_max_minutes_option(player)
    table = table_group(parser)
    add_chips_option(table)
    add_street_limit_option(table, TableSettings().street_limit)
    add_pace_option(table)
    add_chart_option(parser, "the final bankroll's distribution and, with --sessions, the "
                             "chance of ruin after each count of sessions")
    add_json_option(parser)
    return parser


def _check(args):
    if args.hours is not None and args.sessions is not None:
        raise CommandError("give --hours or --sessions, not both: an evening ends when its "
                           "time runs out")
    if args.sessions is None and args.target is None and args.hours is None:
        raise CommandError("give --sessions, --target or both, or --hours for an evening: "
                           "without any the series has no end")
    setting = Setting.of_options(args, balance_name="bankroll")
    if args.hours is not None and _evening_spins(args) < 1:
        raise CommandError(f"{args.hours:g} hours hold no spin at {args.seconds_per_spin:g} s "
                           "a spin")
    if args.target is not None and money.to_cents(args.target) <= setting.balance:
        raise CommandError(f"the target {args.target} must be above the bankroll "
                           f"{args.bankroll}: it is reached before any session")
    if args.chart:
        needs("matplotlib", "numpy")
        check_chart_target(args.chart)
    return setting


def _session(setting):
    """A session's amounts as the module's numbers: base unit, bankroll, goal, max loss."""
    return [setting.amount(name) for name in ("base_unit", "balance", "goal", "max_loss")]


def _rules(args, setting):
    rules = dict(mode=setting.mode, street_limit=setting.amount("street_limit"),
                 target=args.target)
    if setting.wait:
        rules["wait"] = setting.wait
    if setting.max_spins is not None:
        rules["max_spins"] = setting.max_spins
    return rules


def _one_session(setting, velloran):
    """One session's exact answer from the bankroll (its final balances), ended by its
    time limit too when it has one."""
    return velloran.Velloran_Exact_Odds(*_session(setting), setting.mode,
                                        setting.amount("street_limit"),
                                        max_spins=setting.max_spins)


def _worst_case(args, setting, velloran):
    """What the worst sessions would leave, from one session's exact final balances."""
    odds = _one_session(setting, velloran)
    largest = advisor.largest_loss(setting.balance, odds["final_balances"])
    return series.worst_case(setting.balance, setting.max_loss, largest, args.sessions)


def out_of_reach(args, setting, velloran):
    """Why the target cannot be reached in the count of sessions, or None: even sessions
    that each win the most a session can win leave the bankroll below it."""
    if args.target is None or args.sessions is None:
        return None
    return velloran._target_refusal(setting.balance, money.to_cents(args.target),
                                    args.sessions,
                                    _one_session(setting, velloran)["final_balances"])


def _sessions(count):
    """"1 session", "10 sessions"."""
    return f"{count} session" + ("" if count == 1 else "s")


def _ruin_line(args, setting, answer, velloran):
    line = (f"chance of ruin (the bankroll falls below the max loss {args.max_loss}, so no "
            f"session can start): {percent(answer['ruin'])}")
    if answer["ruin_possible"]:
        return line
    # Only a series that cannot end in ruin needs the worst case spelled out.
    worst = _worst_case(args, setting, velloran)
    if worst.final is None:
        return line + "\n  ruin cannot happen: no sequence of sessions ends below the max loss"
    return line + (f"\n  ruin cannot happen: {_sessions(args.sessions)} that each lose the most "
                   f"a session can lose ({worst.largest_loss:.2f}) leave {worst.final:.2f}, "
                   f"not below the max loss {args.max_loss}")


def verdict(args, answer, hours, unreachable=None):
    """The answer in words, first: how the series ends and what it costs
    (`unreachable`: why the target cannot be reached, if it cannot)."""
    change = answer["expected_final"] - args.bankroll
    length = (f"over at most {_sessions(args.sessions)}" if args.sessions is not None
              else "playing until the target or ruin")
    words = (f"In short: {length}, the bankroll is ruined in {percent(answer['ruin'])} of "
             "series")
    if unreachable:
        words += f" and the target {args.target} cannot be reached"
    elif answer["target"] is not None:
        words += f" and reaches {args.target} in {percent(answer['target'])}"
    return (words + f"; expect to end with {answer['expected_final']:.2f} {CURRENCY} (a "
            f"{'gain' if change >= 0 else 'loss'} of {abs(change):.2f}) after "
            f"{answer['expected_sessions']:.1f} sessions and {hours:.1f} hours at the table.")


def _evening_spins(args):
    return spins_in(args.hours * 60, args.seconds_per_spin)


def _evening(args, setting, velloran, err):
    """The evening's answer in the series' terms, and the bankroll that keeps its ruin
    under --ruin-at-most: ({the series' keys}, (bankroll, chance of ruin))."""
    base_unit, bankroll, goal, max_loss = _session(setting)
    spins = _evening_spins(args)
    rules = _rules(args, setting)
    try:
        with still_working(err, "solving the evening"):
            night = evening.solve(velloran, base_unit, bankroll, goal, max_loss, spins,
                                  **rules)
        with still_working(err, "finding the bankroll that keeps ruin under "
                                f"{args.ruin_at_most:g}%"):
            # The same evening from each bankroll tried, stopping at the target too.
            needed, its = evening.bankroll_for(
                velloran, args.ruin_at_most / 100, base_unit, goal, max_loss, spins,
                unit=base_unit, **rules)
    except ValueError as error:
        # The engine refuses an evening it cannot solve exactly, saying what to change.
        raise CommandError(str(error)) from None
    answer = {"ruin": night.ruin, "target": None if args.target is None else night.target,
              "ruin_possible": night.ruin > 0, "expected_final": night.expected_final,
              "expected_sessions": night.expected_sessions,
              "expected_table_spins": night.expected_table_spins,
              "final_bankrolls": night.final_bankrolls}
    return answer, (needed, its.ruin)


def run(args, velloran, out, err):
    setting = _check(args)
    if args.hours is not None:
        return _run_evening(args, setting, velloran, out, err)
    with still_working(err, "solving the series of sessions"):
        answer = velloran.Velloran_Exact_Series(*_session(setting), args.sessions,
                                                **_rules(args, setting))
    hours = answer["expected_table_spins"] * args.seconds_per_spin / 3600
    unreachable = out_of_reach(args, setting, velloran)
    quantiles = series.quantiles(answer["final_bankrolls"])
    chart = _chart(args, setting, velloran, answer, err) if args.chart else None
    if args.json:
        print_json(answer_document(
            {"bankroll": args.bankroll, "base_unit": args.base_unit, "goal": args.goal,
             "max_loss": args.max_loss, "mode": args.mode, "wait": args.wait,
             "street_limit": args.street_limit, "sessions": args.sessions,
             "target": args.target, "seconds_per_spin": args.seconds_per_spin,
             "hours": args.hours, "ruin_at_most": None, **_cap_setting(args)},
            verdict(args, answer, hours, unreachable),
            p_ruin=answer["ruin"], ruin_possible=answer["ruin_possible"],
            p_target=answer["target"], target_unreachable=unreachable,
            expected_final_bankroll=answer["expected_final"],
            expected_sessions=answer["expected_sessions"],
            expected_table_spins=answer["expected_table_spins"], expected_hours=hours,
            quantiles=[{"level": level, "bankroll": value} for level, value in quantiles],
            bankroll_for_ruin=None,
            chart=None if chart is None else os.path.abspath(chart)), out)
        return 0
    print(verdict(args, answer, hours, unreachable), file=out)
    length = (f"at most {_sessions(args.sessions)}" if args.sessions is not None
              else "sessions until the target or ruin")
    if args.target is not None:
        length += f", stopping at a bankroll of {args.target}"
    print(f"bankroll {args.bankroll}; sessions of base unit {args.base_unit}, goal "
          f"{args.goal}, max loss {args.max_loss}, mode {args.mode}, wait {args.wait}, street "
          f"limit {args.street_limit}{cap_words(setting)}; {length}; a spin every "
          f"{args.seconds_per_spin:g} s",
          file=out)
    print(_ruin_line(args, setting, answer, velloran), file=out)
    if unreachable:
        print(f"the target {args.target} cannot be reached: {unreachable}", file=out)
    elif answer["target"] is not None:
        print(f"chance of reaching the target {args.target}: {percent(answer['target'])}",
              file=out)
    _print_outcome(args, answer, hours, quantiles, out)
    if chart:
        print(f"chart: {os.path.abspath(chart)}", file=out)
    return 0


def _print_outcome(args, answer, hours, quantiles, out):
    """The expected final bankroll, sessions and time, and the final bankroll's quantiles:
    the same lines for a count of sessions and for an evening."""
    change = answer["expected_final"] - args.bankroll
    print(f"expected final bankroll: {answer['expected_final']:.2f} {CURRENCY} (expected "
          f"{'gain' if change >= 0 else 'loss'} {abs(change):.2f})", file=out)
    print(f"expected sessions: {answer['expected_sessions']:.2f}; expected time at the "
          f"table: {hours:.2f} hours ({answer['expected_table_spins']:.1f} spins)", file=out)
    print("final bankroll: " + ", ".join(
        f"{'median' if level == 0.5 else f'{100 * level:g}%'} {value:.2f}"
        for level, value in quantiles), file=out)


def _run_evening(args, setting, velloran, out, err):
    answer, (needed, needed_ruin) = _evening(args, setting, velloran, err)
    spins = _evening_spins(args)
    hours = answer["expected_table_spins"] * args.seconds_per_spin / 3600
    quantiles = series.quantiles(answer["final_bankrolls"])
    chart = None
    if args.chart:
        with still_working(err, "drawing the chart"):
            chart = _draw(args, answer, None, _evening_words(args, spins, setting))
    words, needed_line = velloran._evening_words(
        hours=args.hours, bankroll=args.bankroll,
        target="" if args.target is None else str(args.target), ruin=answer["ruin"],
        target_chance=answer["target"] or 0.0, expected_final=answer["expected_final"],
        expected_sessions=answer["expected_sessions"], expected_hours=hours,
        needed=str(needed), needed_ruin=needed_ruin, ruin_at_most=args.ruin_at_most,
        currency=CURRENCY)
    if args.json:
        print_json(answer_document(
            {"bankroll": args.bankroll, "base_unit": args.base_unit, "goal": args.goal,
             "max_loss": args.max_loss, "mode": args.mode, "wait": args.wait,
             "street_limit": args.street_limit, "sessions": None,
             "target": args.target, "seconds_per_spin": args.seconds_per_spin,
             "hours": args.hours, "ruin_at_most": args.ruin_at_most / 100,
             **_cap_setting(args)},
            words, p_ruin=answer["ruin"], ruin_possible=answer["ruin_possible"],
            p_target=answer["target"], target_unreachable=None,
            expected_final_bankroll=answer["expected_final"],
            expected_sessions=answer["expected_sessions"],
            expected_table_spins=answer["expected_table_spins"], expected_hours=hours,
            quantiles=[{"level": level, "bankroll": value} for level, value in quantiles],
            bankroll_for_ruin={"bankroll": needed, "p_ruin": needed_ruin},
            chart=None if chart is None else os.path.abspath(chart)), out)
        return 0
    print(words, file=out)
    target = f", stopping at a bankroll of {args.target}" if args.target is not None else ""
    print(f"bankroll {args.bankroll}; sessions of base unit {args.base_unit}, goal "
          f"{args.goal}, max loss {args.max_loss}, mode {args.mode}, wait {args.wait}, street "
          f"limit {args.street_limit}; {_evening_words(args, spins, setting)}{target}; a spin "
          f"every {args.seconds_per_spin:g} s", file=out)
    print(f"chance of ruin (the bankroll falls below the max loss {args.max_loss}, so no "
          f"session can start): {percent(answer['ruin'])}", file=out)
    if answer["target"] is not None:
        print(f"chance of reaching the target {args.target}: {percent(answer['target'])}",
              file=out)
    _print_outcome(args, answer, hours, quantiles, out)
    print(needed_line, file=out)
    if chart:
        print(f"chart: {os.path.abspath(chart)}", file=out)
    return 0


def _cap_setting(args):
    """A session's own time limit among the JSON settings, only where one is given."""
    return {} if args.max_minutes is None else {"max_minutes": args.max_minutes}


def _evening_words(args, spins, setting):
    return (f"an evening of {args.hours:g} hours ({spins} table spins), the last session "
            f"ended by the time left{cap_words(setting)}")


def _chart(args, setting, velloran, answer, err):
    curve = None
    if args.sessions is not None:
        with still_working(err, "solving the chance of ruin after each count of sessions"):
            curve = series.chance_curve(velloran, series.curve_counts(args.sessions),
                                        *_session(setting), **_rules(args, setting))
    length = (_sessions(args.sessions) if args.sessions is not None
              else "sessions until the target or ruin")
    if args.target is not None:
        length += f", target {args.target}"
    with still_working(err, "drawing the chart"):
        return _draw(args, answer, curve, length)


def _draw(args, answer, curve, length):
    from paper_table.show import advice_charts
    from paper_table.show import charts

    figure = advice_charts.bankroll_figure(
        answer["final_bankrolls"], curve, args.max_loss, CURRENCY,
        f"Where a bankroll of {args.bankroll} {CURRENCY} ends after {length}: base unit "
        f"{args.base_unit}, goal {args.goal}, max loss {args.max_loss}, {args.mode}",
        start=args.bankroll, target=args.target)
    return charts.save(figure, args.chart)
