#include "names.hpp"

namespace installer {

namespace {
// A strong reference held for the life of the process: the module's namespace
// outlives every call into it, and dropping it during interpreter shutdown
// (when C++ statics are destroyed) would not be safe.
PyObject* module_dict = nullptr;
}  // namespace

void bind_namespace(nb::handle module) {
  PyObject* dict = PyModule_GetDict(module.ptr());  // borrowed
  if (!dict) nb::raise_python_error();
  // A module imported again replaces the old namespace. Releasing the old one may
  // run destructors that call back into this module, so by then the new one must
  // already be in place.
  PyObject* old = module_dict;
  module_dict = Py_NewRef(dict);
  Py_XDECREF(old);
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

}  // namespace installer
