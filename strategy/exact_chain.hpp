// The states a session can reach, found by walking the session's steps from
// its start, with each state's two successors.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "exact_rules.hpp"
#include "exact_ticker.hpp"

namespace velloran::exact {

struct Chain {
  std::vector<std::int64_t> balance;  // cents, per state; state 0 is the start
  std::vector<Kind> kind;
  std::vector<std::array<std::uint32_t, 2>> next;  // play: win, loss; frozen: climb, endless
  std::unordered_map<std::uint32_t, double> up;    // frozen states: the chance to climb

  std::size_t size() const { return kind.size(); }
};

/// Walks every state reachable from the start. Throws TooLarge as soon as the
/// chain would pass max_states states.
Chain enumerate(const SessionRules& rules, std::uint64_t max_states, Ticker& ticker);

}  // namespace velloran::exact
