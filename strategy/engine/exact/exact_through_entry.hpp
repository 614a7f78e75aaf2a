// The visits of a group whose every cycle passes through its entry, as under
// the simulator's rules (a loss raises the level, a win below the high keeps it
// and raises the balance) and a live mode's other than Conservative.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exact/exact_chain.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

/// Fills `visits` (from one entry into the group) in one pass in topological
/// order, the edges back into the entry left out; false, with `visits` unusable,
/// when the group has a cycle that avoids the entry.
bool visits_through_entry(const Chain& group, std::vector<double>& visits,
                          std::vector<std::uint32_t>& scratch, Ticker& ticker);

}  // namespace velloran::exact
