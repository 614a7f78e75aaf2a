// The expected number of visits of every state of a chain, from its start.
// For a state where the session ends, that is the chance it ends there.
#pragma once

#include <vector>

#include "exact_chain.hpp"

namespace velloran::exact {

/// Solves the chain exactly, one strongly connected component at a time in
/// topological order (see exact_visits.cpp).
std::vector<double> expected_visits(const Chain& chain, Ticker& ticker);

}  // namespace velloran::exact
