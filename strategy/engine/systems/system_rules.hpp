// One step of a classic system's session: the stake its counter asks for, the
// ending when that stake cannot be placed, and where a win and a loss lead.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exact/exact_rules.hpp"
#include "engine/systems/system_odds.hpp"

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
  /// How a state's step goes (play, goal, loss_limit or table_limit), as step() says.
  exact::Kind kind(const SystemState& state) const;

  std::int64_t initial_cents() const { return initial_cents_; }
  /// Counters that play at some balance: 0 to counters() - 1; a state's counter is
  /// at most counters().
  std::int32_t counters() const { return static_cast<std::int32_t>(terms_.size()); }
  /// The lowest and highest balance of any state the session reaches, and the
  /// step every balance moves by a multiple of (the greatest common divisor of
  /// the stakes and credits; 0 when nothing plays).
  std::int64_t lowest_cents() const { return lowest_cents_; }
  std::int64_t highest_cents() const { return highest_cents_; }
  std::int64_t lattice_cents() const { return lattice_cents_; }
  /// The lowest balance that reaches the goal: every state at or above it ends there.
  std::int64_t goal_cents() const { return goal_from_; }
  /// The lowest balance in cents at which a counter's stake fits above the floor.
  std::int64_t fits_from_cents(std::int32_t counter) const { return terms_[counter].fits_from; }
  /// The stake of a counter that plays, in cents.
  std::int64_t stake_cents(std::int32_t counter) const { return terms_[counter].stake; }
  /// What a win at a counter that plays pays back, in cents.
  std::int64_t credit_cents(std::int32_t counter) const { return terms_[counter].credit; }
  double win_chance() const { return win_chance_; }
  /// The counter at which the progression starts over, eliminated last (see system_chain.cpp).
  std::int32_t first_counter() const { return settings_.system == System::dalembert ? 1 : 0; }
  /// The counter after a win, and after a loss, at a counter that plays.
  std::int32_t after_win(std::int32_t counter) const;
  std::int32_t after_loss(std::int32_t counter) const;

 private:
  /// The stake of a counter in units; saturates far past any stake that fits.
  std::int64_t units(std::int32_t counter) const;

  /// What a counter's stake comes to, worked out once per counter.
  struct Terms {
    std::int64_t stake = 0, credit = 0;  // cents
    // The lowest balance in cents at which the stake fits above the floor.
    std::int64_t fits_from = 0;
    bool within_table = true;
  };
  Terms terms_of(std::int32_t counter) const;

  Settings settings_;
  std::vector<Terms> terms_;  // per counter, up to the first stake that fits nowhere
  double win_chance_ = 0, floor_ = 0, goal_line_ = 0, street_limit_ = 0;
  std::int64_t unit_cents_ = 0, initial_cents_ = 0, widest_cents_ = 0;
  // The lowest balance in cents at or above the goal line.
  std::int64_t goal_from_ = 0;
  std::int64_t lowest_cents_ = 0, highest_cents_ = 0, lattice_cents_ = 0;
};

// Inline: a walk takes these steps for every state.
inline std::int32_t SystemRules::after_win(std::int32_t counter) const {
  switch (settings_.system) {
    case System::dalembert:
      return counter > 1 ? counter - 1 : 1;
    case System::fibonacci:
      return counter > 2 ? counter - 2 : 0;
    case System::paroli:
      return counter < 2 ? counter + 1 : 0;  // three wins in a row: back to one unit
    default:
      return 0;
  }
}
inline std::int32_t SystemRules::after_loss(std::int32_t counter) const {
  switch (settings_.system) {
    case System::martingale:
    case System::dalembert:
    case System::fibonacci:
      return counter + 1;
    default:
      return 0;
  }
}
inline exact::Kind SystemRules::kind(const SystemState& state) const {
  if (state.balance >= goal_from_) return exact::Kind::goal;
  // Past the last counter, no balance below the goal line holds the stake above the floor.
  if (state.counter >= static_cast<std::int32_t>(terms_.size())) return exact::Kind::loss_limit;
  const Terms& terms = terms_[state.counter];
  if (state.balance < terms.fits_from) return exact::Kind::loss_limit;
  return terms.within_table ? exact::Kind::play : exact::Kind::table_limit;
}
inline SystemStep SystemRules::step(const SystemState& state) const {
  SystemStep step;
  step.kind = kind(state);
  if (step.kind == exact::Kind::goal) return step;
  if (state.counter >= static_cast<std::int32_t>(terms_.size())) return step;
  const Terms& terms = terms_[state.counter];
  step.stake = terms.stake;
  if (step.kind != exact::Kind::play) return step;
  const std::int64_t after_stake = state.balance - terms.stake;
  step.loss = {after_stake, after_loss(state.counter)};
  step.win = {after_stake + terms.credit, after_win(state.counter)};
  return step;
}

}  // namespace velloran::systems
