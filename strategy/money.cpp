/*
 * Rounds amounts to two decimals, in plain C++ for doubles and through Python's own round for host
 * objects, and refuses arguments that are not finite ints or floats.
 */
#include "money.hpp"

#include "round2_fast.hpp"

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
    throw nb::type_error((std::string(name) + " must be an int or a float, not " +
                          nb::type_name(value.type()).c_str())
                             .c_str());
  }
  // Only a float can be NaN or infinite, so an int passes here however large it is.
  if (PyFloat_Check(value.ptr()) && !std::isfinite(PyFloat_AsDouble(value.ptr()))) {
    throw nb::value_error((std::string(name) + " must be finite").c_str());
  }
  return value;
}

}  // namespace velloran::money
