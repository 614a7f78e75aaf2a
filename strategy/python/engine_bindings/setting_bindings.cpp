/*
 * Puts a player's setting before the engine's checks and hands the verdict back to Python. The
 * refusal functions take plain C++ values, leave the judgement to exact::setting and pass its text
 * through words_or_none, so a setting without objection comes back as None. spins_in stands apart
 * and returns a number. No state is kept between calls.
 */
#include "python/engine_bindings/setting_bindings.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <utility>

#include "engine/exact/setting_checks.hpp"
#include "engine/systems/system_odds.hpp"

namespace velloran {

namespace {

// An empty text is the engine's sign that nothing is refused. The length is passed along so that
// the text is taken whole, even with a zero byte inside.
nb::object words_or_none(const std::string& words) {
  if (words.empty()) return nb::none();
  return nb::str(words.c_str(), words.size());
}

}  // namespace

nb::object setting_refusal(std::int64_t balance, std::optional<std::int64_t> goal,
                           std::optional<std::int64_t> max_loss,
                           std::optional<std::int64_t> base_unit,
                           std::optional<std::int64_t> street_limit,
                           std::optional<std::vector<std::int64_t>> chips,
                           std::vector<std::int64_t> waits, std::int64_t spin_limit, double miss,
                           bool biased, std::string balance_name, bool goal_above_zero,
                           std::optional<double> max_minutes) {
  // An absent amount stays an empty optional, so a goal of 0 and no goal reach the engine as
  // different settings. The vectors and the name were taken by value and can be moved in without
  // another copy.
  exact::setting::Setting setting;
  setting.balance = balance;
  setting.goal = goal;
  setting.max_loss = max_loss;
  setting.base_unit = base_unit;
  setting.street_limit = street_limit;
  setting.chips = std::move(chips);
  setting.waits = std::move(waits);
  setting.spin_limit = spin_limit;
  setting.miss = miss;
  setting.biased = biased;
  setting.balance_name = std::move(balance_name);
  setting.goal_above_zero = goal_above_zero;
  setting.max_minutes = max_minutes;
  return words_or_none(exact::setting::refusal(setting));
}

// The test on bet asks whether one was given, not whether it is nonzero, so a bet of 0 is still
// looked up and does not fall back to kStreets.
nb::object first_stake_refusal(std::int64_t unit, std::optional<std::int64_t> max_loss,
                               std::optional<std::int64_t> street_limit, std::string name,
                               std::optional<int> bet) {
  // A bet the systems do not know is refused in their words (std::invalid_argument).
  const int positions = bet ? systems::bet_of(*bet).positions : exact::setting::kStreets;
  return words_or_none(
      exact::setting::first_stake_refusal(unit, max_loss, street_limit, name, positions));
}

nb::object spins_in(double minutes, double seconds_per_spin) {
  return nb::float_(exact::setting::spins_in(minutes, seconds_per_spin));
}

nb::object wait_refusal(std::int64_t wait, std::int64_t spin_limit, double miss, bool biased) {
  return words_or_none(exact::setting::wait_refusal(wait, spin_limit, miss, biased));
}

// largest_gain first reduces the final balances to a single figure, measured with the same
// bankroll that the refusal is judged from.
nb::object target_refusal(std::int64_t bankroll, std::int64_t target, std::int64_t sessions,
                          std::vector<std::pair<double, double>> final_balances) {
  return words_or_none(exact::setting::target_refusal(
      bankroll, target, sessions, exact::setting::largest_gain(final_balances, bankroll)));
}

}  // namespace velloran
