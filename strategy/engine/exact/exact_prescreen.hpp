// Bounds on the size and the work of a session's chain, counted from a few of
// its groups before any group is solved, so that settings past the work bound
// are refused before their work and every other chain is solved whole.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/exact/exact_chain.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

/// A state of a group with cycles beyond its entry counts this many times in the
/// work: such a group takes the general solve (exact_visits.cpp), which sweeps it.
inline constexpr double kCycleWeight = 8;

/// What the count found. Counts are doubles: a chain refused may be astronomically large.
struct ChainCount {
  // false: count by building. Stakes of half cents are counted only from below, and
  // bounded only when that proves the work past the bound.
  bool bounded = false;
  double states_at_least = 0, states_at_most = 0;
  // States, those of groups with cycles beyond their entry kCycleWeight times.
  double work_at_least = 0, work_at_most = 0;
};

/// Bounds on the states and the work of the chain of `rules`, from a few of its
/// groups built with `builder` (which holds their memory) and the highs their
/// rises reach; `hold(bytes)` is told the most bytes it takes besides, before
/// taking them.
ChainCount count_chain(const SessionRules& rules, GroupBuilder& builder, Ticker& ticker,
                       const std::function<void(std::uint64_t)>& hold);

}  // namespace velloran::exact
