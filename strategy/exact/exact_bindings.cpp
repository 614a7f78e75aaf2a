#include "exact/exact_bindings.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "exact/exact_odds.hpp"
#include "glue/errors.hpp"
#include "glue/money.hpp"
#include "glue/py_ops.hpp"
#include "glue/round2_fast.hpp"
#include "offline/offline.hpp"

namespace velloran {

namespace {

// A street limit this large never binds: no stake of countable settings comes near it.
constexpr double kUnboundedStreetLimit = 1e15;

/// A checked money value as a double: ints of countable size convert exactly.
double as_double(nb::handle value) {
  const double x =
      PyLong_Check(value.ptr()) ? PyLong_AsDouble(value.ptr()) : PyFloat_AsDouble(value.ptr());
  if (x == -1.0 && PyErr_Occurred()) {
    // An int past a double's range: as far past every bound as infinity is.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw nb::python_error();
    PyErr_Clear();
    return INFINITY;
  }
  return x;
}

double street_limit_of(nb::handle limit) {
  if (limit.is_none()) return INFINITY;
  money::require_money(limit, "street_limit");
  // Read by value, as the chain reads it (an int or float subclass's own
  // comparisons play no part).
  const double value = as_double(limit);
  if (!(value > 0)) {
    raise_error(PyExc_ValueError,
                "street_limit must be above 0, got " + std::string(nb::repr(limit).c_str()));
  }
  return value > kUnboundedStreetLimit ? INFINITY : value;
}

/// The chain reads int and float subclasses by their value, not through their
/// own operators, which the checks above went through: refuses a value the
/// checks would not have let through had the operators agreed with it.
void require_countable_values(const exact::Settings& s) {
  const std::pair<double, const char*> amounts[] = {{s.base_unit, "base_unit"},
                                                    {s.initial_balance, "initial_balance"},
                                                    {s.goal, "goal"},
                                                    {s.max_loss, "max_loss"}};
  for (const auto& [value, name] : amounts) {
    if (!(std::fabs(value) <= kLargestAmount)) refuse_uncountable(name);
  }
  if (!(money::round2_fast(8.0 * s.base_unit) > 0)) refuse_vanishing_stake();
}

exact::Settings checked_settings(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                                 nb::handle max_loss, nb::handle mode, nb::handle street_limit) {
  require_offline_settings(base_unit, initial_balance, goal, max_loss);
  exact::Settings settings;
  settings.base_unit = as_double(base_unit);
  settings.initial_balance = as_double(initial_balance);
  settings.goal = as_double(goal);
  settings.max_loss = as_double(max_loss);
  require_countable_values(settings);
  if (mode.is_none()) {
    if (!street_limit.is_none()) {
      raise_error(PyExc_ValueError,
                  "street_limit applies to the live-session rules only: give a mode with it");
    }
    return settings;
  }
  if (!PyUnicode_Check(mode.ptr())) {
    raise_error(PyExc_TypeError, "mode must be None or a str, not " + type_name_of(mode));
  }
  settings.rules = exact::Rules::live;
  // Compared as the live session compares it.
  settings.conservative = py::equal(mode, nb::str("Conservative"));
  settings.street_limit = street_limit_of(street_limit);
  return settings;
}

/// Solves without the interpreter lock; the lock is taken back about every
/// 10 ms to let a pending Ctrl-C through.
exact::Odds solved(const exact::Settings& settings) {
  const exact::Poll interrupted = [] {
    nb::gil_scoped_acquire lock;
    return PyErr_CheckSignals() != 0;
  };
  try {
    nb::gil_scoped_release unlocked;
    return exact::solve(settings, interrupted);
  } catch (const exact::Cancelled&) {
    throw nb::python_error();  // the KeyboardInterrupt (or other) that the poll left set
  } catch (const exact::TooLarge& e) {
    raise_error(PyExc_ValueError, e.what());
  }
}

nb::object as_dict(const exact::Odds& odds) {
  nb::list finals;
  for (const auto& [balance, probability] : odds.final_balances) {
    finals.append(nb::make_tuple(balance, probability));
  }
  nb::dict out;
  out["percentage"] = 100.0 * odds.goal;
  out["goal"] = odds.goal;
  out["loss_limit"] = odds.loss_limit;
  out["table_limit"] = odds.table_limit;
  out["endless"] = odds.endless;
  out["expected_profit"] = odds.expected_profit;
  out["expected_spins"] = odds.expected_spins;
  out["states"] = odds.states;
  out["final_balances"] = finals;
  return out;
}

}  // namespace

nb::object velloran_exact_odds(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                               nb::handle max_loss, nb::handle mode, nb::handle street_limit) {
  return as_dict(
      solved(checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit)));
}

nb::object velloran_exact_optimal_base_unit(nb::handle casino, nb::handle table,
                                            nb::handle currency, nb::handle initial_balance,
                                            nb::handle goal, nb::handle max_loss) {
  return best_chip(casino, table, currency, initial_balance, goal, max_loss, [&](nb::handle chip) {
    const exact::Settings settings =
        checked_settings(chip, initial_balance, goal, max_loss, nb::none(), nb::none());
    return 100.0 * solved(settings).goal;
  });
}

}  // namespace velloran
