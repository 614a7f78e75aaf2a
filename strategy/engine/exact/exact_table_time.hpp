// Time at the table: the spins a live session sees, staked or sat out.
//
// Before its first stake and after every win followed by another stake, a live
// session given a waiting count sits out spins until its current choice has
// lost that many times in a row. On a fair wheel each spin loses with 13/37
// whatever the choice, so a wait neither changes the chance nor the price: it
// only adds spins, (q^-wait - 1) / (1 - q) of them on average with q = 13/37.
#pragma once

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

/// The mean number of spins of one wait for `wait` losses in a row (0 for none);
/// infinity once it passes a double's range.
double mean_wait_spins(double wait);

/// The expected number of spins the session sees with this waiting count. A
/// session that can be endless sees no end of spins: infinity.
double expected_table_spins(const Odds& odds, double wait);

}  // namespace velloran::exact
