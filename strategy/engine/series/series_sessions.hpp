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
// boundary balances. A session only meets the boundaries its states reach, so
// each solved session also records which comparisons its walk made: a bankroll
// whose signature agrees with a solved session's on those has that session,
// shifted (every comparison it makes comes out the same), and otherwise a new
// chain is solved from it.
#pragma once

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

/// What a session does to its bankroll.
struct SessionOutcome {
  std::vector<std::pair<std::int64_t, double>> offsets;  // (final - start, cents; probability)
  double table_spins = 0;  // expected spins at the table, waits included
  std::uint64_t states = 0;
};

/// Most distinct sessions a series solves: each is a chain solved (work, not memory).
inline constexpr std::size_t kMaxSessionKinds = 256;

/// Most multiply-adds a series or an evening does, counted before it does them: a
/// few minutes at most.
inline constexpr double kMaxSeriesWork = 0x1p37;

/// `bytes` (what a series or an evening holds, counted before it is taken) as a count
/// to hold in the budget. Throws TooLarge in one line when they and the `beside` bytes
/// its claim holds already pass the budget in force: `holds` says what needs them,
/// `change` what to change.
std::uint64_t bytes_within_budget(double bytes, std::uint64_t beside, const std::string& holds,
                                  const char* change);

/// A setting the series cannot solve exactly; what() says why.
class Unsolvable : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The boundary comparisons of the session that starts at a bankroll: bit 0 the goal
/// line, bit 1 + j the loss floor plus stakes()[j]. Two bankrolls of one signature
/// start the same session, shifted.
class BankrollSignatures {
 public:
  using Bits = std::bitset<256>;

  /// Throws Unsolvable when a stake is not a whole number of cents (`what`: "a series",
  /// "an evening", what needs them).
  BankrollSignatures(const Settings& settings, const char* what);

  Bits of(std::int64_t bankroll) const;
  /// The comparisons the session from `bankroll` makes at a boundary balance (of its
  /// whole chain: a session cut short by a cap makes no more): a bankroll whose
  /// signature agrees with `bankroll`'s on these starts the same session, shifted.
  Bits met_by(std::int64_t bankroll, const Poll& cancelled) const;
  const std::vector<double>& stakes() const { return stakes_; }
  std::int64_t goal_cents() const { return goal_cents_; }
  std::int64_t max_loss_cents() const { return max_loss_cents_; }

 private:
  Settings settings_;
  std::int64_t goal_cents_ = 0, max_loss_cents_ = 0;
  std::vector<double> stakes_;  // every stake a session of these settings can test
};

class SessionsByBankroll {
 public:
  /// Throws Unsolvable when a stake is not a whole number of cents. `cap`: each
  /// session also ends after that many table spins (below 0: no cap).
  SessionsByBankroll(const Settings& settings, double wait, const Poll& cancelled,
                     std::int64_t cap = -1);

  /// The kind of session that starts at `bankroll` cents, solving its chain when new.
  /// Throws Unsolvable for a session that can be endless, TooLarge past kMaxSessionKinds.
  std::size_t kind_at(std::int64_t bankroll);
  const SessionOutcome& outcome(std::size_t kind) const { return kinds_[kind]; }
  std::size_t kinds() const { return kinds_.size(); }
  /// Bytes held for the outcomes of the kinds solved so far.
  std::uint64_t bytes_held() const { return outcomes_memory_.held(); }

 private:
  using Boundaries = BankrollSignatures::Bits;

  Settings settings_;
  double wait_;
  const Poll& cancelled_;
  std::int64_t cap_;
  BankrollSignatures signatures_;
  std::vector<SessionOutcome> kinds_;
  Reservation outcomes_memory_;  // the outcomes of kinds_
  std::uint64_t outcome_bytes_ = 0;
  // Per kind: its signature, the boundaries its walk met (once known) and its start.
  std::vector<Boundaries> signature_of_, met_by_;
  std::vector<bool> met_known_;
  std::vector<std::int64_t> start_of_;
  std::size_t last_kind_ = 0;
};

}  // namespace velloran::exact
