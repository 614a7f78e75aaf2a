// The sessions of a series: what one session does to the bankroll it starts
// from, for every starting bankroll a series can hold.
//
// When every stake is a whole number of cents, a session's balances move in
// whole cents and a session started c cents higher runs through the same
// states c cents higher, with one exception: the goal line (start + goal) and
// the loss floor plus a stake (start - max loss + stake) are sums computed in
// doubles, and at a balance exactly on one of them the comparison depends on
// how that sum rounded, which varies with the start. Each starting bankroll
// therefore gets a signature, the outcome of every such comparison at its own
// boundary balances; bankrolls with the same signature have the same session
// shifted, and one chain per signature is solved.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "exact/exact_odds.hpp"

namespace velloran::exact {

/// What a session does to its bankroll.
struct SessionOutcome {
  std::vector<std::pair<std::int64_t, double>> offsets;  // (final - start, cents; probability)
  double table_spins = 0;  // expected spins at the table, waits included
  std::uint64_t states = 0;
};

/// Most distinct sessions (signatures) a series solves.
inline constexpr std::size_t kMaxSessionKinds = 256;

/// A setting the series cannot solve exactly; what() says why.
class Unsolvable : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class SessionsByBankroll {
 public:
  /// Throws Unsolvable when a stake is not a whole number of cents.
  SessionsByBankroll(const Settings& settings, double wait, const Poll& cancelled);

  /// The kind of session that starts at `bankroll` cents, solving its chain when new.
  /// Throws Unsolvable for a session that can be endless, TooLarge past kMaxSessionKinds.
  std::size_t kind_at(std::int64_t bankroll);
  const SessionOutcome& outcome(std::size_t kind) const { return kinds_[kind]; }
  std::size_t kinds() const { return kinds_.size(); }

 private:
  std::vector<bool> signature(std::int64_t bankroll) const;

  Settings settings_;
  double wait_;
  const Poll& cancelled_;
  std::int64_t goal_cents_ = 0, max_loss_cents_ = 0;
  std::vector<double> stakes_;  // every stake a session of these settings can test
  std::map<std::vector<bool>, std::size_t> kind_of_;
  std::vector<SessionOutcome> kinds_;
};

}  // namespace velloran::exact
