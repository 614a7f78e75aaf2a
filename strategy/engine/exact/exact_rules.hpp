// One step of a session on the exact-odds chain: the state a session is in
// between two spins, whether it plays, and where a win and a loss take it.
// Both rule sets repeat the double arithmetic and two-decimal rounding of the
// code that plays them, so that each state is exactly a state the session
// itself can be in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

/// A session between two spins. Balances are whole cents: every balance a
/// session holds is round(x, 2), the double nearest to cents / 100.
struct State {
  std::int64_t balance = 0;  // cents
  std::int64_t high = 0;     // the running high, cents
  int level = 0;             // simulator: doublings since the last reset; live: Level
};

enum class Kind : std::uint8_t {
  play,         // stakes a spin: a win (24/37) and a loss (13/37) lead on
  frozen,       // the stake rounds to nothing: the balance is frozen while Level walks
  goal,         // ended at or above the goal line
  loss_limit,   // ended: the next stake does not fit above the loss floor
  table_limit,  // ended: the next stake per street exceeds the street limit
  endless,      // never ends: Level walks down for ever at a stake of nothing
  exit,         // not a state: the way into the group of a higher running high
};

inline bool ends(Kind kind) { return kind != Kind::play && kind != Kind::frozen; }

/// Where a state leads. play: `win` and `loss`. frozen: `win` is the state at
/// the first Level with a stake, reached with probability `up`, and `loss` the
/// endless state, reached otherwise.
struct Step {
  Kind kind = Kind::play;
  State win, loss;
  double up = 0;
};

/// What a Level's stake comes to, worked out once per Level.
struct LevelTerms {
  double stake = 0;          // as the session computes it
  bool within_table = true;  // the stake per street is within the street limit
  // A stake of whole cents moves the balance by whole cents: a stake's and a
  // win's rounding then give the cents of the integer sums exactly.
  bool whole_cents = false;
  std::int64_t stake_cents = 0, credit_cents = 0;  // with whole_cents: the stake, a win's credit
  double credit = 0;                               // a win's credit, as the session rounds it
  // The stake fits above the loss floor from a balance of this many cents up:
  // the session's comparison of amounts, read once as cents.
  std::int64_t fits_from = 0;
};

class SessionRules {
 public:
  explicit SessionRules(const Settings& settings);

  State start() const;
  Step step(const State& state) const;

  std::int64_t initial_cents() const { return initial_cents_; }
  std::int64_t goal_line_cents() const { return goal_line_cents_; }
  /// The fewest cents at or above the goal line, as the session compares them.
  std::int64_t goal_from() const { return goal_from_; }
  /// The stake of a state's next spin, as the session computes it.
  double stake(int level) const;
  /// True when every stake is a whole number of cents, so that a state's moves
  /// depend on its balance only through its distance from the high and floor.
  bool whole_cent_stakes() const;
  /// True when every stake moves the balance by the same whole cents from any
  /// balance the session can hold: a state's moves then depend on its balance
  /// only through its distance below the high, and its ending on per-Level
  /// floors of the balance (see exact_prescreen.cpp).
  bool shift_invariant() const;
  /// The fewest cents from which a stake of `level` fits above the loss floor.
  std::int64_t fits_from(int level) const {
    const auto cached = static_cast<std::size_t>(level - lowest_cached_level_);
    return cached < terms_.size() ? terms_[cached].fits_from : terms_of(level).fits_from;
  }
  /// True when a win back at the starting balance restarts the progression, as
  /// a win at the high does later; false for live modes other than Conservative.
  bool resets_at_start() const {
    return settings_.rules == Rules::simulator || settings_.conservative;
  }

 private:
  LevelTerms terms_of(int level) const;
  Step frozen_step(const State& state) const;
  Kind ending(std::int64_t balance, const LevelTerms& terms) const;

  Settings settings_;
  double initial_ = 0, floor_ = 0, goal_line_ = 0, first_bet_ = 0;
  std::int64_t initial_cents_ = 0, goal_line_cents_ = 0;
  // The session's goal test, read once as cents: the fewest cents at the goal line.
  std::int64_t goal_from_ = 0;
  int first_staked_level_ = 1;  // live rules: the lowest Level whose stake is not 0.00
  int lowest_cached_level_ = 0;
  std::vector<LevelTerms> terms_;  // from lowest_cached_level_ up
};

/// The Level that marks an endless state. Levels with a stake or a frozen
/// balance stay above -60 for every chip value the checks let through.
inline constexpr int kEndlessLevel = -1000;

/// A probability of climbing one Level while the stake is nothing: a loss
/// (13/37) raises Level and a win (24/37) lowers it, so the walk ever gains a
/// Level with probability (13/37) / (24/37).
inline constexpr double kClimbOneLevel = 13.0 / 24.0;

inline constexpr double kWin = 24.0 / 37.0;
inline constexpr double kLoss = 13.0 / 37.0;

}  // namespace velloran::exact
