/*
 * Builds the chain breadth first: enumerate() reads states from a StateTable by index, steps them
 * with SessionRules and hands the successors back to the table, which returns their old index or
 * adds them at the end. The table keeps states in two parallel arrays and finds them through an
 * open-addressing hash of indices. Discovery order numbers the states, so the Chain's arrays line
 * up by index.
 */
#include "exact/exact_chain.hpp"

namespace velloran::exact {

namespace {

// A state packs into two words: the balance, and the running high (cents above
// the start, never negative) beside the Level.
constexpr int kLevelBits = 12;
// Makes Levels non-negative for packing: -2048 is stored as 0, Level 1 as 2049 and 2047 as 4095.
constexpr int kLevelOffset = 1 << (kLevelBits - 1);
constexpr std::int64_t kLargestHighRise = std::int64_t{1} << (63 - kLevelBits);

class StateTable {
 public:
  StateTable(const SessionRules& rules, std::uint64_t max_states)
      : initial_(rules.initial_cents()), max_states_(max_states), slots_(1 << 12, 0) {}

  /// The index of the state, added at the end when it is new.
  std::uint32_t find_or_add(const State& state) {
    const std::uint64_t rest = pack(state);
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(state.balance, rest) & mask;
    // Linear probing, which ends because grow() keeps at least half of the slots empty.
    while (slots_[slot] != 0) {
      const std::uint32_t index = slots_[slot] - 1;
      if (balance_[index] == state.balance && rest_[index] == rest) return index;
      slot = (slot + 1) & mask;
    }
    // Tested only once the lookup has failed, so a full table still finds its known states and a
    // chain of exactly max_states passes.
    if (balance_.size() >= max_states_) {
      throw more_states_than(max_states_);
    }
    const auto index = static_cast<std::uint32_t>(balance_.size());
    balance_.push_back(state.balance);
    rest_.push_back(rest);
    slots_[slot] = index + 1;
    if (balance_.size() * 2 > slots_.size()) grow();
    return index;
  }

  State state(std::uint32_t index) const {
    const std::uint64_t rest = rest_[index];
    const auto level = static_cast<int>(rest & ((1u << kLevelBits) - 1)) - kLevelOffset;
    return {balance_[index], static_cast<std::int64_t>(rest >> kLevelBits) + initial_, level};
  }

  std::size_t size() const { return balance_.size(); }
  std::vector<std::int64_t> take_balances() { return std::move(balance_); }

 private:
  std::uint64_t pack(const State& state) const {
    const std::int64_t rise = state.high - initial_;
    const int level = state.level + kLevelOffset;
    // A value out of range would spill into the other field, and two different states could then
    // compare equal.
    if (rise < 0 || rise >= kLargestHighRise || level < 0 || level >= (1 << kLevelBits)) {
      throw TooLarge("a state of these settings lies outside what the exact odds can count");
    }
    return (static_cast<std::uint64_t>(rise) << kLevelBits) | static_cast<std::uint64_t>(level);
  }

  static std::size_t hash(std::int64_t balance, std::uint64_t rest) {
    std::uint64_t h = static_cast<std::uint64_t>(balance) * 0x9E3779B97F4A7C15ull;
    h ^= rest + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    // Folds high bits into the low ones, since the mask keeps only the low bits.
    return static_cast<std::size_t>(h ^ (h >> 31));
  }

  void grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
    const std::size_t mask = bigger.size() - 1;
    // The states are distinct and keep their indices, so they are placed again without comparing;
    // only their slots change with the mask.
    for (std::uint32_t index = 0; index < balance_.size(); ++index) {
      std::size_t slot = hash(balance_[index], rest_[index]) & mask;
      while (bigger[slot] != 0) slot = (slot + 1) & mask;
      bigger[slot] = index + 1;
    }
    slots_.swap(bigger);
  }

  std::int64_t initial_;
  std::uint64_t max_states_;
  std::vector<std::uint32_t> slots_;  // index + 1 of the state there, 0 for none
  std::vector<std::int64_t> balance_;
  std::vector<std::uint64_t> rest_;
};

}  // namespace

Chain enumerate(const SessionRules& rules, std::uint64_t max_states, Ticker& ticker) {
  StateTable table(rules, max_states);
  Chain chain;
  table.find_or_add(rules.start());
  // States are numbered in the order they are found, so the table is also the
  // queue of states still to step.
  for (std::uint32_t index = 0; index < table.size(); ++index) {
    ticker.tick(4);
    const Step step = rules.step(table.state(index));
    chain.kind.push_back(step.kind);
    // Ending states keep {0, 0}, and 0 is also the start's index, so read next only where
    // ends(kind) is false.
    std::array<std::uint32_t, 2> next{0, 0};
    if (!ends(step.kind)) {
      next[0] = table.find_or_add(step.win);
      next[1] = table.find_or_add(step.loss);
      if (step.kind == Kind::frozen) chain.up[index] = step.up;
    }
    chain.next.push_back(next);
  }
  // Empties the table's balances, so this comes after the last lookup.
  chain.balance = table.take_balances();
  return chain;
}

}  // namespace velloran::exact
