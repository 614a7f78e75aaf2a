// A quick lower bound on the number of states of a chain, so that settings
// far past the bound are refused before the chain is built.
#pragma once

#include <cstdint>

#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

/// A number of states the chain certainly has, counting at most about
/// `wanted` states' worth of work; 0 when no quick bound applies.
std::uint64_t states_at_least(const SessionRules& rules, std::uint64_t wanted, Ticker& ticker);

}  // namespace velloran::exact
