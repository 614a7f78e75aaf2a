// The judgement of a player's setting (exact/setting_checks.hpp) for the paper
// table's commands: amounts in whole cents in, the refusal's words (or None) out.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran {

namespace nb = nanobind;

/// Why no session could be played with the setting, or None.
nb::object setting_refusal(std::int64_t balance, std::optional<std::int64_t> goal,
                           std::optional<std::int64_t> max_loss,
                           std::optional<std::int64_t> base_unit,
                           std::optional<std::int64_t> street_limit,
                           std::optional<std::vector<std::int64_t>> chips,
                           std::vector<std::int64_t> waits, std::int64_t spin_limit, double miss,
                           bool biased, std::string balance_name, bool goal_above_zero,
                           std::optional<double> max_minutes);

/// Why a session of this base unit can stake no spin (on a classic system's `bet`, the
/// numbers it covers, its positions; none: the eight streets), or None.
nb::object first_stake_refusal(std::int64_t unit, std::optional<std::int64_t> max_loss,
                               std::optional<std::int64_t> street_limit, std::string name,
                               std::optional<int> bet);

/// Why `sessions` sessions from `bankroll` (cents) cannot reach `target` (cents), given
/// one session's final balances (the host's numbers, ascending, with their chances), or None.
nb::object target_refusal(std::int64_t bankroll, std::int64_t target, std::int64_t sessions,
                          std::vector<std::pair<double, double>> final_balances);

/// Why a waiting count lasts longer on average than the table's limit, or None.
nb::object wait_refusal(std::int64_t wait, std::int64_t spin_limit, double miss, bool biased);

/// The whole table spins that `minutes` hold at `seconds_per_spin` a spin, as a float.
nb::object spins_in(double minutes, double seconds_per_spin);

}  // namespace velloran
