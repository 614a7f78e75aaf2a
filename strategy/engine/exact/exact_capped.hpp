// A session capped in table spins: it also ends once it has seen a given number
// of spins at the table, waiting spins included, with its balance then.
//
// The chain's probability is stepped forward one table spin at a time over
// (state, waiting progress): the states a session can be in between two spins,
// and for a session sitting out spins the losses in a row seen so far
// (exact_capped_pairs.hpp). Every ending is counted at the spin it happens, so
// the same pass gives the distribution of a session's length. A stake that
// rounds to nothing walks its Level one spin at a time, as the session plays
// it; a session that would never end is ended by the cap. The capped odds are
// solved one group of pairs (one running high) at a time
// (exact_capped_groups.hpp); the lengths of an uncapped session and the
// profits spin by spin walk every pair held, spin after spin.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

/// The most work a capped solve takes on, in pairs and exits (what leaves a
/// group for a higher group's entry) stepped, summed over the spins, each pair
/// built counting as 16 steps: some three seconds of work. Counted before any
/// chance is stepped.
inline constexpr double kMaxCappedWork = 1.5e9;

/// Most (state, waiting progress) pairs stepped, summed over the spins, that a
/// walk of every pair held spin after spin (session_lengths(), session_spins()
/// and the classic systems' capped sessions) takes on: some 30 seconds at worst.
inline constexpr double kMaxWalkedWork = 3e7;

struct CappedOdds {
  // The endings (endless is 0: the cap ends such a session), the expected
  // profit and staked spins, the highest Level staked and the final balances,
  // all of the capped session; states is the most (state, waiting progress)
  // pairs a session can be in between two spins.
  Odds odds;
  double time_limit = 0;            // the chance that the cap ends the session
  double expected_table_spins = 0;  // spins at the table, waiting spins included
  // lengths[t]: the chance that the session ends after exactly t table spins,
  // t = 0 .. max_spins; the cap's sessions are counted at max_spins.
  std::vector<double> lengths;
  // Filled by session_spins() only, t = 0 .. max_spins: ended[t] the sessions that
  // end by their own rules after exactly t table spins, running[t] those still
  // playing after t spins (the ones a cap of t would end), each as (profit in
  // cents, chance), profits ascending.
  std::vector<std::vector<std::pair<std::int64_t, double>>> ended, running;
};

/// A rough count of the pairs a walk of every pair held steps, from the settings alone.
double estimated_capped_work(const Settings& settings, double wait, std::uint64_t max_spins);

/// The odds of the session of `settings`, waiting `wait` losses in a row before
/// each staked round that opens it or follows a win, ended after `max_spins`
/// table spins at most; `odds.highest_level` is the highest Level staked within
/// the cap. Throws TooLarge before any chance is stepped when the work, counted
/// first, passes kMaxCappedWork, and as the memory budget would be passed.
CappedOdds solve_capped(const Settings& settings, double wait, std::uint64_t max_spins,
                        const Poll& cancelled);

/// One goal's capped odds read from the walk of a larger goal, or none: the
/// solve of that goal alone is refused (past the work).
struct CappedGoal {
  bool solved = false;
  CappedOdds odds;
};

/// The capped odds of every goal in `goals` (settings.goal aside), each equal
/// to its own solve_capped(), from one walk of the largest goal's chain: a
/// session does not know its goal until it reaches it. A goal whose own solve
/// would pass kMaxCappedWork is left unsolved.
std::vector<CappedGoal> solve_capped_goals(const Settings& settings,
                                           const std::vector<double>& goals, double wait,
                                           std::uint64_t max_spins, const Poll& cancelled);

/// solve_capped() that also records, spin by spin, the profits of the sessions
/// that end and of those still running: what a session capped at any number of
/// spins up to `max_spins` ends with, from one walk. Throws TooLarge when the
/// work passes kMaxWalkedWork.
CappedOdds session_spins(const Settings& settings, double wait, std::uint64_t max_spins,
                         const Poll& cancelled);

/// The share of sessions, and the most table spins, session_lengths() steps to.
inline constexpr double kLongestShare = 0.99;
inline constexpr std::uint64_t kLongestSession = 100000;

/// The lengths of the uncapped session: `lengths` as solve_capped() gives them,
/// stepped only until 99% of sessions have ended (or kLongestSession spins),
/// `time_limit` then the chance still running; the other figures are not set.
/// Throws TooLarge once the steps pass kMaxWalkedWork.
CappedOdds session_lengths(const Settings& settings, double wait, const Poll& cancelled);

/// The table spins by which a session of these lengths has ended with at least
/// `share` chance (the lengths as CappedOdds gives them); the last index when
/// they do not reach it.
std::uint64_t length_quantile(const std::vector<double>& lengths, double share);

}  // namespace velloran::exact
