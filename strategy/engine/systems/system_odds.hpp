// Exact odds of a session of a classic betting system, beside Velloran's own.
//
// Flat betting, Martingale, D'Alembert, Fibonacci and Paroli choose the next
// stake from a small counter (losses in a row, units, a place in a sequence,
// wins in a row), so a session of any of them is a finite Markov chain over
// (balance, counter) with the money rules of Velloran's live session: stop as
// won at start + goal, as lost when the next stake would take the balance
// below start - max loss, at the table limit when the stake per position
// exceeds it, every amount rounded to the cent. Plain C++, no interpreter
// types: it also compiles to WebAssembly.
#pragma once

#include <cstdint>

#include "engine/exact/exact_odds.hpp"

namespace velloran::systems {

enum class System { flat, velloran, martingale, dalembert, fibonacci, paroli };

/// A bet on a single-zero wheel: how many numbers it covers, on how many
/// positions the stake is spread, and what a win pays back per unit staked.
struct Bet {
  int numbers = 24;
  int positions = 8;
};

/// The bets a system can make: 24 numbers (eight streets), 18 (an even-money
/// chance), 12 (a dozen or a column), 1 (a single number). Throws
/// std::invalid_argument for any other count.
Bet bet_of(int numbers);

struct Settings {
  System system = System::flat;
  Bet bet;
  // The money settings as Velloran's exact odds read them; `rules` and
  // `conservative` choose Velloran's progression, and the street limit (live
  // rules only) is the largest stake per position of every system.
  exact::Settings money;
};

struct Odds {
  exact::Odds odds;
  double largest_stake = 0;  // the largest stake the session can place; 0 when it never stakes
};

/// The unit of every classic system: Velloran's first stake at this base unit,
/// round(8 * base_unit, 2).
double unit_of(double base_unit);

/// Builds and solves the chain of a session of `settings.system`. Velloran's
/// progression is the exact engine's own chain (24 numbers only, its streets)
/// and leaves `largest_stake` at -1 (not worked out here). Throws
/// exact::TooLarge when the chain passes `max_states` states, the memory budget
/// or (Velloran's own) the exact engine's work bound, exact::Cancelled when the
/// poll says stop.
Odds solve(const Settings& settings, const exact::Poll& cancelled,
           std::uint64_t max_states = exact::kNoStateBound);

/// For tests: the states of the classic systems' components whose elimination
/// has started so far, in every thread (a chain refused before its elimination
/// adds none).
std::uint64_t states_eliminated();

}  // namespace velloran::systems
