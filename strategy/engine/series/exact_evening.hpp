// An evening at the table, solved exactly: sessions one after another from a
// bankroll until the evening's table spins run out, the last one ended by the
// spins left. A session starts only while the bankroll covers the max loss
// (below it: ruin), and the evening stops at the target when one is given.
//
// One walk of a capped session (session_spins()) gives, spin by spin, the
// profits of the sessions that end after exactly t table spins and of those
// still playing (what a session cut off by the time left ends with). Sessions
// from bankrolls of one boundary signature (series_sessions.hpp) are the same
// session shifted, so each signature is walked once and every bankroll moves by
// its own session's profits, fractional bankrolls included. The evening is then
// a walk over (bankroll, spins left): spins left only fall, so one pass from
// the whole evening down to none solves it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

struct EveningSettings {
  Settings session;         // initial_balance: the bankroll the evening starts from
  double wait = 0;          // the live session's waiting count
  std::uint64_t spins = 0;  // the evening's table spins, waits included
  // A session's own cap in table spins (below 0: none): a session ends after that
  // many spins or when the evening's time runs out, whichever comes first.
  std::int64_t session_cap = -1;
  bool has_target = false;
  double target = 0;
};

struct Evening {
  double ruin = 0;    // ends with the bankroll below the max loss
  double target = 0;  // ends at or above the target (0 without one)
  double expected_final = 0, expected_sessions = 0, expected_table_spins = 0;
  // (bankroll in cents, probability), ascending, each of a positive chance.
  std::vector<std::pair<std::int64_t, double>> final_bankrolls;
  std::uint64_t cells = 0;        // bankrolls x spins left the solve held
  std::size_t session_kinds = 0;  // sessions walked (one per boundary signature met)
};

/// Most multiply-adds of an evening's chaining, as counted before it starts. The count
/// takes every bankroll its sessions could have reached as holding a chance, more than
/// the chaining meets: this is a few minutes at most (docs/exact-engine-limits.md).
inline constexpr double kMaxEveningWork = 0x1p40;

/// Solves the evening. Throws TooLarge before the chaining when its cells (bankrolls
/// x spins left, a double each) would pass the memory budget, its multiply-adds
/// kMaxEveningWork or a session walk its own bound; and Unsolvable for a session that
/// could end before its first spin or stakes that are not whole cents.
Evening solve_evening(const EveningSettings& settings, const Poll& cancelled);

struct EveningBankroll {
  std::int64_t bankroll = 0;  // cents
  Evening evening;            // the evening from it
};

/// The smallest bankroll, in whole multiples of `unit` cents from the max loss
/// up, whose evening (the settings' own, target included; their initial_balance
/// aside) is ruined with at most `ruin` chance. A larger bankroll plays the same
/// sessions further from the max loss (and nearer the target), so the chance of
/// ruin does not rise with it: a bisection finds the edge, each session walked
/// once for all the bankrolls tried.
EveningBankroll evening_bankroll(const EveningSettings& settings, double ruin, std::int64_t unit,
                                 const Poll& cancelled);

}  // namespace velloran::exact
