#include "python/offline/offline.hpp"

#include "engine/exact/exact_checks.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/round2_fast.hpp"
#include "python/glue/errors.hpp"
#include "python/glue/host_answers.hpp"
#include "python/glue/money.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"

namespace velloran {

namespace {

constexpr int kRepetitions = 10000;

// A session checks for a pending Ctrl-C and lets other threads run after this
// many spins, so that an estimate stays interruptible and the host responsive
// even when spin_wheel is a C function (which never enters the interpreter's
// own signal check or thread switch).
constexpr std::uint32_t kSpinsPerInterruptCheck = 1024;

// Settings up to this magnitude take the double kernel: with every int and
// float at most 2^47, every value a session computes (stakes up to
// goal + max_loss, 12 * stake, sums of two settings) stays well below 2^53,
// where a double holds Python's int results exactly, and far from overflow.
constexpr double kDoubleKernelLimit = 140737488355328.0;  // 2^47

// Names kept as interned str objects for the whole process, so the per-spin
// lookups hash nothing new.
PyObject* interned(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (!name) throw nb::python_error();
  return name;
}

/// The four money settings of a session, as the host gave them.
struct Settings {
  nb::handle base_unit, initial_balance, goal, max_loss;
};

/// Refuses a money setting of a size a session cannot count to the cent.
void require_countable(nb::handle value, const char* name) {
  PyObject* magnitude = PyNumber_Absolute(value.ptr());
  if (!magnitude) throw nb::python_error();
  if (py::compare(nb::steal(magnitude), nb::float_(kLargestAmount), Py_GT)) {
    refuse_uncountable(name);
  }
}

/// True when the first stake, 8 chips, is at least a cent once rounded: a
/// smaller one vanishes in the two-decimal balance and a session never moves.
bool stake_counts(nb::handle base_unit) {
  return py::compare(money::round2(py::multiply(nb::int_(8), base_unit)), nb::int_(0), Py_GT);
}

Settings checked_settings(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                          nb::handle max_loss) {
  require_offline_settings(base_unit, initial_balance, goal, max_loss);
  return {base_unit, initial_balance, goal, max_loss};
}

/// Python's `1 <= result <= 24` for a spin result: the win test of the 24-number bet.
bool counts_as_win(PyObject* result) {
  if (PyLong_CheckExact(result) || PyBool_Check(result)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(result, &overflow);
    if (overflow) return false;  // far outside 1-24 either way
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    return value >= 1 && value <= 24;
  }
  // Any other value compares as Python compares it, and may raise as Python would.
  static PyObject* const one = PyLong_FromLong(1);
  static PyObject* const twenty_four = PyLong_FromLong(24);
  if (!one || !twenty_four) throw nb::python_error();
  const int low = PyObject_RichCompareBool(one, result, Py_LE);
  if (low < 0) throw nb::python_error();
  if (!low) return false;
  const int high = PyObject_RichCompareBool(result, twenty_four, Py_LE);
  if (high < 0) throw nb::python_error();
  return high != 0;
}

/// getattr(owner, name). For a plain module whose namespace holds the name,
/// that is the namespace entry (ModuleType itself has no such attribute), so
/// it is read straight from the module's dict; anything else takes the full
/// attribute protocol, with its own errors.
nb::object attribute(PyObject* owner, PyObject* name) {
  if (PyModule_CheckExact(owner)) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(owner), name);  // borrowed
    if (value) return nb::borrow(value);
    if (PyErr_Occurred()) throw nb::python_error();
  }
  nb::object value = nb::steal(PyObject_GetAttr(owner, name));
  if (!value.is_valid()) throw nb::python_error();
  return value;
}

/// The host's random spins: Percentages.spin_wheel, looked up through the
/// module's namespace for every spin, drawn exactly once per spin.
class Wheel {
 public:
  bool spin_wins() {
    static PyObject* const percentages_name = interned("Percentages");
    static PyObject* const spin_wheel_name = interned("spin_wheel");
    // The check also lets the host's window and live graph run now and then.
    if (++spins_ % kSpinsPerInterruptCheck == 0) check_interrupt();
    nb::object percentages = global_in(namespace_, percentages_name);
    nb::object spin_wheel = attribute(percentages.ptr(), spin_wheel_name);
    nb::object result = nb::steal(PyObject_CallNoArgs(spin_wheel.ptr()));
    if (!result.is_valid()) throw nb::python_error();
    return counts_as_win(result.ptr());
  }

 private:
  nb::handle namespace_ = current_namespace();  // the same for the whole call
  std::uint32_t spins_ = 0;
};

