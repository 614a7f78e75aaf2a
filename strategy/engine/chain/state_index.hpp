// The number of a chain's state from its key (a state packed into 64 bits), in
// an open-addressing hash table: states are numbered in the order they are
// found, so a walk's list of states is also its queue.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exact/exact_ticker.hpp"

namespace velloran::chain {

/// Spreads a key's bits over the table's places (Fibonacci hashing).
inline std::size_t hash_key(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key ^ (key >> 29));
}

class StateIndex {
 public:
  /// The number of the state with `key`; a new key is numbered size() and
  /// `added` set. Before the table grows to hold `states` states, `grow(states)`
  /// is told (to hold the memory, or to refuse by throwing).
  template <class Grow>
  std::uint32_t find_or_add(std::uint64_t key, bool& added, exact::Ticker& ticker,
                            const Grow& grow) {
    if (slots_.empty()) rehash(kFirstSlots, ticker, grow);
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_key(key) & mask;
    while (slots_[slot] != 0) {
      const std::uint32_t index = slots_[slot] - 1;
      if (keys_[index] == key) {
        added = false;
        return index;
      }
      slot = (slot + 1) & mask;
    }
    const auto index = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    slots_[slot] = index + 1;
    added = true;
    if (keys_.size() * 2 > slots_.size()) rehash(slots_.size() * 2, ticker, grow);
    return index;
  }

  std::size_t size() const { return keys_.size(); }
  std::uint64_t key(std::uint32_t index) const { return keys_[index]; }
  /// Bytes the index takes: its keys and its table.
  std::uint64_t bytes() const {
    return keys_.capacity() * sizeof(std::uint64_t) + slots_.size() * sizeof(std::uint32_t);
  }
  /// Gives the memory back.
  void release() {
    keys_ = {};
    slots_ = {};
  }

  /// The bytes a table that holds `states` states takes: half its slots filled at
  /// most, and a key per state.
  static std::uint64_t bytes_for(std::uint64_t states) {
    return states * (sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t));
  }

 private:
  static constexpr std::size_t kFirstSlots = 64;

  template <class Grow>
  void rehash(std::size_t size, exact::Ticker& ticker, const Grow& grow) {
    grow(static_cast<std::uint64_t>(size / 2));
    keys_.reserve(size / 2 + 1);
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t index = 0; index < keys_.size(); ++index) {
      ticker.tick();
      std::size_t slot = hash_key(keys_[index]) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = index + 1;
    }
  }

  std::vector<std::uint64_t> keys_;   // per state, in the order found
  std::vector<std::uint32_t> slots_;  // a power of two of places: number + 1 of the state there
};

}  // namespace velloran::chain
