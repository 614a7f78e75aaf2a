/*
 * Keeps a count per street that grows until the street is credited, and turns the counts into an
 * eight-street bet. A caller credits a street, then either lets choose sort the counters into a
 * packed order or passes an order it maintains to choose_in_order. Both rely on choose_set, and
 * the counters stay with the caller.
 */
#include "engine/streets/streets.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace velloran::streets {

std::vector<int> covering(int result) {
  switch (result) {
    case 0:
      return {0, 1};
    case 1:
      return {0, 2};
    case 2:
      return {0, 1, 2};
    case 3:
      return {1, 2};
    default:
      return {row_of(result)};
  }
}

bool credit(Counter& counter, int street) {
  // Both passes run over all fourteen entries without a branch, so that the
  // compiler can vectorise them: the simulator credits every spin it deals.
  bool full = false;
  for (int s = 0; s < kStreetCount; ++s) {
    // The credited street is exempt because it is reset, not incremented. Checking before the
    // second pass keeps a refused credit from ageing some counters.
    full |= (s != street) & (counter[s] == std::numeric_limits<std::int64_t>::max());
  }
  if (full) return false;
  for (int s = 0; s < kStreetCount; ++s) counter[s] = (s == street) ? 0 : counter[s] + 1;
  return true;
}

Bet choose(const Counter& counter) {
  std::array<int, kStreetCount> sorted;
  std::iota(sorted.begin(), sorted.end(), 0);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](int a, int b) { return counter[a] < counter[b]; });
  Order by_count = 0;
  for (int i = 0; i < kStreetCount; ++i) {
    by_count |= static_cast<Order>(sorted[i]) << (4 * i);
  }
  return choose_in_order(counter, by_count);
}

Bet choose_in_order(const Counter& counter, Order by_count) {
  const unsigned chosen = choose_set(counter, by_count);
  // choose_set marks exactly eight streets, so every slot is filled. A fresh counter, all zeros,
  // gives 2 to 9.
  Bet bet;
  int at = 0;
  for (int street = 0; street < kStreetCount; ++street) {
    if ((chosen >> street) & 1u) bet[at++] = street;
  }
  return bet;
}

bool holds_zero_trio(const Bet& bet) {
  return std::find(bet.begin(), bet.end(), 0) != bet.end() ||
         std::find(bet.begin(), bet.end(), 1) != bet.end();
}

int triple_code(int street) {
  if (street == 0) return 120;
  if (street == 1) return 230;
  return street - 1;
}

}  // namespace velloran::streets
