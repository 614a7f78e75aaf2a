// Python-facing street functions: argument checks and conversions around the
// plain street model of streets.hpp. The live session calls these too, so the
// host sees the same lists and errors whichever way a function is reached.
#pragma once

#include <nanobind/nanobind.h>

#include "engine/streets/streets.hpp"

namespace velloran {

namespace nb = nanobind;

/// A spin result 0-36: TypeError for a non-int (or bool), ValueError outside the range.
int result_from(nb::handle value, const char* name = "result");

/// The first fourteen entries of a counter list (IndexError when it is shorter).
streets::Counter counter_from(nb::handle counter_streets);

/// A bet as a new list of Python ints.
nb::list bet_to_list(const streets::Bet& bet);

/// The module functions of the street model, as the host calls them.
nb::object find_street(nb::handle result);
nb::object check_recent_pair(nb::handle results);
nb::object find_street_for_count(nb::handle result, nb::handle results, nb::handle bet_on_zero);
nb::object count_streets(nb::handle result, nb::handle results, nb::handle counter_streets,
                         nb::handle bet_on_zero);
nb::object bet_on_streets(nb::handle counter_streets);
nb::object bet_amount_per_level(nb::handle level);

/// True when any street covering `result` is in `streets` (the host's bet).
bool wins(int result, nb::handle streets);

/// True when the host's bet holds street 0 or 1.
bool holds_zero_trio(nb::handle streets);

}  // namespace velloran
