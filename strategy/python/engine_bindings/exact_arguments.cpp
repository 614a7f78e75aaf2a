#include "python/engine_bindings/exact_arguments.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "engine/exact/exact_checks.hpp"
#include "engine/round2_fast.hpp"
#include "python/glue/money.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/live_session.hpp"
#include "python/offline/offline.hpp"

namespace velloran::exact_args {

namespace {

/// The value of a plain check, its refusal raised as the host's exception.
template <typename Check>
auto checked(const Check& check) {
  try {
    return check();
  } catch (const exact::checks::Refused& refused) {
    raise_error(refused.type_error() ? PyExc_TypeError : PyExc_ValueError, refused.what());
  }
}

double street_limit_of(nb::handle limit) {
  if (limit.is_none()) return INFINITY;
  money::require_money(limit, "street_limit");
  // Read by value, as the chain reads it (an int or float subclass's own
  // comparisons play no part).
  return checked([&] {
    return exact::checks::checked_street_limit(as_double(limit), nb::repr(limit).c_str());
  });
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

}  // namespace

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

void require_rules(nb::handle mode, nb::handle street_limit) {
  if (mode.is_none()) {
    if (!street_limit.is_none()) {
      raise_error(PyExc_ValueError, exact::checks::street_limit_without_mode());
    }
    return;
  }
  if (!PyUnicode_Check(mode.ptr())) {
    raise_error(PyExc_TypeError, exact::checks::mode_not_text(type_name_of(mode)));
  }
  street_limit_of(street_limit);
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
  require_rules(mode, street_limit);
  if (mode.is_none()) return settings;
  settings.rules = exact::Rules::live;
  // Compared as the live session compares it.
  settings.conservative = py::equal(mode, nb::str("Conservative"));
  settings.street_limit = street_limit_of(street_limit);
  return settings;
}

double wait_count(nb::handle wait) {
  require_streak_length(wait);
  return std::fmin(as_double(wait), exact::checks::kEndlessWait);
}

double checked_wait(nb::handle wait, const exact::Settings& settings) {
  const double count = wait_count(wait);
  if (count > 0 && settings.rules != exact::Rules::live) {
    raise_error(PyExc_ValueError, exact::checks::wait_without_mode());
  }
  return count;
}

long long checked_max_spins(nb::handle max_spins) {
  if (max_spins.is_none()) return -1;
  const std::string shown = nb::repr(max_spins).c_str();
  if (PyBool_Check(max_spins.ptr()) || !PyLong_Check(max_spins.ptr())) {
    raise_error(PyExc_TypeError, exact::checks::max_spins_not_int(type_name_of(max_spins), shown));
  }
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(max_spins.ptr(), &overflow);
  if (count == -1 && PyErr_Occurred()) throw nb::python_error();
  if (overflow || count < 0 || static_cast<double>(count) > exact::checks::kLargestCap) {
    raise_error(PyExc_ValueError, exact::checks::max_spins_out_of_range(shown));
  }
  return count;
}

}  // namespace velloran::exact_args
