"""velloran odds: a session's chance and price for every chip.

First the plain answer, exact, under the rules `play` plays (the live-session rules
with play's defaults): for each chip the chance of the goal, the expected profit per
session and per hour, the expected minutes at the table, the largest possible loss
and the largest stake, then the chip the exact search picks under those rules.
Below it, the sampled estimate of Velloran_Percentage with its 95% interval, which
follows the simulator's own model (no mode, no street limit, no waiting), beside the
exact figures of that same model and the chips both searches pick in it."""

import contextlib
import io
import math
import os

from paper_table.analysis import advisor
from paper_table.table import host
from paper_table.table import money
from paper_table.commands.json_output import print_json
from paper_table.commands.libraries import needs
from paper_table.commands.objectives import OBJECTIVE_WORDS, objective_key
from paper_table.commands.option_groups import (CHIPS_TRIED, add_base_unit_option, add_chip_options,
                                                add_json_option, add_max_minutes_option,
                                                add_mode_option, add_money_options,
                                                add_optimise_option, add_pace_option,
                                                add_wait_option, player_group, table_group)
from paper_table.commands.option_types import count
from paper_table.commands.output_files import check_chart_target
from paper_table.commands.progress import still_working
from paper_table.commands.words import cap_words, chance_text, percent, spread_words
from paper_table.errors import CommandError
from paper_table.show.documents import answer_document, exact_json, probability
from paper_table.table.checks import CURRENCY
from paper_table.table.setting import Setting
from paper_table.table.table import TableSettings

ESTIMATE_SESSIONS = 10000      # the sample behind one Velloran_Percentage
# Spins that one odds row may simulate (10000 sessions): about ten seconds.
ESTIMATE_SPINS = 20_000_000
TABLE = "Paper Roulette"


def add_parser(subcommands):
    parser = subcommands.add_parser(
        "odds", help="every chip's exact chance, price and time under the rules play plays, "
                     "the chip the exact search picks, and the sampled estimate")
    player = player_group(parser)
    add_money_options(player)
    add_mode_option(player, help_text="the strategy's level rules of the exact answer: "
                                      "Conservative or Normal, any letter case (default: "
                                      "%(default)s, as play)")
    add_wait_option(player)
    add_max_minutes_option(player)
    add_base_unit_option(player, None, "a base unit to solve beside the chips, made from "
                                       "the table's chips")
    table = table_group(parser)
    add_chip_options(table, TableSettings().street_limit, CHIPS_TRIED)
    add_pace_option(table)
    parser.add_argument("--seed", type=count, default=1,
                        help="seed of the wheel of the sampled estimates, 0 or more "
                             "(default: %(default)s)")
    add_optimise_option(parser)
    add_json_option(parser)
    parser.add_argument("--chart", nargs="?", const="odds.png", default=None,
                        metavar="FILE.png|svg|pdf",
                        help="write the exact chance and expected profit against the goal for "
                             "the recommended chip to this file, in the format its suffix "
                             "names (odds.png when no file is named; default: no chart)")
    return parser


def _check(args):
    setting = Setting.of_options(args)
    if args.chart:
        needs("matplotlib")
        check_chart_target(args.chart)
    return setting


# -- the plain answer: the rules play plays -------------------------------------------
def units(setting):
    """The base units solved (cents): every chip of the table, then --base-unit when it
    is not one of them."""
    chips = list(setting.chips)
    if setting.base_unit is not None and setting.base_unit not in chips:
        chips.append(setting.base_unit)
    return chips


def _cells(setting, velloran):
    """The exact cell of every base unit the search considers, by unit (cents), with the
    spread of a session's length."""
    return {chip: advisor.with_lengths(velloran, advisor.solve_cell(
                velloran, setting.balance, setting.goal, setting.max_loss, chip, setting.mode,
                setting.wait, street_limit=setting.street_limit,
                seconds_per_spin=setting.seconds_per_spin, max_spins=setting.max_spins))
            for chip in units(setting) if setting.why_not_staked(chip) is None}


def _plain_rows(setting, cells):
    capped = setting.max_spins is not None
    yield (f"{'chip':>8}  {'chance':>8}  {'profit/session':>14}  {'profit/hour':>11}  "
           f"{'minutes':>8}  {'largest loss':>12}  {'largest stake':>13}"
           + (f"  {'time up':>8}" if capped else "") + f"  {'minutes 50/90/99%':>18}")
    for cents in units(setting):
        chip = money.from_cents(cents)
        cell = cells.get(cents)
        if cell is None:
            yield f"{chip:>8}  not considered: {setting.why_not_staked(cents)}"
        elif not cell.solved:
            yield f"{chip:>8}  not solved: {cell.refusal}"
        else:
            yield (f"{chip:>8}  {chance_text(cell.chance):>8}  {cell.expected_profit:14.2f}  "
                   f"{_number(cell.profit_per_hour, 11)}  {cell.minutes:8.1f}  "
                   f"{cell.largest_loss:12.2f}  {cell.largest_stake:13.2f}"
                   + (f"  {percent(cell.p_time_limit):>8}" if capped else "")
                   + f"  {spread_words(cell):>18}"
                   + ("  a single bet" if advisor.single_bet(cell) else ""))


