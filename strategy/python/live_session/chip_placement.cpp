// Chip placement: asks the host for a plan and turns it into clicks, either
// the chip-count method ("Old way") or the doubling method.
#include "python/glue/money.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/session.hpp"
#include "python/streets/street_bindings.hpp"

namespace velloran::session {

namespace {

constexpr double kStreetClickPause = 0.05;
constexpr double kDoublePause = 0.5;

void select_chip(const Session& s, nb::handle chip) {
  host_op("Tablehand", "click_at_base_unit")(s.casino, s.table, s.currency, chip, s.balance,
                                             s.initial_balance, s.version);
}

// `times` clicks on every street of the bet, all clicks on one street before the next.
void click_streets(const Session& s, long long times) {
  py::for_each(s.streets, [&](nb::object street) {
    // The bet holds street indices chosen by bet_on_streets, so each is an int 0-13.
    nb::object code = nb::int_(streets::triple_code(nb::cast<int>(street)));
    for (long long i = 0; i < times; ++i) {
      host_op("Tablehand", "click_on_triple")(s.casino, s.table, code);
      pause(kStreetClickPause);
    }
  });
}

nb::object ask_plan(const Session& s) {
  return host_op("Tablehand", "optimize_bet_placement")(s.casino, s.table, s.currency, 8,
                                                        money::round2(s.bet_amount), s.version);
}

}  // namespace

void place_chips(const Session& s) {
  nb::object plan = ask_plan(s);
  if (py::equal(plan, nb::str("Old way"))) {
    nb::object per_street = money::round2(py::divide(s.bet_amount, nb::int_(8)));
    nb::object unit_counts_dict = host_op("Tablehand", "find_best_combination")(
        s.casino, s.table, s.currency, per_street, s.version);
    py::for_each(unit_counts_dict.attr("items")(), [&](nb::object entry) {
      auto [chip, count] = py::unpack<2>(entry);
      select_chip(s, chip);
      click_streets(s, py::count_of(count));
    });
    return;
  }

  // The doubling method takes its plan from a second, identical question.
  auto [bets, doubles] = py::unpack<2>(ask_plan(s));
  Py_ssize_t length = PyObject_Length(bets.ptr());
  if (length < 0) throw nb::python_error();
  nb::object zero = nb::int_(0);
  for (Py_ssize_t i = 0; i < length; ++i) {
    nb::object chip = py::item(bets, i);
    if (py::compare(chip, zero, Py_NE)) {
      select_chip(s, chip);
      click_streets(s, 1);
    }
    nb::object times = py::item(doubles, i);
    if (py::compare(times, zero, Py_NE)) {
      long long n = py::count_of(times);
      for (long long k = 0; k < n; ++k) {
        host_op("Tablehand", "click_at_double")(s.casino, s.table, s.initial_balance, s.version);
        pause(kDoublePause);
      }
    }
  }
}

}  // namespace velloran::session
