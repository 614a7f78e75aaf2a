// What a solve that takes a chain's states in passes, with no graph, counts as
// it goes (the sweep, the ladder, the potentials of Fibonacci on even money).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/exact/exact_rules.hpp"

namespace velloran::systems {

/// The states reached, the expected spins and the largest stake placed.
struct PassCount {
  std::uint64_t states = 0;
  double spins = 0;
  std::int64_t largest_stake_cents = 0;
};

/// Called for every ending as it is reached: its kind, balance in cents and chance.
using EndingCall = std::function<void(exact::Kind, std::int64_t, double)>;

}  // namespace velloran::systems
