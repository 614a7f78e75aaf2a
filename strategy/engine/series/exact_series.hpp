// A bankroll over a series of sessions, solved instead of sampled.
//
// Sessions follow one another with the same settings, each starting from the
// bankroll the last one left. A session starts only while the bankroll covers
// the max loss; the series stops after a given number of sessions, at ruin
// (the bankroll below the max loss) or at the target. Each session moves the
// bankroll by one of its outcomes (series_sessions.hpp), so the series is a
// walk on the bankroll's lattice of cents: a fixed number of sessions is
// followed step by step, a series until the target or ruin is an absorbing
// chain whose expected visits solve one banded linear system.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

struct SeriesSettings {
  Settings session;            // initial_balance: the bankroll the series starts from
  double wait = 0;             // the live session's waiting count
  std::int64_t sessions = -1;  // below 0: until the target or ruin
  bool has_target = false;
  double target = 0;
  std::int64_t session_cap = -1;  // each session's own cap in table spins (below 0: none)
};

struct Series {
  double ruin = 0;             // ends with the bankroll below the max loss
  double target = 0;           // ends at or above the target
  bool ruin_possible = false;  // some sequence of sessions ends in ruin
  double expected_final = 0, expected_sessions = 0, expected_table_spins = 0;
  std::uint64_t states = 0;                                // bankrolls the series solve holds
  std::uint64_t session_states = 0;                        // states of the session chains solved
  std::size_t session_kinds = 0;                           // session chains solved
  std::vector<std::pair<double, double>> final_bankrolls;  // (bankroll, probability), ascending
  // A fixed count of at most kMostCountsRecorded sessions: the chances of ruin and of the
  // target after each count from 1 to the series' own (the same walk, read as it goes).
  std::vector<double> ruin_by_count, target_by_count;
};

/// Most sessions of a fixed count whose chances after each count are recorded.
inline constexpr std::int64_t kMostCountsRecorded = std::int64_t{1} << 16;

/// Solves the series. Throws TooLarge, before taking the memory, when what it holds
/// (its lattice of bankrolls and, until the target, its banded system) would pass the
/// memory budget or its work kMaxSeriesWork (series_sessions.hpp); and Unsolvable where
/// a session's outcomes do not follow from one chain, or a series until the target
/// would never end.
Series solve_series(const SeriesSettings& settings, const Poll& cancelled);

}  // namespace velloran::exact
