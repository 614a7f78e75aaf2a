"""The summary of a run of sessions: a CSV row per session, the chart of the final
balances and of the share of won sessions against the exact odds, and the lines
that say whether the share played lies within the 95% band of the exact chance.

The writers take a `runs.RunRecord` and a `files.Staging` of the run folder, so
that all summary files are renamed into place together."""

import csv
import math
import os

from paper_table.show.documents import exact_json
from paper_table.show import charts
from paper_table.table import money

HEADER = ("session", "seed", "outcome", "final_balance", "table_spins", "staked_spins",
          "largest_stake")
FAIR_WHEEL = " (assumes a fair wheel)"
FEWEST_TO_JUDGE = charts.FEWEST_TO_JUDGE
TOO_FEW = "too few sessions to judge"


def _money(value):
    """Money as text with two decimals (non-money values as they are)."""
    try:
        return money.show(money.to_cents(value))
    except (TypeError, ValueError):
        return str(value)


def rows(results):
    for result in results:
        yield (result.name, "" if result.seed is None else result.seed, result.outcome,
               _money(result.balance), result.spins, result.staked_spins,
               _money(result.largest_stake))


def write_csv(record, staging):
    """summary.csv: one row per finished session, money with two decimals."""
    with staging.open("summary.csv", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        writer.writerow(HEADER)
        writer.writerows(rows(record.results))


def fair_wheel_note(table_settings):
    """Follows every exact figure, which holds for a fair wheel, when the table had
    a bias."""
    return FAIR_WHEEL if table_settings.bias else ""


def write_chart(record, staging):
    """summary.png: the final balances, the running share of won sessions and, with
    the record's `choice`, the profit against random streets."""
    settings, choice = record.settings, record.choice
    title = record.title + (" (interrupted)" if record.interrupted else "")
    # As the summary's words count them: a session cut short by the end of a recording
    # neither won nor lost, and its balance is not a final one.
    complete = [result for result in record.results if result.complete]
    figure = charts.summary_figure(
        [result.balance for result in complete],
        [result.outcome == "Won" for result in complete], record.exact,
        settings.currency, title, start=settings.balance,
        baseline=choice and (choice.baseline_means, choice.own_mean),
        note=fair_wheel_note(record.table_settings))
    with staging.open("summary.png", "wb") as file:
        charts.write_png(figure, file)


def write_choice(record, staging):
    """choice.txt: what the run said about the strategy's choice of streets."""
    if record.choice:
        with staging.open("choice.txt", encoding="utf-8") as file:
            file.write("".join(f"{line}\n" for line in record.choice.lines))


def exact_odds(velloran, settings, table_settings):
    """(the exact odds of a live session with these settings, None) or (None, why not)."""
    solve = getattr(velloran, "Velloran_Exact_Odds", None)
    if solve is None:
        return None, "this build of Velloran has no Velloran_Exact_Odds"
    # Under a time cap the wait decides how far a session gets before its time runs out.
    cap = table_settings.session_spins
    capped = {} if cap is None else {"wait": settings.wait, "max_spins": cap}
    try:
        return solve(settings.base_unit, settings.balance, settings.goal, settings.max_loss,
                     mode=settings.mode, street_limit=table_settings.street_limit,
                     **capped), None
    except ValueError as error:    # settings whose chain is too large to solve
        return None, str(error)


def band_line(wins, sessions, exact):
    """The observed share of won sessions against the exact chance and its 95% band
    (from `FEWEST_TO_JUDGE` sessions on; fewer are too few to judge)."""
    share = wins / sessions
    text = f"won {100 * share:.1f}% ({wins} of {sessions})"
    if exact is None:
        return text
    p = exact["percentage"] / 100
    text += f"; exact chance {100 * p:.2f}%"
    if sessions < FEWEST_TO_JUDGE:
        return f"{text}; {TOO_FEW} against its 95% band"
    low, high = charts.band(p, sessions)
    verdict = "inside" if low <= share <= high else "OUTSIDE"
    return (f"{text}; {verdict} its 95% band "
            f"{100 * low:.2f}-{100 * high:.2f}% for {sessions} sessions")


def hours(results):
    """Time at the table over the sessions, in hours, on the clock they were played on."""
    return sum(result.seconds for result in results) / 3600


def verdict(record):
    """The run in words, first: the won share against the exact chance, the money won
    or lost, the time at the table, and the choice of streets against chance and
    against random streets."""
    results, settings = record.results, record.settings
    if not results:
        return "In short: no session finished."
    won = sum(result.outcome == "Won" for result in results)
    total = sum(money.to_cents(r.balance) - money.to_cents(settings.balance)
                for r in results) / 100
    text = f"In short: won {won} of {len(results)} sessions"
    if record.exact is not None:
        text += (f" against a chance of {record.exact['percentage']:.1f}%"
                 f"{fair_wheel_note(record.table_settings)}")
    text += (f", {'won' if total >= 0 else 'lost'} {abs(total):.2f} {settings.currency} in "
             f"all, {hours(results):.1f} hours at the table")
    if record.choice and record.choice.words:
        against_chance, against_random = record.choice.words
        text += f"; {against_chance}; {against_random}"
    return text + "."


def lines(record):
    """What the run prints about its summary, its verdict in words first."""
    results, settings, currency = record.results, record.settings, record.settings.currency
    if not results:
        return ["no session finished"]
    counts = {outcome: sum(r.outcome == outcome for r in results) for outcome in ("Won", "Lost")}
    played = "1 session" if len(results) == 1 else f"{len(results)} sessions"
    interval = profit_interval(results, settings)
    shown = "" if interval is None else \
        f" (95% interval {interval[0]:.2f} to {interval[1]:.2f})"
    text = [verdict(record),
            f"summary: {played}, {counts['Won']} won, {counts['Lost']} lost, "
            f"{len(results) - counts['Won'] - counts['Lost']} other; mean profit "
            f"{mean_profit(results, settings):.2f} {currency}{shown}"]
    text += record.choice.lines if record.choice else []
    note = fair_wheel_note(record.table_settings)
    complete = [result for result in results if result.complete]
    if complete:
        wins = sum(result.outcome == "Won" for result in complete)
        text.append("odds: " + band_line(wins, len(complete), record.exact)
                    + (note if record.exact else ""))
        if record.exact is not None:
            text.append(f"exact expected profit {record.exact['expected_profit']:.2f} "
                        f"{currency} over {record.exact['expected_spins']:.1f} staked "
                        f"spins{note}; played: {mean_profit(complete, settings):.2f} "
                        f"{currency}")
    if record.why_not:
        text.append(f"exact odds not shown: {record.why_not}")
    if getattr(record, "why_no_choice", None):
        text.append(f"the choice of streets was not checked: {record.why_no_choice}")
    if len(results) - len(complete):
        text.append(f"{len(results) - len(complete)} session(s) cut short by the end of "
                    "the recording are left out of the odds")
    return text


def profit_interval(results, settings):
    """The 95% interval of the mean profit per session, (low, high), from the
    sessions' own spread (normal approximation); None below two sessions."""
    if len(results) < 2:
        return None
    start = money.to_cents(settings.balance)
    profits = [(money.to_cents(r.balance) - start) / 100 for r in results]
    mean = sum(profits) / len(profits)
    spread = math.sqrt(sum((p - mean) ** 2 for p in profits) / (len(profits) - 1))
    half = 1.96 * spread / math.sqrt(len(profits))
    return mean - half, mean + half


def mean_profit(results, settings):
    start = money.to_cents(settings.balance)
    return sum(money.to_cents(r.balance) - start for r in results) / len(results) / 100


def document(record):
    """The run's summary as one JSON-ready dict (money as numbers)."""
    results, settings = record.results, record.settings
    complete = [result for result in results if result.complete]
    return {
        "run_folder": os.path.abspath(record.folder), "title": record.title,
        "answer": verdict(record),
        "interrupted": record.interrupted,
        "settings": {"base_unit": settings.base_unit, "balance": settings.balance,
                     "goal": settings.goal, "max_loss": settings.max_loss,
                     "wait": settings.wait, "mode": settings.mode,
                     "street_limit": record.table_settings.street_limit,
                     "currency": settings.currency,
                     "seconds_per_spin": record.table_settings.spin_seconds},
        "sessions": [{"name": r.name, "seed": r.seed, "outcome": r.outcome,
                      "final_balance": r.balance, "table_spins": r.spins,
                      "staked_spins": r.staked_spins, "seconds": r.seconds,
                      "largest_stake": r.largest_stake} for r in results],
        "won": sum(r.outcome == "Won" for r in results),
        "lost": sum(r.outcome == "Lost" for r in results),
        "mean_profit": mean_profit(results, settings) if results else None,
        "mean_profit_interval": profit_interval(results, settings),
        "hours": hours(results),
        "exact": None if record.exact is None else exact_json(record.exact),
        "exact_assumes_fair_wheel": bool(record.table_settings.bias),
        "complete_sessions": len(complete),
        "choice": None if not record.choice else {
            "against_chance": record.choice.words[0] if record.choice.words else None,
            "against_random_streets": record.choice.words[1] if record.choice.words else None,
            "lines": list(record.choice.lines)},
        "posterior": posterior.as_json() if (posterior := getattr(record.choice, "posterior",
                                                                  None)) else None,
    }
