#include "namespace.hpp"

#include <string>

namespace velloran {

namespace {
// A strong reference held for the life of the process: the module's namespace
// outlives every call into it, and dropping it during interpreter shutdown
// (when C++ statics are destroyed) would not be safe.
PyObject* module_dict = nullptr;
}  // namespace

void bind_namespace(nb::handle module) {
  PyObject* dict = PyModule_GetDict(module.ptr());  // borrowed
  if (!dict) nb::raise_python_error();
  Py_INCREF(dict);
  Py_XDECREF(module_dict);
  module_dict = dict;
}

nb::object global(const char* name) {
  if (module_dict) {
    PyObject* value = PyDict_GetItemString(module_dict, name);  // borrowed, no error set
    if (value) return nb::borrow(value);
  }
  nb::object builtins = nb::module_::import_("builtins");
  if (PyObject_HasAttrString(builtins.ptr(), name)) return builtins.attr(name);
  PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
  throw nb::python_error();
}

nb::object global(nb::handle name) {
  if (module_dict) {
    PyObject* value = PyDict_GetItemWithError(module_dict, name.ptr());  // borrowed
    if (value) return nb::borrow(value);
    if (PyErr_Occurred()) throw nb::python_error();
  }
  return global(nb::str(name).c_str());
}

nb::object host_op(const char* module, const char* operation) {
  return global(module).attr(operation);
}

void print_line(nb::handle value) { global("print")(value); }

void pause(double seconds) { global("time").attr("sleep")(seconds); }

void check_interrupt() {
  // A Python loop lets the process's other threads take the interpreter lock between
  // its bytecodes; a loop that only calls C-level host operations never reaches that
  // point, so it hands the lock over here. Without this, a host thread (or a timer that
  // presses Ctrl-C) waiting for the lock would wait as long as the loop runs.
  {
    nb::gil_scoped_release let_other_threads_run;
  }
  if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

}  // namespace velloran
