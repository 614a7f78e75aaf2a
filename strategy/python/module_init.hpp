// VELLORAN_MODULE: nanobind's NB_MODULE with two differences.
//
// NB_MODULE turns any error raised while the module executes into a generic
// "Encountered an error while initializing the extension" ImportError. The host
// expects a missing host module to fail `import Velloran` with that module's own
// ImportError, so this copy restores the original exception unchanged. It relies
// on nanobind's module-definition internals, hence the pinned nanobind release
// in pyproject.toml.
//
// It also refuses interpreters other than the main one. nanobind keeps its
// record of this module's functions in one process-wide pointer, which an
// import in a second interpreter would replace with a record that dies with
// that interpreter. Isolated sub-interpreters are refused by the module
// definition itself; legacy ones, which share the main interpreter's lock,
// are refused here, before anything is recorded.
#pragma once

#include <nanobind/nanobind.h>

/// True in the main interpreter; otherwise false, with an ImportError set.
inline bool velloran_in_main_interpreter(const char* module) {
  if (PyInterpreterState_GetID(PyInterpreterState_Get()) == 0) return true;
  PyErr_Format(PyExc_ImportError, "%s can only be imported in the main interpreter", module);
  return false;
}

#define VELLORAN_MODULE(name, variable)                                                         \
  static void velloran_##name##_exec_impl(nanobind::module_);                                   \
  static int velloran_##name##_exec(PyObject* m) {                                              \
    if (!velloran_in_main_interpreter(#name)) return -1;                                        \
    nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);                    \
    if (!nanobind::detail::internals) return -1;                                                \
    try {                                                                                       \
      velloran_##name##_exec_impl(nanobind::borrow<nanobind::module_>(m));                      \
      return 0;                                                                                 \
    } catch (nanobind::python_error & e) {                                                      \
      e.restore(); /* the original exception reaches the importer */                            \
    } catch (const std::exception& e) {                                                         \
      PyErr_SetString(PyExc_ImportError, e.what());                                             \
    }                                                                                           \
    return -1;                                                                                  \
  }                                                                                             \
  static PyObject* velloran_##name##_def = nullptr;                                             \
  extern "C" NB_EXPORT PyObject* PyInit_##name(void);                                           \
  extern "C" PyObject* PyInit_##name(void) {                                                    \
    nanobind::detail::init_singletons();                                                        \
    if (!nanobind::detail::nb_backend_init(#name)) return nullptr;                              \
    if (!velloran_##name##_def)                                                                 \
      velloran_##name##_def =                                                                   \
          NB_CALL(module_new)(#name, nullptr, (void*)velloran_##name##_exec, NB_ABI_MINOR_TAG); \
    return velloran_##name##_def;                                                               \
  }                                                                                             \
  void velloran_##name##_exec_impl(nanobind::module_ variable)
