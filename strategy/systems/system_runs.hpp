// The chain of a Martingale or flat session walked and solved by its runs of
// losses, without a state graph (see system_runs.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "exact/exact_budget.hpp"
#include "exact/exact_rules.hpp"
#include "exact/exact_ticker.hpp"
#include "systems/system_renewal.hpp"
#include "systems/system_rules.hpp"

namespace velloran::systems {

/// A session whose every win starts the progression over and whose every loss
/// either starts it over too or takes it one counter further (flat stakes,
/// Martingale): a state past the first counter is reached only by a loss from
/// the one before it, so the states from a level (a balance with the first
/// counter) by losses, its run, are its own and are worked out from its balance.
class RunChain {
 public:
  explicit RunChain(const SystemRules& rules) : rules_(rules) {}

  /// Finds the reachable states, counting them; false where the session is not of
  /// this form or its balances are too far apart for a direct index. Throws
  /// exact::TooLarge past `max_states`.
  bool walk(exact::Ticker& ticker, exact::Reservation& reservation, std::uint64_t max_states);
  std::uint64_t states() const { return states_; }

  /// The levels' visits; false where the chain neither rises nor climbs a level at a time.
  bool solve(exact::Ticker& ticker, exact::Reservation& reservation);

  /// Calls visit(counter, visits) for every state that plays, and
  /// end(kind, balance, chance) for every step into an ending.
  template <class Visit, class End>
  void finish(exact::Ticker& ticker, const Visit& visit, const End& end) const {
    const double chance[2] = {rules_.win_chance(), 1.0 - rules_.win_chance()};
    for (std::uint32_t i = 0; i < levels_.size(); ++i) {
      const double visits_here = n_of_[i];
      run(levels_[i], ticker, [&](const SystemState& state, const SystemStep& step, double mass) {
        const double v = visits_here * mass;
        visit(state.counter, v);
        const SystemState* to[2] = {&step.win, &step.loss};
        for (int e = 0; e < 2; ++e) {
          const exact::Kind kind = rules_.kind(*to[e]);
          if (kind != exact::Kind::play) end(kind, to[e]->balance, v * chance[e]);
        }
      });
    }
  }

 private:
  /// Calls each(state, step, mass) along the run of the level at `balance`, mass
  /// the chance of reaching the state from the level.
  template <class Each>
  void run(std::int64_t balance, exact::Ticker& ticker, const Each& each) const {
    const double lose = 1.0 - rules_.win_chance();
    SystemState state{balance, rules_.first_counter()};
    double mass = 1.0;
    for (;;) {
      ticker.tick();
      const SystemStep step = rules_.step(state);
      each(state, step, mass);
      if (step.loss.counter == rules_.first_counter() ||
          rules_.kind(step.loss) != exact::Kind::play) {
        return;
      }
      state = step.loss;
      mass *= lose;
    }
  }

  std::size_t place(std::int64_t balance) const {
    return static_cast<std::size_t>((balance - low_) / lattice_);
  }

  const SystemRules& rules_;
  std::int64_t low_ = 0, lattice_ = 0;
  std::uint64_t states_ = 0;
  std::vector<std::uint8_t> seen_;    // per place: a state with the first counter
  std::vector<std::int64_t> levels_;  // balances of the levels, ascending
  std::vector<double> n_of_;          // per level, its visits
};

}  // namespace velloran::systems
