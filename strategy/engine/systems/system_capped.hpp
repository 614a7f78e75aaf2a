// A classic system's session capped in table spins, stepped one spin at a time
// as Velloran's capped session is (exact_capped.hpp); Velloran's own
// progression is that session.
#pragma once

#include <cstdint>

#include "engine/exact/exact_capped.hpp"
#include "engine/systems/system_odds.hpp"

namespace velloran::systems {

struct CappedOdds {
  exact::CappedOdds capped;
  double largest_stake = -1;  // as Odds has it: within the cap; -1 for Velloran's progression
};

/// The odds of the session of `settings` ended after `max_spins` table spins at
/// most (`wait`: Velloran's waiting count). Throws exact::TooLarge when the cap
/// would step more than exact::kMaxWalkedWork states.
CappedOdds solve_capped(const Settings& settings, double wait, std::uint64_t max_spins,
                        const exact::Poll& cancelled);

}  // namespace velloran::systems
