// Access to the Velloran module's own namespace.
//
// The module behaves like a Python module: every name it binds at import
// (Tablehand, time, os, ...) is looked up in its namespace at the moment of
// use, so the host and the tests may replace any of them at run time.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// While alive, the calling thread's lookups use `dict`, the namespace of the
/// module object whose function is running, as a Python function uses its
/// __globals__. The previous namespace comes back at the end, so that a call
/// into another module object's function, made from inside a call, nests.
class NamespaceScope {
 public:
  explicit NamespaceScope(nb::handle dict);
  ~NamespaceScope();
  NamespaceScope(const NamespaceScope&) = delete;
  NamespaceScope& operator=(const NamespaceScope&) = delete;

 private:
  nb::object dict_;  // held for the whole call, whatever the host does to the module
  PyObject* previous_;
};

/// Looks `name` up as Python code of the module would: module globals, then builtins.
nb::object global(const char* name);

/// The same lookup for a name given as a str object: the cheap form for hot
/// loops, which keep the name interned once instead of building it per call.
nb::object global(nb::handle name);

/// The namespace of the running call, for a hot loop to fetch once (borrowed:
/// the call holds it until it returns).
nb::handle current_namespace();

/// global(name) in a namespace fetched with current_namespace().
nb::object global_in(nb::handle ns, nb::handle name);

/// `global(module).<operation>`, looked up afresh on every call.
nb::object host_op(const char* module, const char* operation);

/// Writes `value` and a line break to sys.stdout, exactly as print(value) does.
void print_line(nb::handle value);

/// Pauses through the module's time.sleep, which releases the interpreter lock.
void pause(double seconds);

/// Lets other threads take the interpreter lock, then raises a pending KeyboardInterrupt
/// (or other signal exception) as a C++ exception, so that busy loops stay interruptible
/// and fair to the host's threads even when the host's operations are C functions.
void check_interrupt();

}  // namespace velloran
