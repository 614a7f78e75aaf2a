// The advisor's grid at a balance: goals of 5%, 10%, ..., 100% of it and max losses
// of 10%, 20%, ..., 100%, in whole cents. The commands (through the module) and the
// page (through its engine) read the grid from here, so both show the same amounts.
#pragma once

#include <cstdint>
#include <vector>

namespace velloran::grid {

inline constexpr int kGoalSteps = 20;
inline constexpr int kLossSteps = 10;
/// The largest balance the grid takes, in cents (the paper table's largest amount).
inline constexpr std::int64_t kLargestBalance = 100'000'000'000;

/// The amounts k/steps of `balance` (cents), k = 1, ..., steps, each rounded to the
/// nearest cent with a half cent to the even cent, in order, without zeros or
/// repeats (a small balance has fewer distinct cents than steps). `balance` from 0
/// to kLargestBalance, `steps` from 1 to 100.
std::vector<std::int64_t> fractions_of(std::int64_t balance, int steps);

/// The grid's goals at `balance` (cents).
inline std::vector<std::int64_t> goals_for(std::int64_t balance) {
  return fractions_of(balance, kGoalSteps);
}

/// The grid's max losses at `balance` (cents).
inline std::vector<std::int64_t> max_losses_for(std::int64_t balance) {
  return fractions_of(balance, kLossSteps);
}

}  // namespace velloran::grid
