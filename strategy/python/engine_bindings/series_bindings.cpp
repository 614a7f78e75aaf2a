/*
 * Solves a run of sessions from one bankroll, either a series or an evening of table spins, and
 * returns the odds as Python dicts. Each solving entry point first checks the Python arguments and
 * copies them into a C++ settings struct, then lets the engine work from that struct inside
 * exact_args::unlocked, and builds Python objects only after that call has returned. The order
 * matters, because Python objects may be touched only while the interpreter lock is held.
 * bankroll_session, read_target and bankroll_dict serve both kinds, which keeps their checks and
 * common keys alike. evening_words and percent solve nothing and turn numbers into text.
 */
#include "python/engine_bindings/series_bindings.hpp"

#include <cmath>
#include <string>

#include "engine/exact/exact_checks.hpp"
#include "engine/series/evening_words.hpp"
#include "engine/series/exact_evening.hpp"
#include "engine/series/exact_series.hpp"
#include "python/engine_bindings/exact_arguments.hpp"
#include "python/glue/errors.hpp"
#include "python/glue/money.hpp"
#include "python/glue/py_ops.hpp"
#include "python/offline/offline.hpp"

namespace velloran {

namespace {

// More sessions than this are refused by the work bound anyway.
constexpr long long kMostSessions = 1LL << 50;

// Gives the count as the engine takes it: -1 for None, meaning no fixed count, otherwise a value
// from 0 to kMostSessions. A count of 2**70 does not fit a long long, so overflow is set and 2**50
// is returned, as for a smaller count above that bound.
std::int64_t sessions_of(nb::handle sessions) {
  if (sessions.is_none()) return -1;
  const std::string shown = nb::repr(sessions).c_str();
  if (PyBool_Check(sessions.ptr()) || !PyLong_Check(sessions.ptr())) {
    raise_error(PyExc_TypeError, exact::checks::sessions_not_int(type_name_of(sessions), shown));
  }
  // The sign is tested on the Python int itself, whatever its size, so -2**70 is refused here and
  // an overflow further down can only mean a count that is too large. It also keeps a given -1
  // from being taken for the marker of None.
  if (py::compare(sessions, nb::int_(0), Py_LT)) {
    raise_error(PyExc_ValueError, exact::checks::sessions_negative(shown));
  }
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(sessions.ptr(), &overflow);
  if (count == -1 && PyErr_Occurred()) throw nb::python_error();
  return overflow || count > kMostSessions ? kMostSessions : count;
}

/// The keys a series and an evening share: how the bankroll ends and what it took.
template <class Answer>
nb::dict bankroll_dict(const Answer& answer, bool has_target) {
  nb::list finals;
  for (const auto& [bankroll, probability] : answer.final_bankrolls) {
    finals.append(nb::make_tuple(bankroll, probability));
  }
  nb::dict out;
  out["ruin"] = answer.ruin;
  // The key is present either way: None tells that no target was set, while 0.0 is a real chance
  // of reaching one.
  out["target"] = has_target ? nb::object(nb::float_(answer.target)) : nb::none();
  out["expected_final"] = answer.expected_final;
  out["expected_sessions"] = answer.expected_sessions;
  out["expected_table_spins"] = answer.expected_table_spins;
  out["final_bankrolls"] = finals;
  return out;
}

nb::object as_dict(const exact::Series& series, bool has_target) {
  nb::dict out = bankroll_dict(series, has_target);
  out["ruin_possible"] = series.ruin_possible;
  out["states"] = series.states;
  out["session_states"] = series.session_states;
  // After each count of a fixed count of sessions (at most kMostCountsRecorded), else None.
  nb::object ruin_by = nb::none(), target_by = nb::none();
  // One index reads both vectors, so target_by_count must hold at least as many entries as
  // ruin_by_count, with or without a target.
  if (!series.ruin_by_count.empty()) {
    nb::list ruin_list, target_list;
    for (std::size_t k = 0; k < series.ruin_by_count.size(); ++k) {
      ruin_list.append(series.ruin_by_count[k]);
      target_list.append(series.target_by_count[k]);
    }
    ruin_by = ruin_list;
    // Without a target the collected numbers are dropped and the key stays None, in step with
    // "target" in bankroll_dict.
    if (has_target) target_by = target_list;
  }
  out["ruin_by_count"] = ruin_by;
  out["target_by_count"] = target_by;
  return out;
}

/// The session settings of a series or an evening: the bankroll is money within the
/// amounts the engine counts, and the session starts from it.
exact::Settings bankroll_session(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                 nb::handle max_loss, nb::handle mode, nb::handle street_limit) {
  money::require_money(bankroll, "bankroll");
  // Written as a negated <= so that NaN, for which the comparison is false, is refused together
  // with infinities and amounts beyond the bound.
  if (!(std::fabs(exact_args::as_double(bankroll)) <= kLargestAmount)) {
    refuse_uncountable("bankroll");
  }
  return exact_args::checked_settings(base_unit, bankroll, goal, max_loss, mode, street_limit);
}

/// The target of a series or an evening, when one is given: money within the amounts
/// the engine counts.
template <class Settings>
void read_target(nb::handle target, Settings& settings) {
  // Without a target the settings stay untouched; has_target is what the callers read later to
  // choose between a number and None in the dict.
  if (target.is_none()) return;
  money::require_money(target, "target");
  settings.target = exact_args::as_double(target);
  if (!(std::fabs(settings.target) <= kLargestAmount)) refuse_uncountable("target");
  settings.has_target = true;
}

/// The evening's settings of the module's arguments, checked as the series checks
/// them; `bankroll` the amount the session settings are checked with.
exact::EveningSettings evening_settings(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                        nb::handle max_loss, nb::handle mode,
                                        nb::handle street_limit, nb::handle wait, nb::handle spins,
                                        nb::handle target, nb::handle max_spins) {
  exact::EveningSettings settings;
  settings.session = bankroll_session(base_unit, bankroll, goal, max_loss, mode, street_limit);
  // The wait is checked against the session, so settings.session has to be filled before this
  // call.
  settings.wait = exact_args::checked_wait(wait, settings.session);
  // The evening's table spins: an int from 1 to the largest cap a session takes.
  if (PyBool_Check(spins.ptr()) || !PyLong_Check(spins.ptr())) {
    raise_error(PyExc_TypeError,
                "spins must be a whole number of table spins, not " + type_name_of(spins));
  }
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(spins.ptr(), &overflow);
  if (count == -1 && PyErr_Occurred()) throw nb::python_error();
  // On overflow the conversion returns -1 with no Python error set, so the flag is what tells it
  // from a real -1. The lower limit of 1 also means that the cast to an unsigned count below never
  // sees a negative number.
  if (overflow || count < 1 || static_cast<double>(count) > exact::checks::kLargestCap) {
    raise_error(PyExc_ValueError, "spins must be from 1 to 1000000000 table spins, got " +
                                      std::string(nb::repr(spins).c_str()));
  }
  settings.spins = static_cast<std::uint64_t>(count);
  settings.session_cap = exact_args::checked_max_spins(max_spins);
  read_target(target, settings);
  return settings;
}

nb::dict evening_dict(const exact::Evening& evening, bool has_target) {
  nb::dict out = bankroll_dict(evening, has_target);
  out["cells"] = evening.cells;
  out["session_kinds"] = evening.session_kinds;
  return out;
}

}  // namespace

nb::object velloran_exact_evening(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                  nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                  nb::handle wait, nb::handle spins, nb::handle target,
                                  nb::handle max_spins) {
  const exact::EveningSettings settings = evening_settings(
      base_unit, bankroll, goal, max_loss, mode, street_limit, wait, spins, target, max_spins);
  // The lambda works on C++ values alone, as it must without the interpreter lock. It passes the
  // poll on to the engine, which is how a long solve can notice an interrupt such as Ctrl-C.
  const exact::Evening evening = exact_args::unlocked(
      [&](const exact::Poll& interrupted) { return exact::solve_evening(settings, interrupted); });
  return evening_dict(evening, settings.has_target);
}

// Checks ruin and unit after the evening's settings, so when several arguments are bad the
// settings' error is raised first. The search is one unlocked call that returns the bankroll
// together with its evening, so nothing is solved again to fill the dict.
nb::object velloran_exact_evening_bankroll(nb::handle base_unit, nb::handle goal,
                                           nb::handle max_loss, nb::handle mode,
                                           nb::handle street_limit, nb::handle wait,
                                           nb::handle spins, nb::handle target,
                                           nb::handle max_spins, nb::handle ruin, nb::handle unit) {
  // The session settings are checked from the max loss, the first bankroll tried.
  const exact::EveningSettings settings = evening_settings(
      base_unit, max_loss, goal, max_loss, mode, street_limit, wait, spins, target, max_spins);
  // An int is refused as well: ruin=0 raises TypeError, while ruin=0.0 passes.
  if (PyBool_Check(ruin.ptr()) || !PyFloat_Check(ruin.ptr())) {
    raise_error(PyExc_TypeError, "ruin must be a float, not " + type_name_of(ruin));
  }
  const double chance = PyFloat_AsDouble(ruin.ptr());
  // NaN fails both comparisons and is refused by the negation. 1 is left out because a chance of
  // at most 1 would hold for every bankroll.
  if (!(chance >= 0 && chance < 1)) raise_error(PyExc_ValueError, "ruin must be from 0 to below 1");
  if (PyBool_Check(unit.ptr()) || !PyLong_Check(unit.ptr())) {
    raise_error(PyExc_TypeError, "unit must be an int of cents, not " + type_name_of(unit));
  }
  int overflow = 0;
  const long long cents = PyLong_AsLongLongAndOverflow(unit.ptr(), &overflow);
  if (cents == -1 && PyErr_Occurred()) throw nb::python_error();
  // The unit is in cents while kLargestAmount bounds amounts of money, hence the factor 100. A
  // unit of 0 would give the search no step from one bankroll to the next.
  if (overflow || cents < 1 || static_cast<double>(cents) > 100 * kLargestAmount) {
    raise_error(PyExc_ValueError, "unit must be a whole number of cents above 0");
  }
  const exact::EveningBankroll found = exact_args::unlocked([&](const exact::Poll& interrupted) {
    return exact::evening_bankroll(settings, chance, cents, interrupted);
  });
  nb::dict out = evening_dict(found.evening, settings.has_target);
  out["bankroll"] = found.bankroll;
  return out;
}

// Copies the numbers and ready-made amount texts into the engine's struct without checking them;
// the engine words the lines, and each becomes one str in the list, in the engine's order.
nb::object evening_words(double hours, double bankroll, const std::string& target, double ruin,
                         double target_chance, double expected_final, double expected_sessions,
                         double expected_hours, const std::string& needed, double needed_ruin,
                         double ruin_at_most, const std::string& currency) {
  exact::EveningAnswer answer;
  answer.hours = hours;
  answer.bankroll = bankroll;
  answer.target = target;
  answer.ruin = ruin;
  answer.target_chance = target_chance;
  answer.expected_final = expected_final;
  answer.expected_sessions = expected_sessions;
  answer.expected_hours = expected_hours;
  answer.needed = needed;
  answer.needed_ruin = needed_ruin;
  answer.ruin_at_most = ruin_at_most;
  answer.currency = currency;
  nb::list out;
  for (const std::string& line : exact::evening_words(answer)) out.append(nb::str(line.c_str()));
  return out;
}

nb::object percent(double probability) { return nb::str(exact::percent(probability).c_str()); }

nb::object velloran_exact_series(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                 nb::handle max_loss, nb::handle sessions, nb::handle mode,
                                 nb::handle street_limit, nb::handle target, nb::handle wait,
                                 nb::handle max_spins) {
  exact::SeriesSettings settings;
  settings.session = bankroll_session(base_unit, bankroll, goal, max_loss, mode, street_limit);
  settings.wait = exact_args::checked_wait(wait, settings.session);
  settings.sessions = sessions_of(sessions);
  settings.session_cap = exact_args::checked_max_spins(max_spins);
  read_target(target, settings);
  // A series needs something to end it. With sessions None the count is -1, and without a target
  // nothing would stop it, so it is refused before the solve. A count of 0 without a target passes
  // this test, since 0 is a fixed count.
  if (settings.sessions < 0 && !settings.has_target) {
    raise_error(PyExc_ValueError, exact::checks::series_without_end());
  }
  const exact::Series series = exact_args::unlocked(
      [&](const exact::Poll& interrupted) { return exact::solve_series(settings, interrupted); });
  return as_dict(series, settings.has_target);
}

}  // namespace velloran
