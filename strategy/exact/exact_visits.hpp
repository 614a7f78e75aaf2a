// The expected number of visits of every state of a chain, from its start.
// For a state where the session ends, that is the chance it ends there.
#pragma once

#include <vector>

#include "exact/exact_chain.hpp"

namespace velloran::exact {

/// Solves the chain exactly, one strongly connected component at a time in
/// topological order (see exact_visits.cpp). Components too large for a direct
/// solve are iterated from `guess` (visits per state; 0 past its end): the
/// visits of a group much like this one make the iteration settle in a few sweeps.
std::vector<double> expected_visits(const Chain& chain, const std::vector<double>& guess,
                                    Ticker& ticker);

}  // namespace velloran::exact
