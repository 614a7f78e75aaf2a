// VELLORAN_MODULE: nanobind's NB_MODULE with one difference.
//
// NB_MODULE turns any error raised while the module executes into a generic
// "Encountered an error while initializing the extension" ImportError. The host
// expects a missing host module to fail `import Velloran` with that module's own
// ImportError, so this copy restores the original exception unchanged. It relies
// on nanobind's module-definition internals, hence the pinned nanobind release
// in pyproject.toml.
#pragma once

#include <nanobind/nanobind.h>

#define VELLORAN_MODULE(name, variable)                                                         \
  static void velloran_##name##_exec_impl(nanobind::module_);                                   \
  static int velloran_##name##_exec(PyObject* m) {                                              \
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
