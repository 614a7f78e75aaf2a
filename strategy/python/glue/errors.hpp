// Raising Python exceptions of any type from C++ with a clear message.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

namespace velloran {

/// Raises `type` (e.g. PyExc_OverflowError) with `message` in the caller's interpreter.
[[noreturn]] inline void raise_error(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw nanobind::python_error();
}

/// The Python name of a value's type, for messages.
inline std::string type_name_of(nanobind::handle value) {
  return nanobind::type_name(value.type()).c_str();
}

}  // namespace velloran
