// The street model: numbering, lookups, the street counter and the bet choice.
// Plain C++ on plain values; the Python-facing conversions live in street_bindings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velloran::streets {

constexpr int kStreetCount = 14;  // twelve rows and the two zero trios
constexpr int kBetSize = 8;       // streets in one bet
constexpr int kLowestResult = 0;
constexpr int kHighestResult = 36;

using Counter = std::array<std::int64_t, kStreetCount>;
using Bet = std::array<int, kBetSize>;
/// Street indices ordered by counter value ascending, equal values by index: four
/// bits each, the first street in the lowest four. Packed so that moving a street
/// to the front is a few word operations, not a walk over fourteen entries.
using Order = std::uint64_t;

/// The street at position `i` (from 0) of an order.
constexpr int street_at(Order order, int i) { return static_cast<int>((order >> (4 * i)) & 15u); }

/// The order of a fresh counter: 0, 1, ..., 13.
constexpr Order kFreshOrder = 0xDCBA9876543210ULL;

/// Every street index that covers `result` (0-36), in the host's order.
std::vector<int> covering(int result);

/// The row of a result 4-36: (result - 1) div 3 + 2.
constexpr int row_of(int result) { return (result - 1) / 3 + 2; }

/// The zero trio (0 or 1) a zero is credited to, from the latest distinct 1, 2 and 3.
/// `value_at(i)` gives the i-th result, oldest first, of a list of `size` results.
template <typename ValueAt>
int trio_for_zero(std::size_t size, ValueAt value_at) {
  bool seen[4] = {false, false, false, false};
  int distinct = 0;
  for (std::size_t i = size; i-- > 0 && distinct < 2;) {
    const std::int64_t n = value_at(i);
    if (n >= 1 && n <= 3 && !seen[n]) {
      seen[n] = true;
      ++distinct;
    }
  }
  if (seen[1] && seen[2]) return 0;
  if (seen[2] && seen[3]) return 1;
  if (seen[1] || seen[2]) return 0;
  return 1;
}

/// The one street a result is credited to; `zero_trio` supplies the trio for a zero
/// and is called for nothing else.
template <typename ZeroTrio>
int credited_street(int result, bool bet_on_zero, ZeroTrio zero_trio) {
  if (result == 0) return zero_trio();
  if (result <= 3) {
    if (!bet_on_zero) return 2;
    return result == 3 ? 1 : 0;
  }
  return row_of(result);
}

/// Resets the credited street to 0 and ages every other street by one.
/// Returns false, changing nothing, when a counter would pass the int64 range.
bool credit(Counter& counter, int street);

/// The eight streets to bet, ascending, with at most one of the zero group.
Bet choose(const Counter& counter);

/// The streets of `choose`, for a caller that keeps the counter's order itself.
Bet choose_in_order(const Counter& counter, Order by_count);

/// The counter's order after `street` was credited: it moves to the front, and the
/// others keep their order (they all aged by one).
inline Order move_to_front(Order order, int street) {
  // The one nibble equal to `street` is the lowest zero nibble of `x`.
  const std::uint64_t x = order ^ (0x11111111111111ULL * static_cast<std::uint64_t>(street));
  const std::uint64_t zero = (x - 0x11111111111111ULL) & ~x & 0x88888888888888ULL;
  const std::uint64_t below = (zero & (0 - zero)) >> 3;  // the lowest bit of that nibble
  const std::uint64_t before = below - 1;                // the nibbles before it
  const std::uint64_t after = ~(before | (below * 15));  // the nibbles after it
  return (order & after) | ((order & before) << 4) | static_cast<std::uint64_t>(street);
}

/// The streets of a choice as a set of street indices (bit s for street s). Inline:
/// the simulator chooses after every spin it deals.
inline unsigned choose_set(const Counter& counter, Order by_count) {
  const std::int64_t top_8_cutoff = counter[street_at(by_count, kBetSize - 1)];

  int group_in_top = 0, only_member = -1;
  for (int z = 0; z < 3; ++z) {
    if (counter[z] <= top_8_cutoff) {
      ++group_in_top;
      only_member = z;
    }
  }

  int picked = -1;  // the zero-group street in the bet, if any
  if (group_in_top >= 2) {
    const std::int64_t v0 = counter[0], v1 = counter[1], v2 = counter[2];
    if (v0 == v1 && v1 == v2) {
      picked = 2;
    } else {
      picked = v0 < v1 ? 0 : 1;
    }
  } else if (group_in_top == 1) {
    picked = only_member;
  }

  // Marked by street index with no early exit: the simulator chooses after
  // every spin it deals.
  unsigned chosen = picked >= 0 ? 1u << picked : 0u;
  int count = picked >= 0 ? 1 : 0;
  for (int i = 0; i < kStreetCount; ++i) {
    const int street = street_at(by_count, i);
    // A picked zero-group street excludes the other two; with none picked,
    // no zero-group street can reach the fill (all lie above the cutoff).
    const bool take = count < kBetSize && !(street <= 2 && picked >= 0);
    chosen |= static_cast<unsigned>(take) << street;
    count += take;
  }
  return chosen;
}

/// True when the bet holds a zero trio (street 0 or 1).
bool holds_zero_trio(const Bet& bet);

/// Triple code by which the host names a street: 120, 230, or 1-12 for the rows.
int triple_code(int street);

}  // namespace velloran::streets
