// The reachable states of a classic system's session, each with its step (see
// system_walk.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "exact/exact_budget.hpp"
#include "exact/exact_rules.hpp"
#include "exact/exact_ticker.hpp"
#include "systems/system_rules.hpp"

namespace velloran::systems {

// Bytes per state counted generously: the table, the state, its edges and its visits.
inline constexpr std::uint64_t kBytesPerState = 128;

struct Node {
  std::int64_t balance = 0;
  std::array<std::uint32_t, 2> next{};  // win, loss
  std::int32_t counter = 0;
  exact::Kind kind = exact::Kind::play;
};

/// Every state the session can reach from its start, each with its step.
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
  void grow_table(std::size_t size);

  const SystemRules& rules_;
  exact::Ticker& ticker_;
  exact::Reservation& reservation_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace velloran::systems