/// Money as doubles: exact for the settings that pass fits_double_kernel.
struct DoubleMoney {
  using Value = double;
  static double round2(double x) { return money::round2_fast(x); }
  static double add(double a, double b) { return a + b; }
  static double sub(double a, double b) { return a - b; }
  static double twice(double x) { return x * 2.0; }
  // round(12 * stake / 8, 2): the credit of a winning spin.
  static double credit(double stake) { return money::round2_fast(12.0 * stake / 8.0); }
  static bool ge(double a, double b) { return a >= b; }
  static bool lt(double a, double b) { return a < b; }
};

/// Money as the host's Python objects, for int and float subclasses (whose
/// operators may differ): every step is Python's own operator.
struct ObjectMoney {
  using Value = nb::object;
  static nb::object round2(const nb::object& x) { return money::round2(x); }
  static nb::object add(const nb::object& a, const nb::object& b) { return py::add(a, b); }
  static nb::object sub(const nb::object& a, const nb::object& b) { return py::subtract(a, b); }
  static nb::object twice(const nb::object& x) { return py::multiply(x, nb::int_(2)); }
  static nb::object credit(const nb::object& stake) {
    return money::round2(py::divide(py::multiply(nb::int_(12), stake), nb::int_(8)));
  }
  static bool ge(const nb::object& a, const nb::object& b) { return py::compare(a, b, Py_GE); }
  static bool lt(const nb::object& a, const nb::object& b) { return py::compare(a, b, Py_LT); }
};

/// What every session of one estimate shares: the rounded settings and the bounds.
template <class Money>
struct Plan {
  typename Money::Value initial;    // round(initial_balance, 2)
  typename Money::Value floor;      // initial - round(max_loss, 2): the loss limit
  typename Money::Value goal_line;  // initial + round(goal, 2)
  typename Money::Value first_bet;  // 8 * base_unit: the stake of a fresh progression
};

/// One session: while the next stake fits above the loss limit and the goal is
/// not reached, draw a spin, take the stake, and on a win credit 1.5 stakes
/// (to the cent) and start again at 8 units once the running high is met; on
/// a loss double the stake. True when the final balance is at the goal line.
template <class Money>
bool play_session(const Plan<Money>& plan, Wheel& wheel) {
  using M = Money;
  typename M::Value balance = plan.initial;
  typename M::Value high = plan.initial;
  typename M::Value bet = plan.first_bet;
  while (M::ge(balance, M::add(plan.floor, bet)) && M::lt(balance, plan.goal_line)) {
    const bool win = wheel.spin_wins();
    balance = M::round2(M::sub(balance, bet));
    if (win) {
      balance = M::round2(M::add(balance, M::credit(bet)));
      if (M::ge(balance, high)) {
        high = balance;
        bet = plan.first_bet;
      }
    } else {
      bet = M::twice(bet);
    }
  }
  return M::ge(balance, plan.goal_line);
}

/// An exact int or float of magnitude at most 2^47, as a double; false otherwise
/// (larger values, and int or float subclasses, whose operators may differ).
bool small_number(nb::handle value, double& out) {
  if (PyFloat_CheckExact(value.ptr())) {
    out = PyFloat_AsDouble(value.ptr());
  } else if (PyLong_CheckExact(value.ptr())) {
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow) return false;
    if (integer == -1 && PyErr_Occurred()) throw nb::python_error();
    out = static_cast<double>(integer);
  } else {
    return false;
  }
  return std::fabs(out) <= kDoubleKernelLimit;
}

/// Runs `sessions` sessions with the settings and counts those that reached the goal.
int count_successes(const Settings& s, int sessions) {
  Wheel wheel;
  int successes = 0;
  double base_unit = 0, initial_balance = 0, goal = 0, max_loss = 0;
  if (small_number(s.base_unit, base_unit) && small_number(s.initial_balance, initial_balance) &&
      small_number(s.goal, goal) && small_number(s.max_loss, max_loss)) {
    using M = DoubleMoney;
    // Rounded in the host's order: initial_balance, then max_loss, then goal.
    const double initial = M::round2(initial_balance);
    const double loss_limit = M::round2(max_loss);
    const double wanted = M::round2(goal);
    const Plan<M> plan{initial, initial - loss_limit, initial + wanted, 8.0 * base_unit};
    for (int i = 0; i < sessions; ++i) {
      check_interrupt();
      successes += play_session(plan, wheel);
    }
  } else {
    using M = ObjectMoney;
    const nb::object initial = M::round2(nb::borrow(s.initial_balance));
    const nb::object loss_limit = M::round2(nb::borrow(s.max_loss));
    const nb::object wanted = M::round2(nb::borrow(s.goal));
    const Plan<M> plan{initial, M::sub(initial, loss_limit), M::add(initial, wanted),
                       py::multiply(nb::int_(8), s.base_unit)};
    for (int i = 0; i < sessions; ++i) {
      check_interrupt();
      successes += play_session(plan, wheel);
    }
  }
  return successes;
}

