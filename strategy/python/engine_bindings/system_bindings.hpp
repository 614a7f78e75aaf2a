// Exact odds of a classic betting system's session for the host, beside
// Velloran's own: the checked arguments, the solve without the interpreter
// lock, and the answer as Python values.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// Velloran_Exact_Odds's keys for a session of `system` betting on `bet`
/// numbers, plus "system", "bet", "largest_stake" and "largest_loss"; an int
/// `max_spins` caps the session in table spins as Velloran_Exact_Odds does.
nb::object velloran_exact_system_odds(nb::handle system, nb::handle bet, nb::handle base_unit,
                                      nb::handle initial_balance, nb::handle goal,
                                      nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                      nb::handle wait, nb::handle max_spins);

/// For tests: the states of the classic systems' components whose elimination
/// has started so far (a chain refused before its elimination adds none).
nb::object system_eliminated();

}  // namespace velloran
