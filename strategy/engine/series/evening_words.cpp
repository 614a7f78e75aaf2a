/*
 * Puts an evening's figures into two lines of English, working out only the change in bankroll
 * itself. Chances held as fractions go through percent(), other numbers through formatted(), and
 * fields that are already text are inserted unchanged.
 */
#include "engine/series/evening_words.hpp"

#include <cmath>
#include <cstdio>

namespace velloran::exact {

namespace {

/// `value` by a printf format of one number.
std::string formatted(const char* format, double value) {
  char text[64];
  // snprintf cuts a result longer than 63 characters instead of writing past the buffer.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string percent(double probability) {
  const double value = 100 * probability;
  // Below 0.0005 three decimals would round to 0.000: a probability of 0.000004 gives 0.0004 and
  // prints as 4.00e-04%, while exactly 0 stays 0.000%.
  return formatted(value > 0 && value < 0.0005 ? "%.2e%%" : "%.3f%%", value);
}

std::vector<std::string> evening_words(const EveningAnswer& a) {
  // Its sign picks the word and fabs the amount, so no change reads as a gain of 0.00.
  const double change = a.expected_final - a.bankroll;
  std::string verdict = "In short: over an evening of " + formatted("%g", a.hours) +
                        " hours, the bankroll is ruined in " + percent(a.ruin) + " of evenings";
  if (!a.target.empty()) verdict += " and reaches " + a.target + " in " + percent(a.target_chance);
  verdict += "; expect to end with " + formatted("%.2f", a.expected_final) + " " + a.currency +
             " (a " + (change >= 0 ? "gain" : "loss") + " of " +
             formatted("%.2f", std::fabs(change)) + ") after " +
             formatted("%.1f", a.expected_sessions) + " sessions and " +
             formatted("%.1f", a.expected_hours) + " hours at the table; a bankroll of " +
             a.needed + " keeps ruin at or under " + formatted("%g", a.ruin_at_most) + "%.";
  const std::string stopping = a.target.empty() ? "no target" : "stopping at " + a.target;
  // ruin_at_most is already in %, so it must not pass through percent(), which would multiply it
  // by 100 again.
  const std::string line = "bankroll that keeps ruin at or under " +
                           formatted("%g", a.ruin_at_most) + "% for this evening (" + stopping +
                           "): " + a.needed + " " + a.currency + " (ruin " +
                           percent(a.needed_ruin) + ")";
  return {verdict, line};
}

}  // namespace velloran::exact
