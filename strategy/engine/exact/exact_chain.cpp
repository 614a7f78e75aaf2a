#include "engine/exact/exact_chain.hpp"

#include <algorithm>
#include <stdexcept>

namespace velloran::exact {

namespace {

// A key packs a state's distance below the high (negative for an exit: the new
// high above) with its Level.
constexpr int kLevelBits = 12;
constexpr int kLevelOffset = 1 << (kLevelBits - 1);
constexpr std::int64_t kLargestDepth = std::int64_t{1} << (62 - kLevelBits);
// The Level that marks an exit in a key; real Levels stay far from it.
constexpr int kExitLevel = -1001;

std::size_t hash(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key ^ (key >> 29));
}

}  // namespace

void Chain::clear() {
  balance.clear();
  kind.clear();
  next.clear();
  up.clear();
}

std::uint64_t GroupBuilder::key(const State& state) const {
  const bool exit = state.high != high_;
  // Every way up enters the higher group at its entry, which is all an exit records.
  if (exit && (state.high < high_ || state.balance != state.high || state.level != entry_level_)) {
    throw std::logic_error("exact odds: a step left its group other than at a new high");
  }
  const std::int64_t depth = exit ? high_ - state.high : high_ - state.balance;
  const int level = (exit ? kExitLevel : state.level) + kLevelOffset;
  if (depth <= -kLargestDepth || depth >= kLargestDepth || level < 0 ||
      level >= (1 << kLevelBits)) {
    throw TooLarge("a state of these settings lies outside what the exact odds can count");
  }
  return (static_cast<std::uint64_t>(depth + kLargestDepth) << kLevelBits) |
         static_cast<std::uint64_t>(level);
}

std::uint32_t GroupBuilder::find_or_add(const State& state, Chain& chain) {
  const std::uint64_t k = key(state);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash(k) & mask;
  while (slots_[slot] != 0) {
    const std::uint32_t index = slots_[slot] - 1;
    if (key_[index] == k) return index;
    slot = (slot + 1) & mask;
  }
  const auto index = static_cast<std::uint32_t>(key_.size());
  const bool exit = state.high != high_;
  key_.push_back(k);
  level_.push_back(state.level);
  chain.balance.push_back(exit ? state.high : state.balance);
  chain.kind.push_back(exit ? Kind::exit : Kind::play);
  chain.next.push_back({0, 0});
  slots_[slot] = index + 1;
  touched_.push_back(static_cast<std::uint32_t>(slot));
  if (key_.size() * 2 > slots_.size()) grow_table();
  return index;
}

void GroupBuilder::grow_table() {
  const std::size_t size = std::max<std::size_t>(slots_.size() * 2, 1024);
  before_growing_(size / 2);
  slots_.assign(size, 0);
  touched_.clear();
  const std::size_t mask = size - 1;
  for (std::uint32_t index = 0; index < key_.size(); ++index) {
    ticker_.tick();
    std::size_t slot = hash(key_[index]) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = index + 1;
    touched_.push_back(static_cast<std::uint32_t>(slot));
  }
}

std::uint64_t GroupBuilder::build(const State& entry, std::uint64_t room, std::uint64_t max_states,
                                  Chain& chain, const State* entry_loss) {
  chain.clear();
  for (std::uint32_t slot : touched_) slots_[slot] = 0;
  touched_.clear();
  key_.clear();
  level_.clear();
  if (slots_.empty()) grow_table();
  high_ = entry.high;
  entry_level_ = entry.level;
  find_or_add(entry, chain);
  std::uint64_t states = 0;
  states_built_ = 0;
  // States are numbered in the order they are found, so the table is also the
  // queue of states still to step.
  for (std::uint32_t index = 0; index < chain.size(); ++index) {
    if (chain.kind[index] == Kind::exit) continue;
    states_built_ = ++states;
    if (states > room) throw more_states_than(max_states);
    ticker_.tick(4);
    Step step = rules_.step({chain.balance[index], high_, level_[index]});
    chain.kind[index] = step.kind;
    if (ends(step.kind)) continue;
    if (index == 0 && entry_loss != nullptr) step.loss = *entry_loss;
    const std::uint32_t win = find_or_add(step.win, chain);
    const std::uint32_t loss = find_or_add(step.loss, chain);
    chain.next[index] = {win, loss};
    if (step.kind == Kind::frozen) chain.up[index] = step.up;
  }
  return states;
}

}  // namespace velloran::exact
