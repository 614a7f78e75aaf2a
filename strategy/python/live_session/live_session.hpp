// The live session: the host's entry point that plays one session on a real
// table, and the waiting phase that sits out spins before a stake.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// Plays one whole live session through the host's table operations; returns None.
nb::object Velloran_Strategy(nb::handle casino, nb::handle table, nb::handle currency,
                             nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                             nb::handle max_loss, nb::handle number, nb::handle to_addr,
                             nb::handle version, nb::handle liveStats);

/// Watches spins until the current choice of streets has lost `wait` times in a row;
/// returns (results, counter_streets, streets, bet_on_zero) after that spin.
nb::object wait_for_n_losses(nb::handle casino, nb::handle table, nb::handle currency,
                             nb::handle initial_balance, nb::handle balance, nb::handle version,
                             nb::handle results, nb::handle wait, nb::handle streets,
                             nb::handle counter_streets, nb::handle bet_on_zero);

/// Refuses a waiting count the waiting phase could never reach: a bool, a
/// negative or non-integral number, or anything but an int or float (ValueError).
void require_streak_length(nb::handle wait);

}  // namespace velloran
