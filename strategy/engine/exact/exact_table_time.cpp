#include "engine/exact/exact_table_time.hpp"

#include <cmath>

#include "engine/exact/exact_rules.hpp"

namespace velloran::exact {

double mean_wait_spins(double wait) {
  if (!(wait > 0)) return 0.0;
  return (std::pow(kLoss, -wait) - 1.0) / (1.0 - kLoss);
}

double expected_table_spins(const Odds& odds, double wait) {
  // An endless session keeps playing rounds at a stake of 0.00 for ever; the
  // frozen rounds before it climbs back are spins too, so only a session that
  // always ends has a finite count, and it has no frozen rounds at all.
  if (odds.endless > 0) return INFINITY;
  const double waits =
      wait > 0 && odds.expected_waits > 0 ? odds.expected_waits * mean_wait_spins(wait) : 0.0;
  return odds.expected_spins + waits;
}

}  // namespace velloran::exact
