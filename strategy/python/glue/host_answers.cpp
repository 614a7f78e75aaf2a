/*
 * Passes a host answer on once it has the expected form, and otherwise raises an exception.
 */
#include "python/glue/host_answers.hpp"

#include <string>

#include "python/glue/errors.hpp"
#include "python/glue/py_ops.hpp"

namespace velloran::host {

bool yes(nb::handle answer) { return py::truth(answer); }

nb::handle chip_values(nb::handle answer) {
  if (!PyList_Check(answer.ptr()) && !PyTuple_Check(answer.ptr())) {
    raise_error(PyExc_TypeError,
                "Tablehand.get_base_units must answer a list of chip values, "
                "not " +
                    type_name_of(answer));
  }
  // no_chip_values never returns, so only a non-empty answer is handed back. The handle is
  // borrowed: the caller must keep the answer alive.
  if (PyObject_Length(answer.ptr()) == 0) no_chip_values();
  return answer;
}

void no_chip_values() {
  raise_error(PyExc_ValueError,
              "Tablehand.get_base_units answered no chip values: there is no chip to use");
}

}  // namespace velloran::host
