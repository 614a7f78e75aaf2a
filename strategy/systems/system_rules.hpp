// One step of a classic system's session: the stake its counter asks for, the
// ending when that stake cannot be placed, and where a win and a loss lead.
#pragma once

#include <cstdint>
#include <vector>

#include "exact/exact_rules.hpp"
#include "systems/system_odds.hpp"

namespace velloran::systems {

/// A session between two spins: the balance in whole cents and the system's counter.
struct SystemState {
  std::int64_t balance = 0;
  std::int32_t counter = 0;
};

struct SystemStep {
  exact::Kind kind = exact::Kind::play;  // play, goal, loss_limit or table_limit
  std::int64_t stake = 0;                // cents, when it plays
  SystemState win, loss;
};

class SystemRules {
 public:
  explicit SystemRules(const Settings& settings);

  SystemState start() const { return {initial_cents_, first_counter()}; }
  SystemStep step(const SystemState& state) const;

  std::int64_t initial_cents() const { return initial_cents_; }
  /// The stake of a counter that plays, in cents.
  std::int64_t stake_cents(std::int32_t counter) const { return terms_[counter].stake; }
  double win_chance() const { return win_chance_; }
  /// The counter at which the progression starts over, eliminated last (see system_chain.cpp).
  std::int32_t first_counter() const { return settings_.system == System::dalembert ? 1 : 0; }

 private:
  /// The stake of a counter in units; saturates far past any stake that fits.
  std::int64_t units(std::int32_t counter) const;
  std::int32_t after_win(std::int32_t counter) const;
  std::int32_t after_loss(std::int32_t counter) const;

  /// What a counter's stake comes to, worked out once per counter.
  struct Terms {
    std::int64_t stake = 0, credit = 0;  // cents
    bool within_table = true;
  };
  Terms terms_of(std::int32_t counter) const;

  Settings settings_;
  std::vector<Terms> terms_;  // per counter, up to the first stake that fits nowhere
  double win_chance_ = 0, floor_ = 0, goal_line_ = 0, street_limit_ = 0;
  std::int64_t unit_cents_ = 0, initial_cents_ = 0, widest_cents_ = 0;
};

}  // namespace velloran::systems
