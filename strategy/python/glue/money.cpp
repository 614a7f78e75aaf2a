/*
 * Rounds money, on a fast path for doubles and through Python for host objects, and checks money
 * arguments before a session uses them.
 */
#include "python/glue/money.hpp"

#include "engine/exact/exact_checks.hpp"
#include "engine/round2_fast.hpp"

#include <cmath>
#include <string>

namespace velloran::money {

double round2(double x) { return round2_fast(x); }

nb::object round2(nb::handle value) {
  return nb::module_::import_("builtins").attr("round")(value, 2);
}

nb::handle require_money(nb::handle value, const char* name) {
  const bool is_number =
      (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) && !PyBool_Check(value.ptr());
  if (!is_number) {
    throw nb::type_error(
        exact::checks::not_a_number(name, nb::type_name(value.type()).c_str()).c_str());
  }
  // Only floats are tested: a Python int is always finite, and a huge one would not convert to a
  // double.
  if (PyFloat_Check(value.ptr()) && !std::isfinite(PyFloat_AsDouble(value.ptr()))) {
    throw nb::value_error(exact::checks::not_finite(name).c_str());
  }
  return value;
}

void require_session_money(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                           nb::handle max_loss) {
  require_money(base_unit, "base_unit");
  require_money(initial_balance, "initial_balance");
  require_money(goal, "goal");
  require_money(max_loss, "max_loss");
  // Compared by Python itself, so an int of any size works. It follows the finiteness check, as
  // NaN would otherwise be reported as not positive.
  const int positive = PyObject_RichCompareBool(base_unit.ptr(), nb::int_(0).ptr(), Py_GT);
  if (positive < 0) throw nb::python_error();
  if (!positive) {
    throw nb::value_error(
        exact::checks::base_unit_not_positive(nb::repr(base_unit).c_str()).c_str());
  }
}

}  // namespace velloran::money
