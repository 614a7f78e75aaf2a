// The reachable states of a classic system's session, each with its step (see
// system_walk.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/chain/state_index.hpp"
#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

// Bytes per state the solve of a walked chain holds, counted generously: the
// state, its edges, its visits and its components. The walk itself holds its
// nodes and its index exactly.
inline constexpr std::uint64_t kBytesPerState = 128;

struct Node {
  std::int64_t balance = 0;
  std::array<std::uint32_t, 2> next{};  // win, loss
  std::int32_t counter = 0;
  exact::Kind kind = exact::Kind::play;
  // Per edge e (win 0, loss 1) of a state that plays: bit e when it leads to an
  // ending, bit 2 + e when it leads to the progression's first counter, so that
  // a solve need not look at the state it leads to.
  std::uint8_t leads = 0;
};

inline constexpr std::uint8_t kEnds = 1, kStartsOver = 4;

/// Every state the session can reach from its start, each with its step. Its
/// states below the goal are found in a direct index (balance on the lattice of
/// the stakes, times the counters, plus the counter) where that index is small,
/// those at or past the goal (few, spread over the wins' overshoot) in a small
/// table beside it; else all are found in a hash table.
class Walk {
 public:
  Walk(const SystemRules& rules, exact::Ticker& ticker, exact::Reservation& reservation)
      : rules_(rules), ticker_(ticker), reservation_(reservation) {}

  std::vector<Node> nodes;

  /// Fills `nodes`, the start first; throws exact::TooLarge past `max_states`.
  void run(std::uint64_t max_states);

 private:
  std::uint64_t key(const SystemState& state) const;
  std::uint32_t find_or_add(const SystemState& state);
  template <class Find>
  void walk(std::uint64_t max_states, Find find);
  std::uint32_t add(const SystemState& state);
  bool plan_direct(std::uint64_t max_states);
  void run_direct(std::uint64_t max_states);
  void hold_direct();
  std::uint32_t& above_slot(const SystemState& state);

  const SystemRules& rules_;
  exact::Ticker& ticker_;
  exact::Reservation& reservation_;
  chain::StateIndex index_;  // every state, where the direct index is not used
  // The direct index: slot ((balance - low_) / lattice_) * counters_ + counter.
  std::vector<std::uint32_t> direct_;
  std::int64_t low_ = 0, lattice_ = 1;
  std::uint64_t counters_ = 0;
  // The states at or past the goal: their numbers in above_index_, each one's node + 1.
  chain::StateIndex above_index_;
  std::vector<std::uint32_t> above_node_;
  std::uint64_t above_room_ = 0;  // states above_index_ has room for
  // States room was made for, and states the memory held counts.
  std::uint64_t room_ = 0, counted_ = 0;
};

}  // namespace velloran::systems
