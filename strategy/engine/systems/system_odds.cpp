#include "engine/systems/system_odds.hpp"

#include <stdexcept>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/systems/system_chain.hpp"

namespace velloran::systems {

namespace {

/// Each ending's chance, and each final balance's, in [0, 1] and summing to 1, as
/// Velloran's own odds give them.
void settle_probabilities(exact::Odds& odds) {
  exact::settle_chances([&](auto&& f) {
    for (double* part : {&odds.goal, &odds.loss_limit, &odds.table_limit, &odds.endless}) f(*part);
  });
  exact::settle_chances([&](auto&& f) {
    for (auto& ending : odds.final_balances) f(ending.second);
  });
}

}  // namespace

Odds solve(const Settings& settings, const exact::Poll& cancelled, std::uint64_t max_states) {
  if (settings.system != System::velloran) {
    // One claim on the memory budget: where every holder waits, this solve may give
    // its memory back and start again once the earlier claims have ended.
    Odds result = exact::within_budget(
        cancelled, [&] { return solve_classic(settings, cancelled, max_states); });
    settle_probabilities(result.odds);
    return result;
  }
  if (settings.bet.numbers != 24) {
    throw std::invalid_argument(
        "Velloran's progression stakes eight streets: its bet is 24 numbers");
  }
  Odds result;
  result.odds = exact::solve(settings.money, cancelled, max_states);
  result.largest_stake = -1;
  return result;
}

}  // namespace velloran::systems
