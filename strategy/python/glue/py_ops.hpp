// Python operations on host values, with Python's own semantics: arithmetic
// that keeps an int an int, rich comparisons, truth tests, indexing and
// unpacking. Every failure is raised as the interpreter's own exception.
#pragma once

#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>

namespace velloran::py {

namespace nb = nanobind;

/// bool(value).
bool truth(nb::handle value);

/// `a <op> b` as Python compares (op is Py_EQ, Py_LT, ...).
bool compare(nb::handle a, nb::handle b, int op);
inline bool equal(nb::handle a, nb::handle b) { return compare(a, b, Py_EQ); }

/// a + b, a - b, a * b and a / b (true division).
nb::object add(nb::handle a, nb::handle b);
nb::object subtract(nb::handle a, nb::handle b);
nb::object multiply(nb::handle a, nb::handle b);
nb::object divide(nb::handle a, nb::handle b);

/// value[index].
nb::object item(nb::handle value, Py_ssize_t index);

/// `first, second, ... = value`: exactly N values, else Python's ValueError.
template <std::size_t N>
std::array<nb::object, N> unpack(nb::handle value);

/// Calls `f(element)` for every element of an iterable, as a Python for loop does.
template <typename F>
void for_each(nb::handle iterable, F&& f) {
  nb::object iterator = nb::steal(PyObject_GetIter(iterable.ptr()));
  if (!iterator.is_valid()) throw nb::python_error();
  while (true) {
    PyObject* next = PyIter_Next(iterator.ptr());
    if (!next) {
      if (PyErr_Occurred()) throw nb::python_error();
      return;
    }
    f(nb::steal(next));
  }
}

/// A count for range(count): any int-like value (an index), as a C++ integer.
long long count_of(nb::handle value);

}  // namespace velloran::py
