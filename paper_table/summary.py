"""The summary of a run of sessions: a CSV row per session, the chart of the final
balances and of the share of won sessions against the exact odds, and the lines
that say whether the share played lies within the 95% band of the exact chance."""

import csv
import os

from . import charts, money

HEADER = ("session", "seed", "outcome", "final_balance", "spins", "staked_spins",
          "largest_stake")


def rows(results):
    for result in results:
        yield (result.name, "" if result.seed is None else result.seed, result.outcome,
               result.balance, result.spins, result.staked_spins, result.largest_stake)


def written_by_a_run(path):
    """True for a summary.csv that a run wrote (its first line is the run's header)."""
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    try:
        with open(path, newline="", encoding="utf-8") as file:
            return next(csv.reader(file), None) == list(HEADER)
    except (OSError, UnicodeDecodeError, csv.Error):
        return False


def write_csv(path, results):
    """summary.csv, written under a temporary name and renamed when complete."""
    partial = f"{path}.part"
    try:
        with open(partial, "w", newline="", encoding="utf-8") as file:
            writer = csv.writer(file)
            writer.writerow(HEADER)
            writer.writerows(rows(results))
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    return path


def exact_odds(velloran, settings, table_settings):
    """(the exact odds of a live session with these settings, None) or (None, why not)."""
    solve = getattr(velloran, "Velloran_Exact_Odds", None)
    if solve is None:
        return None, "this build of Velloran has no Velloran_Exact_Odds"
    try:
        return solve(settings.base_unit, settings.balance, settings.goal, settings.max_loss,
                     mode=settings.mode, street_limit=table_settings.street_limit), None
    except ValueError as error:    # settings whose chain is too large to solve
        return None, str(error)


def band_line(wins, sessions, exact):
    """The observed share of won sessions against the exact chance and its 95% band."""
    share = wins / sessions
    text = f"won {100 * share:.1f}% ({wins} of {sessions})"
    if exact is None:
        return text
    p = exact["percentage"] / 100
    low, high = charts.band(p, sessions)
    verdict = "inside" if low <= share <= high else "OUTSIDE"
    return (f"{text}; exact chance {100 * p:.2f}%; {verdict} its 95% band "
            f"{100 * low:.2f}-{100 * high:.2f}% for {sessions} sessions")


def summarise(results, settings, exact, why_not, out_dir, title, note="", baseline=None):
    """Writes summary.csv and summary.png into `out_dir`; the lines to print. `note`
    follows every exact figure (that it assumes a fair wheel, say); `baseline` adds
    a panel to the chart (see `charts.summary_figure`)."""
    finished = [result for result in results if result.complete]
    lines = []
    if finished:
        wins = sum(result.outcome == "Won" for result in finished)
        lines.append("odds: " + band_line(wins, len(finished), exact) + note)
        if exact is not None:
            lines.append(f"exact expected profit {exact['expected_profit']:.2f} "
                         f"{settings.currency} over {exact['expected_spins']:.1f} staked "
                         f"spins{note}; played: {mean_profit(finished, settings):.2f} "
                         f"{settings.currency}")
    if why_not:
        lines.append(f"exact odds not shown: {why_not}")
    if len(results) - len(finished):
        lines.append(f"{len(results) - len(finished)} session(s) cut short by the end of "
                     "the recording are left out of the odds")
    csv_path = write_csv(os.path.join(out_dir, "summary.csv"), results)
    figure = charts.summary_figure([result.balance for result in finished],
                                   [result.outcome == "Won" for result in finished], exact,
                                   settings.currency, title, baseline, note)
    png_path = charts.save(figure, os.path.join(out_dir, "summary.png"))
    lines.append(f"summary files: {os.path.abspath(csv_path)}, {os.path.abspath(png_path)}")
    return lines


def mean_profit(results, settings):
    start = money.to_cents(settings.balance)
    return sum(money.to_cents(r.balance) - start for r in results) / len(results) / 100
