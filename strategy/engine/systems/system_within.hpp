// The solve of a chain whose cycles each stay within one potential, entered at
// the first counter (see system_within.cpp).
#pragma once

#include <cstdint>

#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_passes.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

/// Solves the chain of `rules` where a loss climbs one counter and keeps the
/// potential, a win above the first counter keeps it and goes to a lower counter,
/// and a win at the first counter stays there and raises it (Fibonacci on even
/// money): potential by potential from the start's, each a chain over counters
/// solved once for its number of counters that play. Calls end(kind, balance,
/// chance) for every ending. Returns false where the chain is not of this form.
/// Throws exact::TooLarge past `max_states` states.
bool within_solve(const SystemRules& rules, exact::Ticker& ticker, std::uint64_t max_states,
                  PassCount& out, const EndingCall& end);

}  // namespace velloran::systems