/// round(100 * successes / 10000, 2), as Python computes it.
double success_percentage(const Settings& settings) {
  const int successes = count_successes(settings, kRepetitions);
  return money::round2_fast(100.0 * successes / static_cast<double>(kRepetitions));
}

/// A chip value that can be simulated at all: a positive, finite int or float.
bool positive_money(nb::handle value) {
  PyObject* v = value.ptr();
  if (PyBool_Check(v)) return false;
  if (PyFloat_Check(v)) {
    const double x = PyFloat_AsDouble(v);
    if (x == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return std::isfinite(x) && x > 0;
  }
  if (PyLong_Check(v)) {
    const int positive = PyObject_RichCompareBool(v, nb::int_(0).ptr(), Py_GT);
    if (positive < 0) throw nb::python_error();
    return positive != 0;
  }
  return false;
}

bool at_most(nb::handle value, nb::handle limit) { return py::compare(value, limit, Py_LE); }

}  // namespace

void require_offline_settings(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                              nb::handle max_loss) {
  money::require_session_money(base_unit, initial_balance, goal, max_loss);
  require_countable(base_unit, "base_unit");
  require_countable(initial_balance, "initial_balance");
  require_countable(goal, "goal");
  require_countable(max_loss, "max_loss");
  if (!stake_counts(base_unit)) refuse_vanishing_stake();
}

void refuse_uncountable(const char* name) {
  raise_error(PyExc_ValueError, exact::checks::uncountable(name));
}

void refuse_vanishing_stake() { raise_error(PyExc_ValueError, exact::checks::vanishing_stake()); }

nb::object velloran_simulator(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                              nb::handle max_loss) {
  const Settings settings = checked_settings(base_unit, initial_balance, goal, max_loss);
  return nb::str(count_successes(settings, 1) ? "yes" : "no");
}

nb::object velloran_percentage(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                               nb::handle max_loss, nb::handle quiet) {
  const Settings settings = checked_settings(base_unit, initial_balance, goal, max_loss);
  const int announce = PyObject_Not(quiet.ptr());
  if (announce < 0) throw nb::python_error();
  if (announce) print_line(nb::str("Please wait while calculating the probability ..."));
  return nb::float_(success_percentage(settings));
}

nb::object best_chip(nb::handle casino, nb::handle table, nb::handle currency,
                     nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
                     const std::function<double(nb::handle chip)>& percentage) {
  money::require_money(initial_balance, "initial_balance");
  money::require_money(goal, "goal");
  money::require_money(max_loss, "max_loss");
  require_countable(initial_balance, "initial_balance");
  require_countable(goal, "goal");
  require_countable(max_loss, "max_loss");
  print_line(nb::str("Please wait while calculating the optimal base unit ..."));
  nb::object base_units = host_op("Tablehand", "get_base_units")(casino, table, currency);
  host::chip_values(base_units);

  std::vector<nb::object> chips;
  std::vector<double> percentages;
  for (nb::handle chip : base_units) {
    chips.push_back(nb::borrow(chip));
    // Eligible: a chip the session can stake (positive, and 8 of it at least a
    // cent), at most the goal, the starting balance and the loss limit, tested
    // in that order.
    const bool eligible = positive_money(chip) && stake_counts(chip) && at_most(chip, goal) &&
                          at_most(chip, initial_balance) && at_most(chip, max_loss);
    percentages.push_back(eligible ? percentage(chip) : 0.0);
  }
  // A list subclass may report a length its iteration does not deliver: what
  // the loop collected decides, and nothing collected fails as an empty list.
  if (chips.empty()) host::no_chip_values();
  // The first of the highest percentages: ties go to the host's earlier chip value.
  std::size_t best = 0;
  for (std::size_t i = 1; i < percentages.size(); ++i) {
    if (percentages[i] > percentages[best]) best = i;
  }
  return nb::make_tuple(chips[best], percentages[best]);
}

nb::object velloran_optimal_base_unit(nb::handle casino, nb::handle table, nb::handle currency,
                                      nb::handle initial_balance, nb::handle goal,
                                      nb::handle max_loss) {
  return best_chip(casino, table, currency, initial_balance, goal, max_loss, [&](nb::handle chip) {
    return success_percentage({chip, initial_balance, goal, max_loss});
  });
}

}  // namespace velloran
