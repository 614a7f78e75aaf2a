/*
 * Solves one session for each group of bankrolls that behave alike and reuses it within the group.
 * The constructor collects the stakes whose floor test can matter; kind_at() turns a bankroll into
 * its signature over those stakes, looks that up in kind_of_, and runs solve() only for a new one.
 * Outcomes are stored relative to the starting bankroll, which lets different bankrolls share
 * them.
 */
#include "exact/series_sessions.hpp"

#include <cmath>
#include <string>

#include "exact/exact_rules.hpp"
#include "exact/exact_table_time.hpp"
#include "glue/round2_fast.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

// Rounding to the nearest absorbs the error of the product: 0.29 * 100.0 falls just below 29 and
// still gives 29.
std::int64_t cents(double amount) { return std::llround(amount * 100.0); }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

constexpr int kFurthestLevel = 2000;

}  // namespace

// The settings are copied but the poll is kept by reference, so it must outlive this object.
SessionsByBankroll::SessionsByBankroll(const Settings& settings, double wait, const Poll& cancelled)
    : settings_(settings), wait_(wait), cancelled_(cancelled) {
  const SessionRules rules(settings);
  if (!rules.whole_cent_stakes()) {
    throw Unsolvable(
        "a series needs stakes in whole cents: with this base_unit a stake of the simulator "
        "rules is not, and a session's outcomes would depend on the bankroll it starts from");
  }
  goal_cents_ = cents(round2_fast(settings.goal));
  max_loss_cents_ = cents(round2_fast(settings.max_loss));
  // A stake is tested against the floor only below the goal line, so stakes
  // past goal + max loss never meet a boundary; live Levels below 1 stake less,
  // down to 0.00.
  const double largest = amount(goal_cents_ + max_loss_cents_ + 1);
  const int lowest = settings.rules == Rules::live ? -kFurthestLevel : 0;
  // With live rules and a base_unit of 1, this collects 8, 4, 2 and so on down to 0.01 and one
  // 0.00; with goal 100 and max loss 50, the loop below adds 16 to 128 and stops at 256.
  for (int level = settings.rules == Rules::live ? 1 : 0; level >= lowest; --level) {
    stakes_.push_back(rules.stake(level));
    if (rules.stake(level) == 0.0) break;
  }
  for (int level = settings.rules == Rules::live ? 2 : 1; level < kFurthestLevel; ++level) {
    if (!(rules.stake(level) <= largest)) break;
    stakes_.push_back(rules.stake(level));
  }
}

std::vector<bool> SessionsByBankroll::signature(std::int64_t bankroll) const {
  // The session's own sums, formed as SessionRules forms them from this start.
  const double start = round2_fast(amount(bankroll));
  const double goal_line = start + round2_fast(settings_.goal);
  const double floor = start - round2_fast(settings_.max_loss);
  std::vector<bool> bits;
  bits.reserve(stakes_.size() + 1);
  // True when a balance exactly at start + goal still counts as below the goal line, so the
  // session plays on.
  bits.push_back(amount(bankroll + goal_cents_) < goal_line);
  for (double stake : stakes_) {
    bits.push_back(amount(bankroll - max_loss_cents_ + cents(stake)) >= floor + stake);
  }
  return bits;
}

std::size_t SessionsByBankroll::kind_at(std::int64_t bankroll) {
  // A new signature maps to the index its outcome takes at the push_back below.
  const auto [place, added] = kind_of_.try_emplace(signature(bankroll), kinds_.size());
  if (!added) return place->second;
  if (kinds_.size() >= kMaxSessionKinds) {
    kind_of_.erase(place);
    throw TooLarge("the two-decimal sums of the goal line and loss floor round in more than " +
                   std::to_string(kMaxSessionKinds) +
                   " ways over the bankrolls of this series, each a session of its own: choose "
                   "amounts in whole units or a shorter series");
  }
  Settings from_here = settings_;
  from_here.initial_balance = amount(bankroll);
  const Odds odds = solve(from_here, cancelled_);
  if (odds.endless > 0) {
    kind_of_.erase(place);
    throw Unsolvable(
        "a session of these settings can go on for ever at a stake of 0.00, so the next one "
        "never starts: choose a larger base_unit");
  }
  SessionOutcome outcome;
  outcome.table_spins = expected_table_spins(odds, wait_);
  outcome.states = odds.states;
  for (const auto& [balance, probability] : odds.final_balances) {
    // An ending at 1100.00 from a bankroll of 100000 cents is stored as 10000.
    outcome.offsets.emplace_back(cents(balance) - bankroll, probability);
  }
  kinds_.push_back(std::move(outcome));
  return place->second;
}

}  // namespace velloran::exact
