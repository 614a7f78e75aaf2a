/*
 * Finds the states a session can reach, breadth first from its start. The node list is both result
 * and queue: the walk steps each node in turn and appends states not met before, until its index
 * reaches the end. A hash table with linear probing maps a state's packed key to its node, so
 * equal states share one.
 */
#include "systems/system_walk.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;
using exact::TooLarge;

constexpr int kCounterBits = 20;
constexpr std::int64_t kLargestBalance = std::int64_t{1} << (62 - kCounterBits);

std::size_t hash(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key ^ (key >> 29));
}

}  // namespace

void Walk::run(std::uint64_t max_states) {
  grow_table(1024);
  find_or_add(rules_.start());
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    ticker_.tick(4);
    const SystemStep step = rules_.step({nodes[index].balance, nodes[index].counter});
    nodes[index].kind = step.kind;
    if (step.kind != Kind::play) continue;
    // Both lookups come before the write to nodes[index], as adding a state may move the nodes.
    const std::uint32_t win = find_or_add(step.win);
    const std::uint32_t loss = find_or_add(step.loss);
    nodes[index].next = {win, loss};
    if (nodes.size() > max_states) throw exact::more_states_than(max_states);
  }
  // Lookups take their mask from the table's size, so none may follow this.
  slots_ = {};
}

std::uint64_t Walk::key(const SystemState& state) const {
  const std::int64_t depth = state.balance - rules_.initial_cents();
  if (depth <= -kLargestBalance || depth >= kLargestBalance || state.counter < 0 ||
      state.counter >= (1 << kCounterBits)) {
    throw TooLarge("a state of these settings lies outside what the exact odds can count");
  }
  // The offset keeps the depth positive: depth -5 with counter 3 packs as (2^42 - 5) * 2^20 + 3.
  return (static_cast<std::uint64_t>(depth + kLargestBalance) << kCounterBits) |
         static_cast<std::uint64_t>(state.counter);
}

std::uint32_t Walk::find_or_add(const SystemState& state) {
  const std::uint64_t k = key(state);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash(k) & mask;
  while (slots_[slot] != 0) {
    const std::uint32_t index = slots_[slot] - 1;
    if (keys_[index] == k) return index;
    slot = (slot + 1) & mask;
  }
  const auto index = static_cast<std::uint32_t>(nodes.size());
  keys_.push_back(k);
  nodes.push_back({state.balance, {0, 0}, state.counter, Kind::play});
  // Stored plus one, since 0 marks a free slot.
  slots_[slot] = index + 1;
  // The 513th state in 1024 slots doubles them, so a probe always meets a free slot.
  if (nodes.size() * 2 > slots_.size()) grow_table(slots_.size() * 2);
  return index;
}

void Walk::grow_table(std::size_t size) {
  reservation_.hold(size / 2 * kBytesPerState);
  nodes.reserve(size / 2 + 1);
  keys_.reserve(size / 2 + 1);
  slots_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::uint32_t index = 0; index < keys_.size(); ++index) {
    ticker_.tick();
    std::size_t slot = hash(keys_[index]) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = index + 1;
  }
}

}  // namespace velloran::systems
