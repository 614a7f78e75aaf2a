// Simulated live sessions for the host: the checked arguments, the simulation
// without the interpreter lock, and the answer as Python values.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// Live sessions simulated with the real street choice (or random streets), on a wheel
/// of 37 weights or on a recording, replayed `repetitions` times (a dict of chances,
/// profit, spins and final balances).
nb::object velloran_simulate_live(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                                  nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                  nb::handle wait, nb::handle wheel, nb::handle spins,
                                  nb::handle sessions, nb::handle seed, nb::handle threads,
                                  nb::handle streets, nb::handle repetitions);

}  // namespace velloran
