"""velloran bankroll: a bankroll over a series of sessions played one after another,
solved exactly: the chance of ruin (the bankroll falls below the max loss, so that
no session can start) and of reaching a target, the expected final bankroll,
sessions and hours, and quantiles of the final bankroll."""

import os

from paper_table.analysis import advisor
from paper_table.table import money
from paper_table.analysis import series
from paper_table.commands.options import (CURRENCY, CommandError, add_chart_option,
                                          add_chips_option, add_json_option, add_mode_option,
                                          add_pace_option, add_street_limit_option,
                                          add_wait_option, answer_document,
                                          check_chart_target, money_amount, needs,
                                          player_group, print_json, sessions, setting_of,
                                          still_working, table_group)
from paper_table.table.table import TableSettings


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
    player.add_argument("--target", type=money_amount, default=None, metavar="AMOUNT",
                        help="stop once the bankroll reaches this amount (default: none)")
    add_mode_option(player)
    add_wait_option(player)
    table = table_group(parser)
    add_chips_option(table)
    add_street_limit_option(table, TableSettings().street_limit)
    add_pace_option(table)
    add_chart_option(parser, "the final bankroll's distribution and, with --sessions, the "
                             "chance of ruin after each count of sessions")
    add_json_option(parser)
    return parser


def _check(args):
    if args.sessions is None and args.target is None:
        raise CommandError("give --sessions, --target or both: without either the series "
                           "has no end")
    setting = setting_of(args, balance_name="bankroll")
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
    return rules


def _one_session(setting, velloran):
    """One session's exact answer from the bankroll (its final balances)."""
    return velloran.Velloran_Exact_Odds(*_session(setting), setting.mode,
                                        setting.amount("street_limit"))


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


def percent(probability):
    """A probability in %, with three decimals, or in scientific form when it is above 0
    yet would show as 0.000% (a tiny chance is not no chance)."""
    value = 100 * probability
    return f"{value:.2e}%" if 0 < value < 0.0005 else f"{value:.3f}%"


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


def run(args, velloran, out, err):
    setting = _check(args)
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
             "target": args.target, "seconds_per_spin": args.seconds_per_spin},
            verdict(args, answer, hours, unreachable),
            p_ruin=answer["ruin"], ruin_possible=answer["ruin_possible"],
            p_target=answer["target"], target_unreachable=unreachable,
            expected_final_bankroll=answer["expected_final"],
            expected_sessions=answer["expected_sessions"],
            expected_table_spins=answer["expected_table_spins"], expected_hours=hours,
            quantiles=[{"level": level, "bankroll": value} for level, value in quantiles],
            chart=None if chart is None else os.path.abspath(chart)), out)
        return 0
    print(verdict(args, answer, hours, unreachable), file=out)
    length = (f"at most {_sessions(args.sessions)}" if args.sessions is not None
              else "sessions until the target or ruin")
    if args.target is not None:
        length += f", stopping at a bankroll of {args.target}"
    print(f"bankroll {args.bankroll}; sessions of base unit {args.base_unit}, goal "
          f"{args.goal}, max loss {args.max_loss}, mode {args.mode}, wait {args.wait}, street "
          f"limit {args.street_limit}; {length}; a spin every {args.seconds_per_spin:g} s",
          file=out)
    print(_ruin_line(args, setting, answer, velloran), file=out)
    if unreachable:
        print(f"the target {args.target} cannot be reached: {unreachable}", file=out)
    elif answer["target"] is not None:
        print(f"chance of reaching the target {args.target}: {percent(answer['target'])}",
              file=out)
    change = answer["expected_final"] - args.bankroll
    print(f"expected final bankroll: {answer['expected_final']:.2f} {CURRENCY} (expected "
          f"{'gain' if change >= 0 else 'loss'} {abs(change):.2f})", file=out)
    print(f"expected sessions: {answer['expected_sessions']:.2f}; expected time at the "
          f"table: {hours:.2f} hours ({answer['expected_table_spins']:.1f} spins)", file=out)
    print("final bankroll: " + ", ".join(
        f"{'median' if level == 0.5 else f'{100 * level:g}%'} {value:.2f}"
        for level, value in quantiles), file=out)
    if chart:
        print(f"chart: {os.path.abspath(chart)}", file=out)
    return 0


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
