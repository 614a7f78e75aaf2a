/*
 * Wraps C API calls so that callers get owned objects and see failures as C++ exceptions.
 * Operators pass their raw result through one helper, while tests and counts check the API's error
 * codes themselves. No state is kept between calls, but the caller must hold the interpreter lock.
 */
#include "python/glue/py_ops.hpp"

#include <string>

#include "python/glue/errors.hpp"

namespace velloran::py {

namespace {
// Takes ownership, so the argument must be a new reference, not a borrowed one.
nb::object checked(PyObject* result) {
  if (!result) throw nb::python_error();
  return nb::steal(result);
}
}  // namespace

bool truth(nb::handle value) {
  int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw nb::python_error();
  return truth != 0;
}

bool compare(nb::handle a, nb::handle b, int op) {
  // Identity is tried first: under Py_EQ an object equals itself, even a NaN.
  int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
  if (result < 0) throw nb::python_error();
  return result != 0;
}

nb::object add(nb::handle a, nb::handle b) { return checked(PyNumber_Add(a.ptr(), b.ptr())); }

nb::object subtract(nb::handle a, nb::handle b) {
  return checked(PyNumber_Subtract(a.ptr(), b.ptr()));
}

nb::object multiply(nb::handle a, nb::handle b) {
  return checked(PyNumber_Multiply(a.ptr(), b.ptr()));
}

nb::object divide(nb::handle a, nb::handle b) {
  return checked(PyNumber_TrueDivide(a.ptr(), b.ptr()));
}

nb::object item(nb::handle value, Py_ssize_t index) {
  nb::object key = nb::int_(index);
  return checked(PyObject_GetItem(value.ptr(), key.ptr()));
}

template <std::size_t N>
std::array<nb::object, N> unpack(nb::handle value) {
  std::array<nb::object, N> values;
  std::size_t got = 0;
  nb::object iterator = nb::steal(PyObject_GetIter(value.ptr()));
  if (!iterator.is_valid()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
    PyErr_Clear();
    raise_error(PyExc_TypeError, "cannot unpack non-iterable " + type_name_of(value) + " object");
  }
  while (true) {
    PyObject* next = PyIter_Next(iterator.ptr());
    if (!next) {
      // Null means exhaustion or failure; only a pending exception tells them apart.
      if (PyErr_Occurred()) throw nb::python_error();
      break;
    }
    // With N = 2, a third element arrives while got is 2; still a raw pointer, it must be released
    // before the throw.
    if (got == N) {
      Py_DECREF(next);
      raise_error(PyExc_ValueError,
                  "too many values to unpack (expected " + std::to_string(N) + ")");
    }
    values[got++] = nb::steal(next);
  }
  if (got < N) {
    raise_error(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(N) +
                                      ", got " + std::to_string(got) + ")");
  }
  return values;
}

// The template body is visible only here, so another N needs its own line to link.
template std::array<nb::object, 2> unpack<2>(nb::handle value);
template std::array<nb::object, 4> unpack<4>(nb::handle value);

long long count_of(nb::handle value) {
  nb::object index = checked(PyNumber_Index(value.ptr()));
  int overflow = 0;
  long long count = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // -1 is also a valid count and the overflow result: 2**63 gives -1 with overflow 1 and no
  // exception.
  if (count == -1 && PyErr_Occurred()) throw nb::python_error();
  if (overflow > 0) raise_error(PyExc_OverflowError, "count too large");
  if (overflow < 0) return 0;  // range() of a negative count is empty
  return count;
}

}  // namespace velloran::py
