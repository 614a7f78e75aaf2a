// One group of the chain: the states that share a running high, found by
// walking the session's steps from the group's entry, with each state's two
// successors.
//
// A win that reaches a new high enters that high's group at its entry (the
// balance at the high, the fresh stake), and the high never falls. So a group
// is entered only at its entry, left only for higher groups, and the chain is
// solved one group at a time in ascending order of the high: each group's
// inflow is complete once the groups below it are solved, and only one group's
// states are held at a time, small enough to stay in cache.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

/// One group's states; state 0 is the entry. An exit is no state but the way
/// into a higher group: its balance is that group's high.
struct Chain {
  std::vector<std::int64_t> balance;  // cents, per state
  std::vector<Kind> kind;
  std::vector<std::array<std::uint32_t, 2>> next;  // play: win, loss; frozen: climb, endless
  std::unordered_map<std::uint32_t, double> up;    // frozen states: the chance to climb

  std::size_t size() const { return kind.size(); }
  void clear();
};

/// Builds groups one after another, keeping its buffers between them.
class GroupBuilder {
 public:
  /// `before_growing(states)` is told before the buffers grow to hold that many states.
  GroupBuilder(const SessionRules& rules, Ticker& ticker,
               std::function<void(std::size_t)> before_growing)
      : rules_(rules), ticker_(ticker), before_growing_(std::move(before_growing)) {}

  /// Fills `chain` with the group entered at `entry` and returns its number of
  /// states (exits left out). Throws TooLarge, naming `max_states`, as soon as
  /// the group passes `room` states. With `entry_loss`, a loss at the entry
  /// leads there instead (the count's groups of a chosen first move,
  /// exact_prescreen.cpp).
  std::uint64_t build(const State& entry, std::uint64_t room, std::uint64_t max_states,
                      Chain& chain, const State* entry_loss = nullptr);

  /// The states of the group built last that were stepped, counted as it was built.
  std::uint64_t states_built() const { return states_built_; }

  /// The Level of state v of the group built last.
  int level(std::uint32_t v) const { return level_[v]; }

 private:
  std::uint32_t find_or_add(const State& state, Chain& chain);
  std::uint64_t key(const State& state) const;
  void grow_table();

  const SessionRules& rules_;
  Ticker& ticker_;
  std::function<void(std::size_t)> before_growing_;
  std::int64_t high_ = 0;
  int entry_level_ = 0;
  std::uint64_t states_built_ = 0;
  std::vector<int> level_;              // per state of the group being built
  std::vector<std::uint64_t> key_;      // per state: its place below the high, and its level
  std::vector<std::uint32_t> slots_;    // open addressing: index + 1 of the state there, 0 for none
  std::vector<std::uint32_t> touched_;  // slots filled in this group, to clear for the next
};

}  // namespace velloran::exact
