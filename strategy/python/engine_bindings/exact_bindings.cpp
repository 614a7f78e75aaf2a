/*
 * Answers the exact-odds calls from Python in three steps: the arguments are checked and read into
 * plain settings, the engine solves them without the interpreter lock, and the results are built
 * into dicts and lists once the lock is held again. That order matters, as Python objects must not
 * be touched while the lock is released. Capped and uncapped sessions take separate engine calls
 * but share the functions that fill the dicts, so their common keys stay the same. The last
 * functions report the engine's memory use and its running counters.
 */
#include "python/engine_bindings/exact_bindings.hpp"

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_capped.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_odds.hpp"
#include "engine/exact/exact_table_time.hpp"
#include "python/engine_bindings/exact_arguments.hpp"
#include "python/glue/errors.hpp"
#include "python/offline/offline.hpp"

#include <algorithm>
#include <vector>

namespace velloran {

// Adds to a dict the caller owns, so that callers can put more keys beside these. `wait` enters
// only the expected table spins; the other figures are copied from the solved odds.
void put_odds(nb::dict& out, const exact::Odds& odds, double wait) {
  // Made with the interpreter's own calls: a chain can end on thousands of balances.
  const auto count = static_cast<Py_ssize_t>(odds.final_balances.size());
  // The slots start empty and are filled by index. If a later step throws, the list releases the
  // pairs already stored and skips the empty slots.
  nb::list finals = nb::steal<nb::list>(PyList_New(count));
  if (!finals.is_valid()) throw nb::python_error();
  for (Py_ssize_t i = 0; i < count; ++i) {
    const auto& [balance, probability] = odds.final_balances[static_cast<std::size_t>(i)];
    PyObject* const cents = PyFloat_FromDouble(balance);
    PyObject* const chance = PyFloat_FromDouble(probability);
    // A failure of any of the three allocations ends in the one branch below. Py_XDECREF accepts
    // null, so whichever float was made is released.
    PyObject* const pair = cents && chance ? PyTuple_New(2) : nullptr;
    if (pair == nullptr) {
      Py_XDECREF(cents);
      Py_XDECREF(chance);
      throw nb::python_error();
    }
    PyTuple_SetItem(pair, 0, cents);  // each takes the reference given
    PyTuple_SetItem(pair, 1, chance);
    // Two floats make no cycle: the collector need not look at the pair (it would
    // find as much and untrack it itself).
    PyObject_GC_UnTrack(pair);
    // The list takes over the reference to the pair, so it must not be released here.
    PyList_SetItem(finals.ptr(), i, pair);
  }
  out["percentage"] = 100.0 * odds.goal;
  out["goal"] = odds.goal;
  out["loss_limit"] = odds.loss_limit;
  out["table_limit"] = odds.table_limit;
  out["endless"] = odds.endless;
  out["expected_profit"] = odds.expected_profit;
  out["expected_spins"] = odds.expected_spins;
  out["expected_table_spins"] = exact::expected_table_spins(odds, wait);
  out["states"] = odds.states;
  out["final_balances"] = finals;
}

// The order of the first two steps matters: put_odds writes an expected_table_spins that knows
// nothing of the cap, and the next line replaces it with the walked figure. The wait passed on is
// 0 because the capped walk has already counted the waiting spins.
void put_capped_odds(nb::dict& out, const exact::CappedOdds& capped) {
  put_odds(out, capped.odds, 0.0);
  out["expected_table_spins"] = capped.expected_table_spins;
  out["time_limit"] = capped.time_limit;
  nb::dict quantiles;
  // The keys are Python ints, so callers read [90] and not [0.9].
  for (const int percent : {50, 90, 99}) {
    quantiles[nb::int_(percent)] =
        nb::int_(exact::length_quantile(capped.lengths, percent / 100.0));
  }
  out["length_quantiles"] = quantiles;
}

namespace {

using exact_args::checked_settings;

// The work passed to unlocked runs without the interpreter lock, so it may use only plain C++ data
// such as these settings.
exact::Odds solved(const exact::Settings& settings) {
  return exact_args::unlocked(
      [&](const exact::Poll& interrupted) { return exact::solve(settings, interrupted); });
}

nb::object as_dict(const exact::Odds& odds, double wait) {
  nb::dict out;
  put_odds(out, odds, wait);
  return out;
}

// Turns the engine's marker for "never staked" into None, so that it cannot be taken for a level.
nb::object highest_level(const exact::Odds& odds) {
  if (odds.highest_level == exact::Odds::kNoLevel) return nb::none();
  return nb::int_(odds.highest_level);
}

}  // namespace

nb::object velloran_exact_odds(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                               nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                               nb::handle wait, nb::handle max_spins) {
  const exact::Settings settings =
      checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  const double waiting = exact_args::checked_wait(wait, settings);
  const long long cap = exact_args::checked_max_spins(max_spins);
  // checked_max_spins gives -1 for None alone, so a cap of 0 goes on to the capped solve.
  if (cap < 0) return as_dict(solved(settings), waiting);
  const exact::CappedOdds capped = exact_args::unlocked([&](const exact::Poll& interrupted) {
    return exact::solve_capped(settings, waiting, static_cast<std::uint64_t>(cap), interrupted);
  });
  nb::dict out;
  put_capped_odds(out, capped);
  return out;
}

nb::object velloran_exact_session_length(nb::handle base_unit, nb::handle initial_balance,
                                         nb::handle goal, nb::handle max_loss, nb::handle mode,
                                         nb::handle street_limit, nb::handle wait,
                                         nb::handle max_spins) {
  const exact::Settings settings =
      checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  const double waiting = exact_args::checked_wait(wait, settings);
  const long long cap = exact_args::checked_max_spins(max_spins);
  // One walk serves both cases; uncapped, the engine itself decides where to stop stepping.
  const exact::CappedOdds walked = exact_args::unlocked([&](const exact::Poll& interrupted) {
    if (cap < 0) return exact::session_lengths(settings, waiting, interrupted);
    return exact::solve_capped(settings, waiting, static_cast<std::uint64_t>(cap), interrupted);
  });
  // The chance still running after t spins (ended after more than t), t = 0 .. the
  // last spin stepped.
  nb::list running;
  // Thousands of small chances may be added up, and the compensated sum keeps their rounding
  // errors from piling up.
  exact::CompensatedSum ended;
  std::vector<double> shares;
  // Entry t is the chance of ending after exactly t spins. Lengths of 0, 0.25 and 0.5 give shares
  // of 0, 0.25 and 0.75, and running of 1, 0.75 and 0.25. The floor at 0 hides a sum that rounding
  // has taken just above 1.
  for (const double p : walked.lengths) {
    ended.add(p);
    shares.push_back(ended.value());
    running.append(std::max(0.0, 1.0 - ended.value()));
  }
  nb::dict quantiles;
  for (const int percent : {50, 90, 99}) {
    const double share = percent / 100.0;
    // Uncapped, a share not reached within the steps has no answer here.
    const bool reached = !shares.empty() && shares.back() >= share * (1.0 - 1e-12);
    // If the steps stop at a share of 0.95, 50 and 90 get a number and 99 gets None. The slack of
    // 1e-12 above lets a total that is only a rounding error short still count as reached.
    quantiles[nb::int_(percent)] =
        reached ? nb::object(nb::int_(exact::length_quantile(walked.lengths, share))) : nb::none();
  }
  nb::dict out;
  out["quantiles"] = quantiles;
  out["running"] = running;
  return out;
}

namespace {

// The position in the outer list is the spin number, so a spin without entries still adds an empty
// list to keep later ones in place.
nb::list profits_by_spin(const std::vector<std::vector<std::pair<std::int64_t, double>>>& rows) {
  nb::list out;
  for (const auto& row : rows) {
    nb::list profits;
    for (const auto& [cents, chance] : row) profits.append(nb::make_tuple(cents, chance));
    out.append(profits);
  }
  return out;
}

}  // namespace

nb::object velloran_exact_session_spins(nb::handle base_unit, nb::handle initial_balance,
                                        nb::handle goal, nb::handle max_loss, nb::handle mode,
                                        nb::handle street_limit, nb::handle wait,
                                        nb::handle max_spins) {
  const exact::Settings settings =
      checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  const double waiting = exact_args::checked_wait(wait, settings);
  const long long cap = exact_args::checked_max_spins(max_spins);
  // Refuses both None, which arrives as -1, and a cap of 0.
  if (cap < 1) raise_error(PyExc_ValueError, "max_spins must be given, 1 or more");
  const exact::CappedOdds walked = exact_args::unlocked([&](const exact::Poll& interrupted) {
    return exact::session_spins(settings, waiting, static_cast<std::uint64_t>(cap), interrupted);
  });
  nb::dict out;
  out["ended"] = profits_by_spin(walked.ended);
  out["running"] = profits_by_spin(walked.running);
  return out;
}

namespace {

/// Velloran_Exact_Odds_Goals under a cap: a walk per wait, which changes the
/// capped chain.
nb::object capped_goals(const exact::Settings& settings, const std::vector<double>& goals,
                        const std::vector<double>& waits, std::uint64_t cap) {
  // Filled as [wait][goal] but returned as [goal][wait], so the loops below read it crosswise.
  std::vector<std::vector<exact::CappedGoal>> by_wait;
  for (const double wait : waits) {
    by_wait.push_back(exact_args::unlocked([&](const exact::Poll& interrupted) {
      return exact::solve_capped_goals(settings, goals, wait, cap, interrupted);
    }));
  }
  nb::list out;
  for (std::size_t k = 0; k < goals.size(); ++k) {
    nb::list answers;
    for (const auto& answer : by_wait) {
      // An unsolved goal keeps its place as None, so positions still match the caller's goals and
      // waits.
      if (!answer[k].solved) {
        answers.append(nb::none());
        continue;
      }
      nb::dict figures;
      put_capped_odds(figures, answer[k].odds);
      figures["highest_level"] = highest_level(answer[k].odds.odds);
      answers.append(figures);
    }
    out.append(answers);
  }
  return out;
}

}  // namespace

nb::object velloran_exact_odds_goals(nb::handle base_unit, nb::handle initial_balance,
                                     nb::handle goals, nb::handle max_loss, nb::handle mode,
                                     nb::handle street_limit, nb::handle waits,
                                     nb::handle max_spins) {
  const auto listed = [](nb::handle values, const char* name) {
    // A text is a sequence too, and "100" would otherwise be read as three goals.
    if (!PySequence_Check(values.ptr()) || PyUnicode_Check(values.ptr())) {
      raise_error(PyExc_TypeError,
                  std::string(name) + " must be a sequence, not " + type_name_of(values));
    }
    return nb::list(values);  // one pass over the host's sequence
  };
  const nb::list goal_list = listed(goals, "goals"), wait_list = listed(waits, "waits");
  std::vector<double> values;
  exact::Settings settings;
  // After the loop, settings holds the last goal; the solvers get the full list beside it. Its
  // other fields come from the same arguments in each round.
  for (nb::handle goal : goal_list) {
    // Each goal checked as Velloran_Exact_Odds checks it.
    settings = checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
    values.push_back(settings.goal);
  }
  // With no goals the loop above has checked nothing, so the mode and street limit are checked
  // here before the empty answer.
  if (values.empty()) {
    exact_args::require_rules(mode, street_limit);
    return nb::list();
  }
  std::vector<double> waiting;
  // checked_wait reads only the rules from settings, and these do not depend on the goal.
  for (nb::handle wait : wait_list) waiting.push_back(exact_args::checked_wait(wait, settings));
  const long long cap = exact_args::checked_max_spins(max_spins);
  if (cap >= 0) return capped_goals(settings, values, waiting, static_cast<std::uint64_t>(cap));
  const std::vector<exact::GoalOdds> answers =
      exact_args::unlocked([&](const exact::Poll& interrupted) {
        return exact::solve_goals(settings, values, interrupted);
      });
  nb::list out;
  for (const exact::GoalOdds& answer : answers) {
    nb::list by_wait;
    // Without a cap, waiting changes only the expected table spins, so one solved chain answers
    // all the waits.
    for (const double wait : waiting) {
      if (!answer.solved) {
        by_wait.append(nb::none());
        continue;
      }
      nb::object figures = as_dict(answer.odds, wait);
      figures["highest_level"] = highest_level(answer.odds);
      by_wait.append(figures);
    }
    out.append(by_wait);
  }
  return out;
}

nb::object velloran_exact_optimal_base_unit(nb::handle casino, nb::handle table,
                                            nb::handle currency, nb::handle initial_balance,
                                            nb::handle goal, nb::handle max_loss, nb::handle mode,
                                            nb::handle street_limit) {
  // Checked before the chip walk, so that a bad mode fails even when no chip is eligible.
  exact_args::require_rules(mode, street_limit);
  return best_chip(casino, table, currency, initial_balance, goal, max_loss, [&](nb::handle chip) {
    const exact::Settings settings =
        checked_settings(chip, initial_balance, goal, max_loss, mode, street_limit);
    // Left unrounded for the comparison between chips. Each chip is checked and solved anew, as
    // the base unit changes the whole chain.
    return 100.0 * solved(settings).goal;
  });
}

nb::object exact_memory(nb::handle budget) {
  if (!budget.is_none()) {
    // Python's bool is a kind of int, so True would otherwise set a budget of one byte.
    if (PyBool_Check(budget.ptr()) || !PyLong_Check(budget.ptr())) {
      raise_error(PyExc_TypeError, "budget must be None or an int of bytes");
    }
    int overflow = 0;
    const long long bytes = PyLong_AsLongLongAndOverflow(budget.ptr(), &overflow);
    if (bytes == -1 && PyErr_Occurred()) throw nb::python_error();
    // Negative values are ruled out before the cast, which would turn them into huge ones. An int
    // too large for long long shows up only through the overflow flag.
    if (overflow || bytes < 0 || static_cast<unsigned long long>(bytes) > exact::kMemoryBudget) {
      raise_error(PyExc_ValueError, "budget must be 0 or a number of bytes up to 1 GiB");
    }
    exact::memory_budget(static_cast<std::uint64_t>(bytes));
  }
  nb::dict out;
  out["in_use"] = exact::memory_in_use();
  // Taking the peak also restarts it, so it must be read just once per call.
  out["peak"] = exact::take_peak_memory();
  out["budget"] = exact::memory_budget();
  return out;
}

nb::object exact_polls() {
  // Relaxed order is enough for a plain tally that no other data depends on.
  return nb::int_(exact_args::polls_made.load(std::memory_order_relaxed));
}

nb::object exact_solved() { return nb::int_(exact::states_solved()); }

}  // namespace velloran
