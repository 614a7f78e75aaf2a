// The moves of a capped session between two table spins, written once for
// every capped walk: a pair is a state of the session's chain and the losses
// in a row seen while it sits out spins. A waiting spin moves only the count;
// a stake that rounds to nothing walks Level one spin at a time, as the live
// session plays it; every other spin is the chain's own step.
#pragma once

#include <algorithm>

#include "engine/exact/exact_rules.hpp"

namespace velloran::exact {

/// A session between two table spins: its state, and the losses in a row seen
/// while it sits out spins (`ready` once it stakes the next spin).
struct Pair {
  State state;
  int progress = 0;

  bool operator==(const Pair& other) const {
    return state.balance == other.state.balance && state.high == other.state.high &&
           state.level == other.state.level && progress == other.progress;
  }
};

/// Where one table spin takes a pair: a win (24/37) and a loss (13/37). A
/// move's kind is `kind` when `carried` (the same state, or a Level walked at
/// a stake of nothing), and is to be worked out with kind_of() otherwise.
struct PairMove {
  Pair pair;
  bool carried = false;
  Kind kind = Kind::play;
};

struct PairSpin {
  bool staked = false;  // the spin is staked: it counts in expected_spins
  PairMove win, loss;
};

class PairRules {
 public:
  PairRules(const Settings& settings, double wait, std::uint64_t max_spins)
      : rules_(settings),
        conservative_(settings.rules == Rules::live && settings.conservative),
        // A wait longer than the cap never ends before it: it needs no more
        // progress than the cap's spins.
        ready_(static_cast<int>(std::min(wait, static_cast<double>(max_spins) + 1.0))) {}

  const SessionRules& rules() const { return rules_; }
  int ready() const { return ready_; }
  /// The pair a session opens in: it waits first (unless `ready` is 0).
  Pair start() const { return {rules_.start(), 0}; }

  /// The kind of a pair reached by a move that is not carried.
  Kind kind_of(const State& state) const {
    // Levels this low only come from a walk at a stake of nothing, which goes on.
    if (state.level <= kEndlessLevel + 1) return Kind::frozen;
    return rules_.step(state).kind;
  }

  /// The spin of a pair of kind `kind` (play or frozen); `step` is the state's
  /// step when the kind is play and the pair is ready (not read otherwise).
  PairSpin spin(const Pair& pair, Kind kind, const Step& step) const {
    PairSpin out;
    if (pair.progress < ready_) {
      // Sitting out: a loss of the chosen streets adds to the run, a win starts it again.
      out.win = {{pair.state, 0}, true, kind};
      out.loss = {{pair.state, pair.progress + 1}, true, kind};
      return out;
    }
    if (kind == Kind::frozen) {
      // The stake rounds to nothing: the balance stays while a win lowers Level
      // and a loss raises it, one spin at a time. A win pays nothing: below the
      // high, Conservative lowers Level; at the high (which a stake of nothing
      // only meets when the first stake rounds to nothing) Level starts again,
      // as the live session does.
      const State& s = pair.state;
      const bool at_high =
          s.balance >= s.high && (conservative_ || s.balance > rules_.initial_cents());
      if (at_high) {
        out.win = {{{s.balance, s.high, 1}, 0}};
      } else {
        out.win = {
            {{s.balance, s.high, conservative_ ? s.level - 1 : s.level}, 0}, true, Kind::frozen};
      }
      out.loss = {{{s.balance, s.high, s.level + 1}, ready_}};
      return out;
    }
    // A win waits before the next stake; a loss stakes again at once.
    out.staked = true;
    out.win = {{step.win, 0}};
    out.loss = {{step.loss, ready_}};
    return out;
  }

  /// Whether spin() of this pair reads the state's step.
  bool needs_step(const Pair& pair, Kind kind) const {
    return pair.progress >= ready_ && kind == Kind::play;
  }

 private:
  SessionRules rules_;
  bool conservative_;
  int ready_;
};

}  // namespace velloran::exact