def _number(value, width):
    """A figure with two decimals, or "-" where it has no value (no time at the table)."""
    return f"{value:{width}.2f}" if math.isfinite(value) else f"{'-':>{width}}"


def ranked(cells, objective):
    """The solved cells, best first for `objective` (the chip list's order on a tie)."""
    return sorted((cell for cell in cells.values() if cell.solved),
                  key=objective_key(objective))


def _money_words(profit, currency, per=""):
    return f"{'gain' if profit >= 0 else 'loss'} of {abs(profit):.2f} {currency}{per}"


def recommendation(setting, cells, objective, currency=CURRENCY):
    """The one sentence that ends odds: the chip recommended under the rules played,
    what it makes best and what the runner-up costs or gains."""
    order = ranked(cells, objective)
    if not order or order[0].chance <= 0:
        return ("No chip reaches the goal under the rules played: the exact search picks "
                "none.")
    best = order[0]
    notes = advisor.caveats(best, objective)
    shown = f" ({'; '.join(notes)})" if notes else ""
    sentence = (f"The exact search picks chip {best.chip}{shown}: it reaches the goal in "
                f"{chance_text(best.chance)} of sessions, for an expected "
                f"{_money_words(best.expected_profit, currency, ' per session')} "
                f"({_hour_words(best)}) over {best.minutes:.1f} minutes at the table; "
                f"it is the chip with {OBJECTIVE_WORDS[objective]} under the rules played "
                f"({setting.mode}, street limit {setting.amount('street_limit')}, wait "
                f"{setting.wait})")
    if len(order) > 1:
        other = order[1]
        chance = other.chance - best.chance
        session = other.expected_loss - best.expected_loss
        hour = other.loss_per_hour - best.loss_per_hour
        sentence += (f"; the runner-up, chip {other.chip}, reaches it in "
                     f"{chance_text(other.chance)} "
                     f"({abs(chance):.3f} points {'more' if chance >= 0 else 'less'}) and "
                     f"loses {abs(session):.2f} {'more' if session >= 0 else 'less'} per "
                     "session")
        if math.isfinite(hour):
            sentence += f" and {abs(hour):.2f} {'more' if hour >= 0 else 'less'} per hour"
    return sentence + "."


def _hour_words(cell):
    if not math.isfinite(cell.profit_per_hour):
        return "no time at the table"
    return f"{abs(cell.profit_per_hour):.2f} per hour"


# -- the sampled estimate: the simulator's own model ---------------------------------
def _interval(percentage):
    p = percentage / 100
    half = 100 * 1.96 * math.sqrt(p * (1 - p) / ESTIMATE_SESSIONS)
    return max(0.0, percentage - half), min(100.0, percentage + half)


def _simulator_exact(velloran, chip, session):
    """(the exact odds of `chip` in the simulator's model, None) or (None, why not);
    `session` holds the module's numbers of the balance, goal and max loss."""
    try:
        return velloran.Velloran_Exact_Odds(chip, *session), None
    except ValueError as error:
        return None, " ".join(str(error).split())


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


def _estimates(setting, velloran):
    """Each chip's figures in the simulator's model, by chip: "why" when the searches
    pass over it, else "estimate" (%, with "interval") or "not_estimated", and the
    model's "exact" figures or "not_solved"."""
    session = _session(setting)
    found = {}
    for cents in units(setting):
        chip = money.from_cents(cents)
        why = setting.above_limits(cents)
        if why:
            found[chip] = {"why": why}
            continue
        figures, why_not = _simulator_exact(velloran, chip, session)
        slow = _too_long_to_sample(figures)
        entry = {}
        if slow:
            entry["not_estimated"] = slow
        else:
            estimate = velloran.Velloran_Percentage(chip, *session, True)
            entry["estimate"], entry["interval"] = estimate, _interval(estimate)
        if figures is None:
            entry["not_solved"] = why_not
        else:
            entry["exact"] = {key: figures[key] for key in
                              ("percentage", "expected_profit", "expected_spins")}
        found[chip] = entry
    return found


