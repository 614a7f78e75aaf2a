// What a session's endings come to, summed as a solve reaches them: each
// ending's chance, the final balances and the expected profit. Velloran's
// chain and the classic systems' add their endings here, so both answer alike.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/exact/exact_odds.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::chain {

/// Sums endings into the odds a solve fills; `Balances` keeps the final balances
/// (add(cents, p) and ascending(ticker), as exact::Endings does).
template <class Balances>
class EndingTally {
 public:
  template <class... Args>
  explicit EndingTally(std::int64_t initial_cents, Args&&... args)
      : initial_cents_(initial_cents), balances_(std::forward<Args>(args)...) {}

  /// An ending of `kind` (goal, loss_limit, table_limit or endless) at `balance`
  /// cents, reached with chance `p`.
  void add(exact::Odds& odds, exact::Kind kind, std::int64_t balance, double p) {
    switch (kind) {
      case exact::Kind::goal:
        odds.goal += p;
        break;
      case exact::Kind::table_limit:
        odds.table_limit += p;
        break;
      case exact::Kind::endless:
        odds.endless += p;
        break;
      default:
        odds.loss_limit += p;
        break;
    }
    add_balance(balance, p);
  }

  /// A final balance whose ending the caller counts itself (a session out of time).
  void add_balance(std::int64_t balance, double p) {
    balances_.add(balance, p);
    profit_cents_ += p * static_cast<double>(balance - initial_cents_);
  }

  const Balances& balances() const { return balances_; }

  /// Writes the expected profit and the final balances into the odds.
  void close(exact::Odds& odds, exact::Ticker& ticker) const {
    odds.expected_profit = profit_cents_ / 100.0;
    odds.final_balances = balances_.ascending(ticker);
  }

 private:
  std::int64_t initial_cents_;
  Balances balances_;
  double profit_cents_ = 0;
};

}  // namespace velloran::chain
