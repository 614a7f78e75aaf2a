/*
 * Turns a Python balance in cents into a tuple of two lists of cents, goals first and max losses
 * second, both worked out by the engine's grid from the same checked balance.
 */
#include "python/engine_bindings/grid_bindings.hpp"

#include <cstdint>
#include <vector>

#include "engine/grid/advisor_grid.hpp"
#include "python/glue/errors.hpp"

namespace velloran {

namespace {

nb::list cents_list(const std::vector<std::int64_t>& parts) {
  nb::list out;
  for (const std::int64_t part : parts) out.append(nb::int_(part));
  return out;
}

}  // namespace

nb::object advisor_grid(nb::handle balance) {
  // bool is a subclass of int in Python, so without the first test True would pass as 1 cent.
  if (PyBool_Check(balance.ptr()) || !PyLong_Check(balance.ptr())) {
    raise_error(PyExc_TypeError, "balance must be an int of cents");
  }
  int overflow = 0;
  const long long cents = PyLong_AsLongLongAndOverflow(balance.ptr(), &overflow);
  if (cents == -1 && PyErr_Occurred()) throw nb::python_error();
  if (overflow || cents < 0 || cents > grid::kLargestBalance) {
    raise_error(PyExc_ValueError, "balance must be whole cents from 0 to 100000000000");
  }
  return nb::make_tuple(cents_list(grid::goals_for(cents)),
                        cents_list(grid::max_losses_for(cents)));
}

}  // namespace velloran
