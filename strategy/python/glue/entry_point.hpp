// The module's functions as the host calls them. Every call looks names up in
// the namespace of the module object that defined the function, as a Python
// function uses its __globals__, so that module objects of two imports never
// mix; and every call counts against the interpreter's recursion limit and
// checks the thread's stack, so that deep re-entry through the host ends in
// RecursionError, not a crash.
#pragma once

#include <nanobind/nanobind.h>

#include "python/glue/namespace.hpp"
#include "python/glue/stack_room.hpp"

namespace velloran {

/// One level of the interpreter's recursion depth, for as long as it lives.
class RecursionLevel {
 public:
  /// Raises RecursionError when the interpreter's recursion limit is reached
  /// or the thread's stack is nearly used up.
  RecursionLevel() {
    require_stack_room();
    if (Py_EnterRecursiveCall(" in a Velloran function") != 0) throw nb::python_error();
  }
  ~RecursionLevel() { Py_LeaveRecursiveCall(); }
  RecursionLevel(const RecursionLevel&) = delete;
  RecursionLevel& operator=(const RecursionLevel&) = delete;
};

/// What one call of a module function holds: a recursion level, then the
/// namespace of the function's module.
struct EntryScope {
  explicit EntryScope(nb::handle dict) : namespace_(dict) {}
  RecursionLevel level_;
  NamespaceScope namespace_;
};

/// `function` as a function of the module whose namespace is `dict`.
///
/// The function keeps that namespace alive, as a Python function keeps its
/// __globals__, also after its module object is gone. The garbage collector
/// cannot see this reference (it lives in the C++ function record), so the
/// cycle namespace -> function -> namespace is never collected: a module
/// object that is dropped after a re-import leaves its namespace in memory
/// until the process ends, a bounded cost of a rare event, and the price of
/// functions that keep working wherever the host keeps them.
template <typename... Args>
auto in_module(nb::handle dict, nb::object (*function)(Args...)) {
  return [dict = nb::borrow(dict), function](Args... args) -> nb::object {
    EntryScope scope(dict);
    return function(args...);
  };
}

}  // namespace velloran
