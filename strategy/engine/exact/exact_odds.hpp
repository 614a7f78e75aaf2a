// Exact odds of a session on a fair single-zero wheel, computed instead of sampled.
//
// A bet of eight streets covers 24 of the 37 numbers whichever streets are
// chosen, so every staked spin wins with probability 24/37 on its own, and a
// session is a finite Markov chain over its money state. This engine builds
// that chain with the session's own double arithmetic and two-decimal rounding
// and solves it. Plain C++: no interpreter types, so it runs without the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velloran::exact {

/// Which session's transitions the chain follows.
enum class Rules {
  simulator,  // Velloran_Simulator: stake 8 units doubled on a loss, reset at the running high
  live,       // Velloran_Strategy: Level, the priced stake and the mode's Level rules
};

/// The settings as the host gave them (unrounded), read as doubles.
struct Settings {
  double base_unit = 0, initial_balance = 0, goal = 0, max_loss = 0;
  Rules rules = Rules::simulator;
  bool conservative = false;  // live rules: mode == "Conservative"
  double street_limit = 0;    // live rules: the table's largest stake per street; inf for none
};

/// How a session can end, and what it is worth.
struct Odds {
  double goal = 0;         // final balance at or above the goal line
  double loss_limit = 0;   // the next stake no longer fits above the loss floor
  double table_limit = 0;  // the next stake per street exceeds the street limit
  double endless = 0;      // the stake rounds to nothing and the session never ends
  double expected_profit = 0;
  double expected_spins = 0;  // spins with a stake above zero
  // Staked rounds that open the session or follow a win: the live session
  // waits before each of them when given a waiting count.
  double expected_waits = 0;
  std::uint64_t states = 0;
  std::vector<std::pair<double, double>> final_balances;  // (balance, probability), ascending
  // The highest Level (simulator: doublings) staked with a positive chance;
  // kNoLevel when the session never stakes.
  int highest_level = kNoLevel;
  static constexpr int kNoLevel = -1000000;
};

/// One goal's odds read from the chain of a larger goal, or none: the chain of
/// that goal alone may be refused (past the bound), and its own solve says so.
struct GoalOdds {
  bool solved = false;
  Odds odds;
};

/// No bound on a chain's states: the memory budget and the work bound decide what is solved.
inline constexpr std::uint64_t kNoStateBound = ~std::uint64_t{0};

/// The most work of a session's chain solved: 2^28 states, a state of a group
/// with cycles beyond its entry counted eight times (exact_prescreen.hpp); a few
/// seconds, half a minute at most. It is checked against a count made before any group
/// is solved, never met in the walk: a solve holds only one group of states at
/// a time, so memory does not stop a chain of many small groups, and this bound
/// stops a chain that would take minutes or longer (stakes that round make some
/// chains endless in effect).
inline constexpr double kWorkBound = 268435456.0;

/// Memory that all solves of the process hold at most, together: 1 GiB. A solve
/// holds only the group of states it works on (see exact_chain.hpp), so a chain
/// at the bound fits unless most of its states share one running high.
inline constexpr std::uint64_t kMemoryBudget = std::uint64_t{1} << 30;

/// The chain would exceed the bound; what() says why.
class TooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The refusal of a chain found to pass `max_states` states.
TooLarge more_states_than(std::uint64_t max_states);

/// The caller's poll asked to stop.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

/// Asked about every 10 ms of work; true stops the solve with Cancelled.
using Poll = std::function<bool()>;

/// A quick lower estimate of the number of states, from the settings alone.
double estimated_states(const Settings& settings);

/// A quick estimate of the states of the largest group (those sharing one
/// running high), from the settings alone: one per stake of the loss limit.
double estimated_group_states(const Settings& settings);

/// Builds and solves the chain of a session with these settings. Throws TooLarge
/// before solving any of it when the chain's work is counted past kWorkBound or
/// its largest group past the memory budget, and as soon as it passes
/// `max_states` states when a bound is given.
Odds solve(const Settings& settings, const Poll& cancelled,
           std::uint64_t max_states = kNoStateBound);

/// States whose visits the exact solves of the process have worked out so far
/// (for tests: a chain refused before its walk adds none).
std::uint64_t states_solved();

/// The odds of every goal in `goals` (settings.goal aside), each equal to its own
/// solve, from one chain per largest goal: a session does not know its goal until
/// it reaches it, so the chain of the largest goal walks every smaller goal's
/// session up to that goal's line. A goal whose own chain is refused is left unsolved.
std::vector<GoalOdds> solve_goals(const Settings& settings, const std::vector<double>& goals,
                                  const Poll& cancelled, std::uint64_t max_states = kNoStateBound);

}  // namespace velloran::exact
