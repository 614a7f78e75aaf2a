#include "python/streets/street_bindings.hpp"

#include <cmath>
#include <string>

#include "python/glue/errors.hpp"
#include "python/glue/py_ops.hpp"

namespace velloran {

namespace {

[[noreturn]] void raise_type(const std::string& message) { raise_error(PyExc_TypeError, message); }

// An int-like value (int, or anything with __index__) that is not a bool.
nb::object index_of(nb::handle value, const char* name) {
  if (PyBool_Check(value.ptr())) raise_type(std::string(name) + " must be an int, not bool");
  PyObject* index = PyNumber_Index(value.ptr());
  if (!index) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
    PyErr_Clear();
    raise_type(std::string(name) + " must be an int, not " + type_name_of(value));
  }
  return nb::steal(index);
}

// The value of an int known to fit, or `fallback` when it lies outside long long.
long long as_long_long(nb::handle integer, long long fallback) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
  if (overflow != 0) return fallback;
  if (value == -1 && PyErr_Occurred()) throw nb::python_error();
  return value;
}

// Reads one element of a sequence; IndexError when the sequence is too short.
nb::object item(nb::handle sequence, Py_ssize_t i) {
  PyObject* element = PySequence_GetItem(sequence.ptr(), i);
  if (!element) throw nb::python_error();
  return nb::steal(element);
}

nb::handle require_sequence(nb::handle value, const char* name) {
  if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) ||
      PyBytes_Check(value.ptr())) {
    raise_type(std::string(name) + " must be a list, not " + type_name_of(value));
  }
  return value;
}

// The zero trio for a zero, walking `results` from the newest entry.
int trio_from(nb::handle results) {
  require_sequence(results, "results");
  Py_ssize_t size = PySequence_Size(results.ptr());
  if (size < 0) throw nb::python_error();
  return streets::trio_for_zero(static_cast<std::size_t>(size), [&](std::size_t i) {
    nb::object value = index_of(item(results, static_cast<Py_ssize_t>(i)), "results entries");
    return as_long_long(value, -1);  // out of long long: certainly not 1, 2 or 3
  });
}

}  // namespace

int result_from(nb::handle value, const char* name) {
  nb::object index = index_of(value, name);
  long long result = as_long_long(index, -1);
  if (result < streets::kLowestResult || result > streets::kHighestResult) {
    throw nb::value_error(
        (std::string(name) + " must be a spin result from 0 to 36, got " + nb::repr(index).c_str())
            .c_str());
  }
  return static_cast<int>(result);
}

streets::Counter counter_from(nb::handle counter_streets) {
  require_sequence(counter_streets, "counter_streets");
  streets::Counter counter;
  for (int s = 0; s < streets::kStreetCount; ++s) {
    nb::object entry = item(counter_streets, s);
    if (!PyLong_Check(entry.ptr()) || PyBool_Check(entry.ptr())) {
      raise_type("counter_streets entries must be ints, not " + type_name_of(entry));
    }
    int overflow = 0;
    counter[s] = PyLong_AsLongLongAndOverflow(entry.ptr(), &overflow);
    if (overflow != 0) raise_error(PyExc_OverflowError, "counter_streets entry out of range");
  }
  return counter;
}

nb::list bet_to_list(const streets::Bet& bet) {
  nb::list list;
  for (int street : bet) list.append(street);
  return list;
}

nb::object find_street(nb::handle result) {
  nb::list list;
  for (int street : streets::covering(result_from(result))) list.append(street);
  return list;
}

nb::object check_recent_pair(nb::handle results) { return nb::int_(trio_from(results)); }

nb::object find_street_for_count(nb::handle result, nb::handle results, nb::handle bet_on_zero) {
  int r = result_from(result);
  // The flag matters for 1-3 only; like the host's Python, nothing else evaluates it.
  bool on_zero = (r >= 1 && r <= 3) && py::truth(bet_on_zero);
  return nb::int_(streets::credited_street(r, on_zero, [&] { return trio_from(results); }));
}

nb::object count_streets(nb::handle result, nb::handle results, nb::handle counter_streets,
                         nb::handle bet_on_zero) {
  if (!PyList_Check(counter_streets.ptr())) {
    raise_type("counter_streets must be a list, not " + type_name_of(counter_streets));
  }
  streets::Counter counter = counter_from(counter_streets);
  int target = nb::cast<int>(find_street_for_count(result, results, bet_on_zero));
  if (!streets::credit(counter, target)) {
    raise_error(PyExc_OverflowError, "counter_streets entry out of range");
  }
  // Every value is checked before the first write, so a failure leaves the list as it was.
  // The writes go through the sequence protocol, as `counter_streets[s] = value` does,
  // so that a list subclass sees them in its __setitem__.
  for (int s = 0; s < streets::kStreetCount; ++s) {
    nb::object value = nb::int_(counter[s]);
    if (PySequence_SetItem(counter_streets.ptr(), s, value.ptr()) != 0) throw nb::python_error();
  }
  return nb::borrow(counter_streets);
}

nb::object bet_on_streets(nb::handle counter_streets) {
  return bet_to_list(streets::choose(counter_from(counter_streets)));
}

nb::object bet_amount_per_level(nb::handle level) {
  nb::object index = index_of(level, "Level");
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw nb::python_error();
  const long long kMaxLevel = 1LL << 32;  // 8 * 2**(2**32) would already need 512 MiB
  if (overflow > 0 || value > kMaxLevel) {
    raise_error(PyExc_OverflowError, "Level too large");
  }
  if (value >= 1) {
    PyObject* stake = PyNumber_Lshift(nb::int_(8).ptr(), nb::int_(value - 1).ptr());
    if (!stake) throw nb::python_error();
    return nb::steal(stake);
  }
  // Python's 2 ** (Level - 1) is a float for Level <= 0; ldexp rounds the same way.
  const bool underflows = overflow < 0 || value < -2000;
  const double power = underflows ? 0.0 : std::ldexp(1.0, static_cast<int>(value - 1));
  return nb::float_(8.0 * power);
}

bool wins(int result, nb::handle streets) {
  for (int street : streets::covering(result)) {
    int found = PySequence_Contains(streets.ptr(), nb::int_(street).ptr());
    if (found < 0) throw nb::python_error();
    if (found) return true;
  }
  return false;
}

bool holds_zero_trio(nb::handle streets) {
  for (int street : {0, 1}) {
    int found = PySequence_Contains(streets.ptr(), nb::int_(street).ptr());
    if (found < 0) throw nb::python_error();
    if (found) return true;
  }
  return false;
}

}  // namespace velloran
