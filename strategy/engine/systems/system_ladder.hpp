// The solve of a chain whose only rise is the first counter's win, one step up
// a ladder (see system_ladder.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_passes.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

// A chain in which every step keeps or lowers the potential (a state's balance
// plus the stakes of every counter below its own) but a win at the first
// counter, which stays there and raises it one step: D'Alembert and Fibonacci
// on 24 numbers, whose wins at a high counter pay back half a stake. Its
// states, the ladder (those at the first counter, one per potential) and the
// rest, are eliminated potential by potential from the lowest up, which makes
// no edge but to the ladder: the work and memory grow with the states.

/// Where the states of a chain of this form lie, by its rules alone.
struct LadderBounds {
  std::int32_t counters = 0;      // every state's counter is at most this
  std::int64_t lowest_cents = 0;  // and its balance at least this
};

/// The bounds of a chain of this form: no potential passes the highest a rung
/// below the goal climbs to, so no state holds a counter whose stakes below it
/// pass the widest range of balances. Where the chain is not of this form, the
/// rules' own: every counter, and their lowest balance.
LadderBounds ladder_bounds(const SystemRules& rules);

/// Solves the chain of `rules` where it is of this form, its states placed by
/// potential and counter from the rules (no graph): calls end(kind, balance,
/// chance) for every ending. Returns false where it is not of this form (its
/// start ends at once, or a win moves the potential off the rung's steps).
/// Throws exact::TooLarge past `max_states` states or the memory budget.
bool ladder_solve(const SystemRules& rules, exact::Ticker& ticker, exact::Reservation& reservation,
                  std::uint64_t max_states, PassCount& out, const EndingCall& end);

}  // namespace velloran::systems
