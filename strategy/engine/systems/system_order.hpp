// An order in which to eliminate the states of a chain that keeps the new
// edges the elimination makes few (see system_order.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exact/exact_ticker.hpp"

namespace velloran::systems {

/// The states 0..m-1 of a chain in an order of minimum degree: state k leads to
/// successors[begin[k] .. begin[k + 1]) (indices below m, itself allowed); among
/// states of equal degree the lower index goes first. Returns the states in the
/// order they go. `pattern_edges`, when given, is set to the edges the
/// elimination in that order makes on the symmetric pattern of the chain (each
/// state's neighbours left when it goes): the directed elimination keeps a part
/// of them. `at_least`, when given, is told a count that one is proven to reach
/// (the edges made so far, and the links the states left in the newest element
/// will make among themselves) each time that bound grows by a step of
/// kOrderEdgeStep, and may throw to stop the order there.
std::vector<std::uint32_t> minimum_degree_order(
    const std::vector<std::uint32_t>& begin, const std::vector<std::uint32_t>& successors,
    exact::Ticker& ticker, std::uint64_t* pattern_edges = nullptr,
    const std::function<void(std::uint64_t)>& at_least = nullptr);

/// The step of the edges made between two calls of minimum_degree_order's `made`.
inline constexpr std::uint64_t kOrderEdgeStep = std::uint64_t{1} << 20;

/// Bytes per state minimum_degree_order() holds at most, counted generously: some
/// 190 in its arrays, and its small lists with what the allocator adds to each.
inline constexpr std::uint64_t kOrderBytesPerState = 320;

/// The states 0..m-1 of a chain (given as for minimum_degree_order) in the order
/// of the fewest multiply-adds each elimination makes (Markowitz's): the state
/// whose edges in times edges out, in the chain as the states before it left
/// it, is smallest goes next; among equal counts the state changed last. The
/// edges the eliminations make are kept as they are made: `hold` is told the
/// bytes held each time they grow by a step, and may throw to stop.
/// `edges`, when given, is set to the edges of the chain and those its
/// eliminations make in that order: the edges the elimination keeps.
std::vector<std::uint32_t> fewest_products_order(const std::vector<std::uint32_t>& begin,
                                                 const std::vector<std::uint32_t>& successors,
                                                 exact::Ticker& ticker,
                                                 const std::function<void(std::uint64_t)>& hold,
                                                 std::uint64_t* edges = nullptr);

}  // namespace velloran::systems
