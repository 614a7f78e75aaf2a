// The chain of a Martingale or flat session walked and solved by its runs of
// losses, without a state graph (see system_runs.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_renewal.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

/// The first place at or after `at` whose mark is set, or `size`. Most places of a
/// walk's direct index hold nothing: 64 of them are passed at once, then eight.
inline std::size_t next_marked(const std::uint8_t* marks, std::size_t size, std::size_t at) {
  std::uint64_t words[8];
  while (at + sizeof words <= size) {
    std::memcpy(words, marks + at, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) any |= word;
    if (any != 0) break;
    at += sizeof words;
  }
  for (std::uint64_t word = 0; at + sizeof word <= size; at += sizeof word) {
    std::memcpy(&word, marks + at, sizeof word);
    if (word != 0) break;
  }
  while (at < size && marks[at] == 0) ++at;
  return at;
}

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

  /// Calls spins(visits) with each level's visits to the states of its run that
  /// play (the session's spins from it), and end(kind, balance, chance) for every
  /// step into an ending, from the runs as solve folded them.
  template <class Spins, class End>
  void finish(exact::Ticker& ticker, const Spins& spins, const End& end) const {
    for (std::uint32_t i = 0; i < levels_.size(); ++i) {
      ticker.tick(ending_from_[i + 1] - ending_from_[i] + 1);
      const double visits_here = n_of_[i];
      spins(visits_here * spins_[i]);
      for (std::uint32_t k = ending_from_[i]; k < ending_from_[i + 1]; ++k) {
        end(endings_[k].kind, endings_[k].balance, visits_here * endings_[k].p);
      }
    }
  }
  /// The largest stake of a state that plays, in cents (after solve).
  std::int64_t largest_stake_cents() const { return largest_cents_; }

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
  // A step into an ending, with its chance from the level whose run takes it.
  struct Ending {
    std::int64_t balance;
    double p;
    exact::Kind kind;
  };
  std::vector<Ending> endings_;  // per level from ending_from_[i], in its run's order
  std::vector<std::uint32_t> ending_from_;
  std::vector<double> spins_;  // per level, the chances of reaching its run's states
  std::int64_t largest_cents_ = 0;
};

}  // namespace velloran::systems
