#include "python/glue/namespace.hpp"

#include <string>

#include "python/glue/errors.hpp"
#include "python/glue/thread_handover.hpp"

namespace velloran {

namespace {
// The namespace of the running call on this thread, null outside any call.
// Borrowed: the innermost NamespaceScope holds it.
thread_local PyObject* running_namespace = nullptr;

PyObject* namespace_of_call() {
  if (!running_namespace) {
    raise_error(PyExc_RuntimeError, "a Velloran function ran outside a call of the module");
  }
  return running_namespace;
}
}  // namespace

NamespaceScope::NamespaceScope(nb::handle dict)
    : dict_(nb::borrow(dict)), previous_(running_namespace) {
  running_namespace = dict_.ptr();
}

NamespaceScope::~NamespaceScope() { running_namespace = previous_; }

nb::object global(const char* name) {
  PyObject* value = PyDict_GetItemString(namespace_of_call(), name);  // borrowed, no error set
  if (value) return nb::borrow(value);
  nb::object builtins = nb::module_::import_("builtins");
  if (PyObject_HasAttrString(builtins.ptr(), name)) return builtins.attr(name);
  PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
  throw nb::python_error();
}

nb::object global(nb::handle name) { return global_in(namespace_of_call(), name); }

nb::handle current_namespace() { return namespace_of_call(); }

nb::object global_in(nb::handle ns, nb::handle name) {
  PyObject* value = PyDict_GetItemWithError(ns.ptr(), name.ptr());  // borrowed
  if (value) return nb::borrow(value);
  if (PyErr_Occurred()) throw nb::python_error();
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
  // point, so it offers the lock here. Without this, a host thread (or a timer that
  // presses Ctrl-C) waiting for the lock would wait as long as the loop runs.
  thread_local ThreadHandover handover;
  handover.offer();
  if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

}  // namespace velloran
