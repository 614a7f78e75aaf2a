// The waiting phase: sits out spins until the current choice of streets has
// lost a given number of times in a row, keeping the street state up to date
// exactly as a staked spin would.
#include <cmath>
#include <string>

#include "python/glue/errors.hpp"

#include "engine/exact/exact_checks.hpp"
#include "python/glue/host_answers.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/live_session.hpp"
#include "python/live_session/session.hpp"
#include "python/streets/street_bindings.hpp"

namespace velloran {

namespace {

constexpr double kUndoPause = 0.1;

}  // namespace

// A streak length the loop can reach: a whole number of 0 or more. Anything
// else would never equal the streak, and the wait would never end.
void require_streak_length(nb::handle wait) {
  const std::string shown = nb::repr(wait).c_str();
  if (PyBool_Check(wait.ptr())) {
    raise_error(PyExc_ValueError, exact::checks::wait_is_bool(shown));
  }
  if (PyLong_Check(wait.ptr())) {
    if (py::compare(wait, nb::int_(0), Py_LT)) {
      raise_error(PyExc_ValueError, exact::checks::wait_negative(shown));
    }
    return;
  }
  if (PyFloat_Check(wait.ptr())) {
    double value = PyFloat_AsDouble(wait.ptr());
    if (!std::isfinite(value) || value != std::floor(value)) {
      raise_error(PyExc_ValueError, exact::checks::wait_not_whole(shown));
    }
    if (value < 0) raise_error(PyExc_ValueError, exact::checks::wait_negative(shown));
    return;
  }
  raise_error(PyExc_ValueError, exact::checks::wait_not_int(type_name_of(wait), shown));
}

nb::object wait_for_n_losses(nb::handle casino, nb::handle table, nb::handle currency,
                             nb::handle initial_balance, nb::handle balance, nb::handle version,
                             nb::handle results, nb::handle wait, nb::handle streets_in,
                             nb::handle counter_streets_in, nb::handle bet_on_zero_in) {
  if (py::equal(casino, nb::str(session::kRefusedCasino))) {
    raise_error(PyExc_ValueError, std::string("the waiting phase does not serve ") +
                                      session::kRefusedCasino + " tables");
  }
  require_streak_length(wait);

  nb::object streets = nb::borrow(streets_in);
  nb::object counter_streets = nb::borrow(counter_streets_in);
  nb::object bet_on_zero = nb::borrow(bet_on_zero_in);
  long long cons_losses = 0;

  while (true) {
    check_interrupt();
    if (!host::yes(host_op("Tablehand", "bet_time_closed")(casino, table))) {
      continue;
    }
    if (!host::yes(host_op("Tablehand", "can_I_bet")(casino, table))) continue;

    nb::object result = host_op("Tablehand", "result_check")(casino, table, 1);
    // The spin is tested against the bet chosen before it.
    cons_losses = wins(result_from(result), streets) ? 0 : cons_losses + 1;

    results.attr("append")(result);
    print_line(results);

    counter_streets = count_streets(result, results, counter_streets, bet_on_zero);
    streets = bet_on_streets(counter_streets);
    bet_on_zero = nb::bool_(holds_zero_trio(streets));

    if (py::equal(nb::int_(cons_losses), wait)) {
      return nb::make_tuple(nb::borrow(results), counter_streets, streets, bet_on_zero);
    }

    // No bet while waiting: the smallest chip goes onto black and is taken back at once.
    nb::object base_units_available =
        host_op("Tablehand", "get_base_units")(casino, table, currency);
    nb::object smallest = global("min")(host::chip_values(base_units_available));
    host_op("Tablehand", "click_at_base_unit")(casino, table, currency, smallest, balance,
                                               initial_balance, version);
    host_op("Tablehand", "click_on_black")(casino, table);
    pause(kUndoPause);
    host_op("Tablehand", "click_at_undo")(casino, table, balance, initial_balance);
  }
}

}  // namespace velloran