def _estimate_rows(estimates):
    yield (f"{'chip':>8}  {'estimate (95% interval)':<26}  {'exact':>9}  "
           f"{'expected profit':>15}  {'staked spins':>13}")
    for chip, entry in estimates.items():
        if "why" in entry:
            yield f"{chip:>8}  not considered: {entry['why']}"
            continue
        if "not_estimated" in entry:
            row = f"{chip:>8}  not estimated: {entry['not_estimated']}"
        else:
            low, high = entry["interval"]
            row = f"{chip:>8}  {entry['estimate']:6.2f}% ({low:5.2f}-{high:5.2f}%)"
        if "exact" in entry:
            exact = entry["exact"]
            text = (f"{chance_text(exact['percentage']):>9}  {exact['expected_profit']:15.2f}  "
                    f"{exact['expected_spins']:13.1f}")
        else:
            text = f"not solved: {entry['not_solved']}"
        yield f"{row:<36}  {text}"


def _session(setting):
    """The module's numbers of the balance, goal and max loss."""
    return [setting.amount(name) for name in ("balance", "goal", "max_loss")]


def _search(search, setting):
    """(the pair a chip search returns, None) or (None, why it gave none)."""
    try:
        return search(setting.casino, TABLE, CURRENCY, *_session(setting)), None
    except ValueError as error:
        return None, " ".join(str(error).split())


SAMPLED_SEARCH, EXACT_SEARCH = "Velloran_Optimal_Base_Unit", "Velloran_Exact_Optimal_Base_Unit"


def _simulator_picks(setting, velloran, too_long):
    """{search's name: (pick, why not)} of the simulator model's two chip searches."""
    if too_long:
        sampled = (None, "not run: it would simulate sessions too long to sample")
    else:
        sampled = _search(velloran.Velloran_Optimal_Base_Unit, setting)
    return {SAMPLED_SEARCH: sampled,
            EXACT_SEARCH: _search(velloran.Velloran_Exact_Optimal_Base_Unit, setting)}


def _pick_lines(picks):
    kinds = {SAMPLED_SEARCH: "estimated from samples of its own", EXACT_SEARCH: "exact"}
    for name, (pick, why_not) in picks.items():
        if pick is None:
            yield f"{name}: {why_not}"
        else:
            yield (f"{name} picks {pick[0]} ({chance_text(pick[1])}, {kinds[name]}, "
                   "simulator model)")


def _shown_once(text, err):
    """The module's own progress lines, each shown once on standard error."""
    for line in dict.fromkeys(line.strip() for line in text.splitlines()):
        if line:
            print(line, file=err)


def run(args, velloran, out, err):
    setting = _check(args)
    # The searches ask the host for the table's chips and sample the host's wheel, and
    # the module prints progress lines: they are gathered and shown once, on standard
    # error, never among the tables.
    printed = io.StringIO()
    with still_working(err, "solving and sampling every chip"), \
            host.bound(velloran, host.chip_search_modules(setting, args.seed), velloran.time), \
            contextlib.redirect_stdout(printed):
        cells = _cells(setting, velloran)
        estimates = _estimates(setting, velloran)
        too_long = any("not_estimated" in entry for entry in estimates.values())
        picks = _simulator_picks(setting, velloran, too_long)
    _shown_once(printed.getvalue(), err)
    order = ranked(cells, args.optimise)
    pick = order[0] if order and order[0].chance > 0 else None
    sentence = recommendation(setting, cells, args.optimise)
    if args.chart and pick is None:
        raise CommandError("no chart drawn: the exact search picked no chip")
    chart = _odds_chart(setting, args.chart, velloran, pick.chip) \
        if args.chart else None
    if args.json:
        print_json(_document(setting, args, cells, order, sentence, estimates, picks, chart),
                   out)
        return 0
    amount = setting.amount
    print(f"balance {amount('balance')}, goal {amount('goal')}, max loss "
          f"{amount('max_loss')}, exact under the rules play plays: mode {setting.mode}, "
          f"street limit {amount('street_limit')}, wait {setting.wait}, a spin every "
          f"{setting.seconds_per_spin:g} s{cap_words(setting)}", file=out)
    for row in _plain_rows(setting, cells):
        print(row, file=out)
    print(file=out)
    print(f"Sampled estimate, in the simulator's own model: another model than the rules "
          f"played (no mode, no street limit, no waiting), whose chances are not those "
          f"above. {ESTIMATE_SESSIONS} simulated sessions per chip with their 95% interval "
          "(Velloran_Percentage), beside the exact figures of that model", file=out)
    for line in [*_estimate_rows(estimates), *_pick_lines(picks)]:
        print(line, file=out)
    print(file=out)
    if chart:
        print(f"chart for chip {pick.chip}: {os.path.abspath(chart)}", file=out)
    print(sentence, file=out)
    return 0


def _cell_json(cell):
    if not cell.solved:
        return {"chip": cell.chip, "refusal": cell.refusal}
    figures = {"chip": cell.chip, "chance": probability(cell.chance),
               "expected_profit": cell.expected_profit,
               "profit_per_hour": cell.profit_per_hour, "expected_minutes": cell.minutes,
               "largest_loss": cell.largest_loss, "largest_stake": cell.largest_stake,
               "p_loss_limit": cell.p_loss_limit, "p_table_limit": cell.p_table_limit,
               "single_bet": advisor.single_bet(cell)}
    if cell.max_spins is not None:
        figures["p_time_limit"] = cell.p_time_limit
    figures["length_minutes"] = {f"{share}%": cell.length_minutes(share)
                                 for share in (50, 90, 99)}
    return figures


