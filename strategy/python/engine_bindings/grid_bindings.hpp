// The advisor's grid for the paper table's commands, from the engine's one rule.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// (goals, max_losses) of the advisor's grid at `balance`, an int of cents: two lists
/// of ints of cents.
nb::object advisor_grid(nb::handle balance);

}  // namespace velloran
