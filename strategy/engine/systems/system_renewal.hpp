// The solve of a chain that starts over at every state with its first counter
// (see system_renewal.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_rules.hpp"
#include "engine/systems/system_walk.hpp"

namespace velloran::systems {

/// A chance of landing on a level (a state with the progression's first counter).
struct Landing {
  std::uint32_t to;  // the level, in ascending order of balance
  double p;
};

/// The levels of a renewal chain in ascending order of balance, each one's run
/// folded: its landings (from[i] to from[i + 1] in `down`, in the order its run
/// meets them), the part of them one level up, and its chance of ending.
struct LevelChain {
  const std::vector<std::uint32_t>& from;
  const std::vector<double>& up;
  const std::vector<double>& end;
  const Landing* down;
  std::uint32_t start;    // the level the session starts on
  bool rising;            // every landing lies above its level
  bool climbs_one;        // no landing lies more than one level up, and some lie there
  std::uint32_t deepest;  // the most levels a landing lies below its level
  std::uint32_t highest;  // the most levels a landing lies above its level
};

/// Each level's expected visits (`n_of`, sized to the levels) where the chain
/// rises, climbs one level at a time (see renewal_visits) or lands within a
/// narrow band of levels around its own; false, when it does none of these.
bool level_visits(const LevelChain& chain, const double chance[2], exact::Ticker& ticker,
                  exact::Reservation& reservation, std::vector<double>& n_of);

/// The visits of a chain whose progression starts over at every state with the
/// first counter (a renewal), and climbs from one such state to the next by one
/// step only, as Martingale on 24 numbers does: a win at the first stake gains
/// half a unit, and every other run of losses ended by a win or not ends lower.
///
/// The states with the first counter, the levels, sit on one lattice of that
/// step. Each level's run until the next level (or an ending) is folded into
/// chances: up one level, to a level at or below, or to an ending. The levels
/// are then eliminated from the lowest up, as the general solve would: an edge
/// into an eliminated level goes on to the level above it with the chance h of
/// climbing there, so after levels below i are gone an edge that landed on level
/// j <= i reaches i with H(i) / H(j), H the product of the h below. Each
/// level's chance of leaving is then its up chance, its endings and, per edge
/// down, the part that ends on the climb back: d(i) = up(i) + end(i) +
/// sum q (1 - H(i) / H(j)) (d(i) is at least the up chance, so the difference
/// costs no relative precision), and h(i) = up(i) / d(i); each such part is a
/// sum of positive terms over the levels j to i - 1, read as two partial sums
/// kept per level as the levels are eliminated. The visits follow from
/// the top down, N(i) = H(i) sum over landings at j <= i from levels above (and
/// the start) of N(u) q / H(j), over d(i): the landings are summed in a Fenwick
/// tree of positive numbers (a landing from u updated only up to u, as no level
/// above u reads it), so the work is the edges times a logarithm, not the
/// square of the levels. H is kept per block of levels relative to the
/// block's first, a block ending before H falls by 1e200 within it.
///
/// Returns false where the chain is not of this form; `visits` then holds nothing to use.
bool renewal_visits(const std::vector<Node>& nodes, const SystemRules& rules, exact::Ticker& ticker,
                    exact::Reservation& reservation, std::vector<double>& visits);

}  // namespace velloran::systems
