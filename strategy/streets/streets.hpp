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

/// True when the bet holds a zero trio (street 0 or 1).
bool holds_zero_trio(const Bet& bet);

/// Triple code by which the host names a street: 120, 230, or 1-12 for the rows.
int triple_code(int street);

}  // namespace velloran::streets
