// INSTALLER_MODULE: nanobind's NB_MODULE with one difference.
//
// NB_MODULE turns any error raised while the module executes into a generic
// "Encountered an error while initializing the extension" ImportError. The
// registration runs during the import and must let a KeyboardInterrupt or
// SystemExit reach the importer as itself, so this copy restores the original
// exception unchanged. It relies on nanobind's module-definition internals, hence
// the pinned nanobind release in pyproject.toml. (The strategy module keeps its
// own copy: the two modules share no code.)
#pragma once

#include <nanobind/nanobind.h>

#define INSTALLER_MODULE(name, variable)                                                         \
  static void installer_##name##_exec_impl(nanobind::module_);                                   \
  static int installer_##name##_exec(PyObject* m) {                                              \
    nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);                     \
    if (!nanobind::detail::internals) return -1;                                                 \
    try {                                                                                        \
      installer_##name##_exec_impl(nanobind::borrow<nanobind::module_>(m));                      \
      return 0;                                                                                  \
    } catch (nanobind::python_error & e) {                                                       \
      e.restore(); /* the original exception reaches the importer */                             \
    } catch (const std::exception& e) {                                                          \
      PyErr_SetString(PyExc_ImportError, e.what());                                              \
    }                                                                                            \
    return -1;                                                                                   \
  }                                                                                              \
  static PyObject* installer_##name##_def = nullptr;                                             \
  extern "C" NB_EXPORT PyObject* PyInit_##name(void);                                            \
  extern "C" PyObject* PyInit_##name(void) {                                                     \
    nanobind::detail::init_singletons();                                                         \
    if (!nanobind::detail::nb_backend_init(#name)) return nullptr;                               \
    if (!installer_##name##_def)                                                                 \
      installer_##name##_def =                                                                   \
          NB_CALL(module_new)(#name, nullptr, (void*)installer_##name##_exec, NB_ABI_MINOR_TAG); \
    return installer_##name##_def;                                                               \
  }                                                                                              \
  void installer_##name##_exec_impl(nanobind::module_ variable)
