// An order in which to eliminate the states of a chain that keeps the new
// edges the elimination makes few (see system_order.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "exact/exact_ticker.hpp"

namespace velloran::systems {

/// The states 0..m-1 of a chain in an order of minimum degree: state k leads to
/// successors[begin[k] .. begin[k + 1]) (indices below m, itself allowed); among
/// states of equal degree the lower index goes first. Returns the states in the
/// order they go.
std::vector<std::uint32_t> minimum_degree_order(const std::vector<std::uint32_t>& begin,
                                                const std::vector<std::uint32_t>& successors,
                                                exact::Ticker& ticker);

/// Bytes per state minimum_degree_order() holds at most, counted generously: some
/// 190 in its arrays, and its small lists with what the allocator adds to each.
inline constexpr std::uint64_t kOrderBytesPerState = 320;

}  // namespace velloran::systems
