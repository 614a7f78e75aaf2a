/*
 * Tracks how recently each street was credited and bets on eight with low counters. Streets 0, 1
 * and 2 overlap on results 0 to 3, so a bet takes at most one of them. The caller owns the counter
 * that credit updates and choose reads.
 */
#include "streets/streets.hpp"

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
  // Checked before any write, so a refusal leaves the counter unchanged; the credited street is
  // exempt because it resets.
  for (int s = 0; s < kStreetCount; ++s) {
    if (s != street && counter[s] == std::numeric_limits<std::int64_t>::max()) return false;
  }
  for (int s = 0; s < kStreetCount; ++s) counter[s] = (s == street) ? 0 : counter[s] + 1;
  return true;
}

Bet choose(const Counter& counter) {
  std::array<int, kStreetCount> by_count;
  std::iota(by_count.begin(), by_count.end(), 0);
  std::stable_sort(by_count.begin(), by_count.end(),
                   [&](int a, int b) { return counter[a] < counter[b]; });
  const std::int64_t top_8_cutoff = counter[by_count[kBetSize - 1]];

  int group_in_top = 0, only_member = -1;
  for (int z = 0; z < 3; ++z) {
    // Ties at the cutoff count: with seven rows lower and streets 0, 1 and 2 level, all three
    // qualify though only street 0 sorts into the eight.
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
      // Street 2 loses here even with the lowest counter: 5, 4, 1 picks street 1, as does the tie
      // 3, 3, 7.
      picked = v0 < v1 ? 0 : 1;
    }
  } else if (group_in_top == 1) {
    picked = only_member;
  }

  std::vector<int> chosen;
  if (picked >= 0) chosen.push_back(picked);
  for (int street : by_count) {
    if (static_cast<int>(chosen.size()) == kBetSize) break;
    // A picked zero-group street excludes the other two; with none picked,
    // no zero-group street can reach the fill (all lie above the cutoff).
    if (street <= 2 && picked >= 0) continue;
    chosen.push_back(street);
  }
  std::sort(chosen.begin(), chosen.end());
  Bet bet;
  std::copy(chosen.begin(), chosen.end(), bet.begin());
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
