// The chain of a classic system's session that has no cycle, solved in one
// pass along an order its rules prove (see system_sweep.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_passes.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

/// Why a chain has no cycle, from its rules alone: the potential of a state,
/// its balance plus the stakes of every counter below its own, with the step
/// by which each counter's win raises it (see system_sweep.cpp).
struct Potential {
  std::vector<std::int64_t> below;  // per counter c up to counters(): the stakes of 0..c-1, cents
  std::vector<std::int64_t> rise;   // per counter that plays: what a win adds to the potential
  std::int64_t step = 0;            // the greatest common divisor of the rises above 0
};

/// What the potential proves of a chain.
enum class Proven {
  nothing,
  // Every loss moves the counter one up and keeps the potential, no win lowers it:
  // a cycle keeps one potential, at which a state's counter fixes its balance.
  cycles_within_a_potential,
  // ... and every win raises it: the chain has no cycle.
  no_cycle,
};

/// The potential of `rules` and what it proves (see system_sweep.cpp).
Proven potential_of(const SystemRules& rules, Potential& potential);

/// Solves the chain of `rules`, whose `potential` proves it has no cycle, in one
/// pass: each state's visits are its inflow. Calls end(kind, balance, chance) for
/// every ending as it is reached. Holds only the states between the lowest
/// potential still to go and the highest a win reaches. Throws exact::TooLarge
/// past `max_states` states or the memory budget.
PassCount sweep_visits(const SystemRules& rules, const Potential& potential, exact::Ticker& ticker,
                       exact::Reservation& reservation, std::uint64_t max_states,
                       const EndingCall& end);

}  // namespace velloran::systems