def _document(setting, args, cells, order, sentence, estimates, picks, chart):
    amount = setting.amount
    chips = []
    for cents in units(setting):
        chip = money.from_cents(cents)
        cell = cells.get(cents)
        chips.append(_cell_json(cell) if cell is not None else
                     {"chip": chip, "not_considered": setting.why_not_staked(cents)})
    best = order[0] if order and order[0].chance > 0 else None
    return answer_document(
        {"balance": amount("balance"), "goal": amount("goal"),
         "max_loss": amount("max_loss"), "mode": setting.mode,
         "street_limit": amount("street_limit"), "wait": setting.wait,
         "seconds_per_spin": setting.seconds_per_spin,
         "max_minutes": setting.max_minutes, "max_spins": setting.max_spins,
         "chips": list(setting.chip_amounts), "base_unit": amount("base_unit"),
         "optimise": args.optimise},
        sentence,
        chips=chips,
        recommended=None if best is None else best.chip,
        recommended_caveats=[] if best is None else advisor.caveats(best, args.optimise),
        runner_up=order[1].chip if best is not None and len(order) > 1 else None,
        simulator_model={
            "chips": [{"chip": chip, **_estimate_json(entry)}
                      for chip, entry in estimates.items()],
            "picks": {name: None if pick is None else {"chip": pick[0],
                                                        "chance": probability(pick[1])}
                      for name, (pick, _) in picks.items()}},
        chart=None if chart is None else os.path.abspath(chart))


def _estimate_json(entry):
    """A chip's figures in the simulator's model, chances from 0 to 1."""
    shown = dict(entry)
    if "estimate" in shown:
        shown["estimate"] = probability(shown["estimate"])
        shown["interval"] = [probability(end) for end in shown["interval"]]
    if "exact" in shown:
        shown["exact"] = exact_json(shown["exact"])
    return shown


def _running(setting, velloran, chip):
    """The third panel of the chart: (label, minutes, % still running) of a session of
    the player's own setting at `chip`, or (label, why) when its length cannot be had."""
    amount = setting.amount
    label = (f"chance that a session (chip {chip}, goal {amount('goal')}, wait {setting.wait}"
             f"{'' if setting.max_minutes is None else f', ended at {setting.max_minutes:g} min'}"
             f") is still running after t minutes, a spin every {setting.seconds_per_spin:g} s")
    try:
        length = velloran.Velloran_Exact_Session_Length(
            chip, amount("balance"), amount("goal"), amount("max_loss"), setting.mode,
            amount("street_limit"), wait=setting.wait, max_spins=setting.max_spins)
    except ValueError as error:
        return label, "not drawn: " + " ".join(str(error).split())
    chances = [100 * share for share in length["running"]]
    minutes = [spins * setting.seconds_per_spin / 60 for spins in range(len(chances))]
    return label, minutes, chances


def _odds_chart(setting, path, velloran, chip):
    from paper_table.show import charts

    solve = velloran.Velloran_Exact_Odds

    amount = setting.amount
    balance, max_loss = amount("balance"), amount("max_loss")
    street_limit = amount("street_limit")
    goals = [money.from_cents(goal) for goal in advisor.goals_for(setting.balance)]
    played = {"mode": setting.mode, "street_limit": street_limit}
    capped = ""
    if setting.max_spins is not None:
        # Under a time limit the waiting spins count: the played line is the capped session.
        played.update(wait=setting.wait, max_spins=setting.max_spins)
        capped = f", wait {setting.wait}, ended at {setting.max_minutes:g} min"
    rules = {f"rules played ({setting.mode}, street limit {street_limit}{capped})": played,
             "simulator model": {}}
    lines = {}
    for label, extra in rules.items():
        chances, profits = [], []
        for goal in goals:
            try:
                figures = solve(chip, balance, goal, max_loss, **extra)
                chances.append(figures["percentage"])
                profits.append(figures["expected_profit"])
            except ValueError:          # a chain too large to solve: a gap in the line
                chances.append(math.nan)
                profits.append(math.nan)
        lines[label] = (chances, profits)
    figure = charts.odds_figure(
        goals, lines, CURRENCY,
        f"chip {chip}, balance {balance}, max loss {max_loss} ({CURRENCY}): how the chance "
        f"of the goal and the expected profit move with the goal (your goal "
        f"{amount('goal')} marked)", mark=amount("goal"),
        running=_running(setting, velloran, chip))
    return charts.save(figure, path)
