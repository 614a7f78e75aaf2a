// Exact odds for the host: the checked arguments, the solve without the
// interpreter lock, and the answer as Python values.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

namespace exact {
struct Odds;
struct CappedOdds;
}  // namespace exact

/// Puts the keys every exact answer shares into `out`: the chances, price, spins (at
/// the table with `wait`), states and final balances.
void put_odds(nb::dict& out, const exact::Odds& odds, double wait);

/// put_odds() of a session capped in table spins, plus "time_limit" (the chance
/// the cap ends it) and "length_quantiles" (table spins by which it has ended
/// with 50%, 90% and 99% chance).
void put_capped_odds(nb::dict& out, const exact::CappedOdds& capped);

/// The exact chances, price, time at the table and final balances of a session
/// (a dict); mode None follows the simulator's rules, a text the live session's
/// with that mode, waiting `wait` losses in a row before a fresh stake.
nb::object velloran_exact_odds(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                               nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                               nb::handle wait, nb::handle max_spins);

/// How long a session lasts in table spins: {"quantiles": {50, 90, 99: spins by
/// which it has ended with that chance, or None past what is stepped}, "running":
/// [the chance it is still running after t spins, t = 0, 1, ...]}, exactly, capped
/// at `max_spins` or stepped until 99% of sessions have ended.
nb::object velloran_exact_session_length(nb::handle base_unit, nb::handle initial_balance,
                                         nb::handle goal, nb::handle max_loss, nb::handle mode,
                                         nb::handle street_limit, nb::handle wait,
                                         nb::handle max_spins);

/// Velloran_Exact_Odds of every goal of `goals` at every waiting count of `waits`
/// (a list per goal of a dict per wait, in their orders), read from one chain per
/// largest goal, each with "highest_level", the highest Level staked (None when
/// the session never stakes); None for a goal whose own solve is needed (its
/// chain may be refused).
nb::object velloran_exact_session_spins(nb::handle base_unit, nb::handle initial_balance,
                                        nb::handle goal, nb::handle max_loss, nb::handle mode,
                                        nb::handle street_limit, nb::handle wait,
                                        nb::handle max_spins);
nb::object velloran_exact_odds_goals(nb::handle base_unit, nb::handle initial_balance,
                                     nb::handle goals, nb::handle max_loss, nb::handle mode,
                                     nb::handle street_limit, nb::handle waits,
                                     nb::handle max_spins);

/// Velloran_Optimal_Base_Unit with exact percentages: under the simulator's
/// rules with mode None, else under the live session's with that mode and limit.
nb::object velloran_exact_optimal_base_unit(nb::handle casino, nb::handle table,
                                            nb::handle currency, nb::handle initial_balance,
                                            nb::handle goal, nb::handle max_loss, nb::handle mode,
                                            nb::handle street_limit);

/// The exact engine's memory budget, for tests and benchmarks: a dict of the
/// bytes held now ("in_use"), the most held at once since the last call
/// ("peak", which starts counting again) and the budget in force ("budget").
/// An int `budget` sets a smaller budget for tests; 0 restores 1 GiB.
nb::object exact_memory(nb::handle budget);

/// The polls of the caller that the exact solves made so far (an int), for the
/// tests of Ctrl-C.
nb::object exact_polls();
nb::object exact_solved();

}  // namespace velloran
