// An evening's answer in words: the lines `velloran bankroll --hours` opens and closes
// with, which the explorer's bankroll panel shows too, written once here.
#pragma once

#include <string>
#include <vector>

namespace velloran::exact {

/// What the words tell of an evening; amounts shown as the host shows them.
struct EveningAnswer {
  double hours = 0;     // the evening's length as given
  double bankroll = 0;  // the bankroll it starts from
  std::string target;   // the target as shown ("" without one)
  double ruin = 0, target_chance = 0;
  double expected_final = 0, expected_sessions = 0, expected_hours = 0;
  std::string needed;  // the bankroll that keeps ruin under the chance, as shown
  double needed_ruin = 0;
  double ruin_at_most = 0;  // the chance of ruin to keep under, in %
  std::string currency;
};

/// A probability in %, with three decimals, or in scientific form when it is above 0
/// yet would show as 0.000% (a tiny chance is not no chance).
std::string percent(double probability);

/// The evening in short (how it ends, what it costs, the bankroll to take along), then
/// the line of the bankroll that keeps ruin at or under the chance.
std::vector<std::string> evening_words(const EveningAnswer& answer);

}  // namespace velloran::exact
