#include "engine/grid/advisor_grid.hpp"

#include <algorithm>

namespace velloran::grid {

std::vector<std::int64_t> fractions_of(std::int64_t balance, int steps) {
  std::vector<std::int64_t> amounts;
  for (int k = 1; k <= steps; ++k) {
    // Exact in integers: the quotient and what remains of balance * k / steps.
    const std::int64_t whole = balance * k / steps;
    const std::int64_t rest = balance * k % steps;
    std::int64_t part = whole;
    if (2 * rest > steps || (2 * rest == steps && whole % 2 == 1)) ++part;
    if (part > 0 && std::find(amounts.begin(), amounts.end(), part) == amounts.end()) {
      amounts.push_back(part);
    }
  }
  return amounts;
}

}  // namespace velloran::grid
