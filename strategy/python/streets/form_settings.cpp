/*
 * Loads a JSON settings file through the Python functions in the module's namespace and picks two
 * of its values as a tuple. A zero-byte file gives None, which process_data refuses with a
 * TypeError, so a caller has to test for None in between.
 */
#include "python/streets/form_settings.hpp"

#include <string>

#include "python/glue/namespace.hpp"

namespace velloran {

nb::object read_data_from_file(nb::handle file_path) {
  nb::object size = global("os").attr("path").attr("getsize")(file_path);
  int empty = PyObject_RichCompareBool(size.ptr(), nb::int_(0).ptr(), Py_EQ);
  if (empty < 0) throw nb::python_error();
  if (empty) return nb::none();

  nb::object file = global("open")(file_path, "r");
  nb::object data;
  try {
    data = global("json").attr("load")(file);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return data;
}

nb::object process_data(nb::handle data) {
  if (!PyDict_Check(data.ptr())) {
    throw nb::type_error((std::string("data must be a JSON object (dict), not ") +
                          nb::type_name(data.type()).c_str())
                             .c_str());
  }
  auto value_of = [&](const char* key) -> nb::object {
    // A null result means either an absent key or a failed lookup; the pending Python error tells
    // them apart.
    PyObject* value = PyDict_GetItemWithError(data.ptr(), nb::str(key).ptr());  // borrowed
    if (!value && PyErr_Occurred()) throw nb::python_error();
    return value ? nb::borrow(value) : nb::none();
  };
  nb::object wait = value_of("wait");
  nb::object mode = value_of("option_menu_mode");
  return nb::make_tuple(wait, mode);
}

}  // namespace velloran
