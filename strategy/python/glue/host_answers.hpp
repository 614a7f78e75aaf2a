// Checks on what the host's operations answer, so that an answer of the wrong
// kind ends the call with a clear exception instead of steering the session.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran::host {

namespace nb = nanobind;

/// The truth of a yes/no answer of a Tablehand operation, as `if answer:` reads it:
/// any object the host answers with, a raising __bool__ propagating unchanged.
bool yes(nb::handle answer);

/// The chip values of a get_base_units answer: a non-empty list or tuple.
nb::handle chip_values(nb::handle answer);

/// Raises the ValueError of a get_base_units answer that holds no chip value.
[[noreturn]] void no_chip_values();

}  // namespace velloran::host
