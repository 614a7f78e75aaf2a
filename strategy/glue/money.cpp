/*
 * Rounds amounts to two decimals and checks money arguments that arrive as Python objects.
 * require_session_money() checks the type of all four amounts before comparing base_unit with 0.
 */
#include "glue/money.hpp"

#include "glue/round2_fast.hpp"

#include <cmath>
#include <string>

namespace velloran::money {

double round2(double x) { return round2_fast(x); }

nb::object round2(nb::handle value) {
  return nb::module_::import_("builtins").attr("round")(value, 2);
}

nb::handle require_money(nb::handle value, const char* name) {
  // Python's bool is a subclass of int, so True would pass PyLong_Check without the last test.
  const bool is_number =
      (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) && !PyBool_Check(value.ptr());
  if (!is_number) {
    throw nb::type_error((std::string(name) + " must be an int or a float, not " +
                          nb::type_name(value.type()).c_str())
                             .c_str());
  }
  // Only a float can be infinite or NaN, so ints skip this.
  if (PyFloat_Check(value.ptr()) && !std::isfinite(PyFloat_AsDouble(value.ptr()))) {
    throw nb::value_error((std::string(name) + " must be finite").c_str());
  }
  return value;
}

void require_session_money(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                           nb::handle max_loss) {
  require_money(base_unit, "base_unit");
  require_money(initial_balance, "initial_balance");
  require_money(goal, "goal");
  require_money(max_loss, "max_loss");
  const int positive = PyObject_RichCompareBool(base_unit.ptr(), nb::int_(0).ptr(), Py_GT);
  // A negative result means the comparison itself raised, and python_error carries that exception
  // on.
  if (positive < 0) throw nb::python_error();
  if (!positive) {
    throw nb::value_error(
        ("base_unit must be above 0, got " + std::string(nb::repr(base_unit).c_str())).c_str());
  }
}

}  // namespace velloran::money
