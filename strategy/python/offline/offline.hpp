// Offline analysis: simulated sessions of the 24-number model on the host's
// random spins, the success percentage of a chip value, and the chip value of
// a table with the best percentage.
#pragma once

#include <nanobind/nanobind.h>

#include "engine/exact/exact_checks.hpp"

#include <functional>

namespace velloran {

namespace nb = nanobind;

/// One simulated session on Percentages.spin_wheel: "yes" when it reached the goal, else "no".
nb::object velloran_simulator(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                              nb::handle max_loss);

/// The share of 10000 simulated sessions that reached the goal, in percent with two decimals.
nb::object velloran_percentage(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                               nb::handle max_loss, nb::handle quiet);

/// (chip value as the host gave it, its percentage) for the table's best chip value.
nb::object velloran_optimal_base_unit(nb::handle casino, nb::handle table, nb::handle currency,
                                      nb::handle initial_balance, nb::handle goal,
                                      nb::handle max_loss);

/// Amounts beyond this size cannot be counted to the cent: once sums of them
/// pass 2^44 a double's spacing exceeds half a cent, stakes vanish in the
/// balance and a session stops moving.
inline constexpr double kLargestAmount = exact::checks::kLargestAmount;

/// Raises the ValueError of a money setting larger than kLargestAmount in size.
[[noreturn]] void refuse_uncountable(const char* name);

/// Raises the ValueError of a first stake that rounds to nothing at two decimals.
[[noreturn]] void refuse_vanishing_stake();

/// Checks the four money settings of a simulated session: money (TypeError or
/// ValueError naming the setting), a chip value above 0, amounts countable to
/// the cent and a first stake of at least a cent (ValueError).
void require_offline_settings(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                              nb::handle max_loss);

/// The table's chip walk: prints the one announcement, asks get_base_units, scores
/// each eligible chip with `percentage` (others 0.0) and returns (first best chip,
/// its percentage).
nb::object best_chip(nb::handle casino, nb::handle table, nb::handle currency,
                     nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
                     const std::function<double(nb::handle chip)>& percentage);

}  // namespace velloran
