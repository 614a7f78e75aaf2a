// Name lookup in the installer module's own namespace.
//
// The installer behaves like a Python module: the names its function uses
// (print, open) are looked up at the moment of use, first in the module's
// globals and then in the builtins, so the host or a test may replace them.
#pragma once

#include <nanobind/nanobind.h>

namespace installer {

namespace nb = nanobind;

/// Remembers the module whose namespace later lookups use.
void bind_namespace(nb::handle module);

/// Looks `name` up as Python code of the module would: module globals, then builtins.
nb::object global(const char* name);

}  // namespace installer
