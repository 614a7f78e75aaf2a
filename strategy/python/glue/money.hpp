// Money with the host's semantics: Python's round(x, 2) and its int/float rules.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran::money {

namespace nb = nanobind;

/// round(x, 2) for a binary double, exactly as CPython rounds a float: the exact
/// binary value rounded to two decimals, ties to even, then read back (round2_fast.hpp).
double round2(double x);

/// round(value, 2) on a host value (an int stays an int), through Python itself.
nb::object round2(nb::handle value);

/// Checks a money argument: an int or float but not a bool (TypeError naming it),
/// and finite (ValueError). Returns the value unchanged.
nb::handle require_money(nb::handle value, const char* name);

/// Checks the four money settings of a session with require_money, and that the
/// chip value is above 0: a stake of nothing never moves the balance, so such a
/// session would never end.
void require_session_money(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                           nb::handle max_loss);

}  // namespace velloran::money
