/*
 * Sends velloran's odds to exact::solve and those of any other system to solve_classic.
 */
#include "systems/system_odds.hpp"

#include <stdexcept>

#include "systems/system_chain.hpp"

namespace velloran::systems {

Odds solve(const Settings& settings, const exact::Poll& cancelled, std::uint64_t max_states) {
  if (settings.system != System::velloran) return solve_classic(settings, cancelled, max_states);
  // Checked here because exact::solve is not passed settings.bet, so another bet would not change
  // its answer.
  if (settings.bet.numbers != 24) {
    throw std::invalid_argument(
        "Velloran's progression stakes eight streets: its bet is 24 numbers");
  }
  Odds result;
  result.odds = exact::solve(settings.money, cancelled, max_states);
  // Negative, so it cannot pass for a real stake.
  result.largest_stake = -1;
  return result;
}

}  // namespace velloran::systems
