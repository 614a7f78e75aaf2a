#include "money.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace velloran::money {

double round2(double x) {
  if (!std::isfinite(x)) return x;
  // Fixed notation of a double needs at most 309 integer digits plus sign and fraction.
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  double rounded = 0.0;
  std::from_chars(buffer, written.ptr, rounded);
  // CPython keeps the sign of a zero result (round(-0.001, 2) is -0.0).
  return rounded == 0.0 ? std::copysign(0.0, x) : rounded;
}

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
  if (PyFloat_Check(value.ptr()) && !std::isfinite(PyFloat_AsDouble(value.ptr()))) {
    throw nb::value_error((std::string(name) + " must be finite").c_str());
  }
  return value;
}

}  // namespace velloran::money
