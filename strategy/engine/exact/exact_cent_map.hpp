// A map from cents to a probability, kept in one open-addressing table: the
// chains add to it for every way up and every ending of a group, where a
// node-based map's allocation per entry cost more than the rest of the step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velloran::exact {

class CentMap {
 public:
  std::size_t size() const { return size_; }

  /// Adds `value` to the entry of `cents` (made at 0.0 when missing); true when it was made.
  bool add(std::int64_t cents, double value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[find(cents)];
    const bool fresh = !slot.used;
    if (fresh) {
      slot = {cents, 0.0, true};
      ++size_;
    }
    slot.value += value;
    return fresh;
  }

  /// The value of `cents`, which must be there, taken out.
  double take(std::int64_t cents) {
    std::size_t hole = find(cents);
    const double value = slots_[hole].value;
    // Later entries of the probe run move back into the hole when their own
    // place allows, so that every run stays unbroken without markers.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (hole + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
      const std::size_t home = place_of(slots_[next].cents);
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole].used = false;
    --size_;
    return value;
  }

  /// Calls f(cents, value) for every entry, in no particular order.
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.used) f(slot.cents, slot.value);
    }
  }

 private:
  struct Slot {
    std::int64_t cents = 0;
    double value = 0;
    bool used = false;
  };

  // The cents themselves place an entry: the cents a group adds lie close
  // together, and so stay close in the table and in the cache.
  std::size_t place_of(std::int64_t cents) const {
    return static_cast<std::size_t>(cents) & (slots_.size() - 1);
  }

  std::size_t find(std::int64_t cents) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = place_of(cents);
    while (slots_[at].used && slots_[at].cents != cents) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 64));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) slots_[find(slot.cents)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace velloran::exact
