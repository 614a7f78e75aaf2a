// The chain of a classic system's session and its solve (see system_chain.cpp).
#pragma once

#include <cstdint>

#include "engine/systems/system_odds.hpp"

namespace velloran::systems {

/// The odds of a session of flat betting, Martingale, D'Alembert, Fibonacci or Paroli.
Odds solve_classic(const Settings& settings, const exact::Poll& cancelled,
                   std::uint64_t max_states);

}  // namespace velloran::systems
