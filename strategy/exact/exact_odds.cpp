#include "exact/exact_odds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "exact/exact_chain.hpp"
#include "exact/exact_prescreen.hpp"
#include "exact/exact_rules.hpp"
#include "exact/exact_ticker.hpp"
#include "exact/exact_visits.hpp"
#include "glue/round2_fast.hpp"

namespace velloran::exact {

using money::round2_fast;

namespace {

constexpr const char* kAdvice = "choose a larger base_unit or a smaller goal or max_loss";

/// A count in a few significant digits, for any size a double holds.
std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

}  // namespace

TooLarge more_states_than(std::uint64_t max_states) {
  return TooLarge("the chain of these settings has more than " + std::to_string(max_states) +
                  " states, the most the exact odds solve: " + kAdvice);
}

double estimated_states(const Settings& settings) {
  // The chain holds about one state per half stake of the goal (the running
  // highs) times one per stake of the loss limit (how far below the high a
  // session can be). Measured chains have 0.9 to 35 times this many states.
  const double stake = round2_fast(8.0 * settings.base_unit);
  if (!(stake > 0)) return 0;
  const double goal = std::max(round2_fast(settings.goal), 0.0);
  const double loss = std::max(round2_fast(settings.max_loss), 0.0);
  return (goal / stake + 1) * (loss / stake + 1);
}

Odds solve(const Settings& settings, const Poll& cancelled, std::uint64_t max_states) {
  const double estimate = estimated_states(settings);
  // Refused before any work when even the estimate is well past the bound;
  // enumerate() enforces the bound itself as it goes.
  if (estimate > 2.0 * static_cast<double>(max_states)) {
    throw TooLarge("the chain of these settings would have about " + rough(estimate) +
                   " states, more than the " + std::to_string(max_states) +
                   " the exact odds solve: " + kAdvice);
  }
  Ticker ticker(cancelled);
  const SessionRules rules(settings);
  // A lower bound counted in a small part of the chain's work refuses
  // settings whose rounding stakes make the chain large despite the estimate.
  const std::uint64_t at_least = states_at_least(rules, max_states + 1, ticker);
  if (at_least > max_states) {
    throw more_states_than(max_states);
  }
  const Chain chain = enumerate(rules, max_states, ticker);
  const std::vector<double> visits = expected_visits(chain, ticker);

  Odds odds;
  odds.states = chain.size();
  std::vector<std::pair<std::int64_t, double>> endings;
  double profit_cents = 0;
  odds.expected_waits = ends(chain.kind[0]) ? 0.0 : 1.0;
  for (std::size_t v = 0; v < chain.size(); ++v) {
    const double p = visits[v];
    switch (chain.kind[v]) {
      case Kind::play:
        odds.expected_spins += p;
        if (!ends(chain.kind[chain.next[v][0]])) odds.expected_waits += p * kWin;
        continue;
      case Kind::frozen:
        continue;
      case Kind::goal:
        odds.goal += p;
        break;
      case Kind::loss_limit:
        odds.loss_limit += p;
        break;
      case Kind::table_limit:
        odds.table_limit += p;
        break;
      case Kind::endless:
        odds.endless += p;
        break;
    }
    endings.emplace_back(chain.balance[v], p);
    profit_cents += p * static_cast<double>(chain.balance[v] - rules.initial_cents());
  }
  odds.expected_profit = profit_cents / 100.0;
  std::sort(endings.begin(), endings.end());
  for (const auto& [cents, p] : endings) {
    const double balance = static_cast<double>(cents) / 100.0;
    if (!odds.final_balances.empty() && odds.final_balances.back().first == balance) {
      odds.final_balances.back().second += p;
    } else {
      odds.final_balances.emplace_back(balance, p);
    }
  }
  return odds;
}

}  // namespace velloran::exact
