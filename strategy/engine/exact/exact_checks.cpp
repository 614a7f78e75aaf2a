/*
 * Puts refusals into words and turns plain arguments into Settings, throwing Refused at the first
 * rule broken. checked_settings runs checked_amounts and then add_rules, so a bad amount is
 * reported before a bad street limit. The wait is checked apart: checked_wait needs settings whose
 * rules are already filled in. Every refusal thrown here is a matter of value, not of type, so
 * type_error is false throughout.
 */
#include "engine/exact/exact_checks.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/round2_fast.hpp"

namespace velloran::exact::checks {

std::string not_a_number(const char* name, const std::string& type) {
  return std::string(name) + " must be an int or a float, not " + type;
}
std::string not_finite(const char* name) { return std::string(name) + " must be finite"; }
std::string base_unit_not_positive(const std::string& shown) {
  return "base_unit must be above 0, got " + shown;
}
std::string uncountable(const char* name) {
  return std::string(name) +
         " must be at most 1e12 in size: larger amounts cannot be counted to the cent";
}
std::string vanishing_stake() {
  return "base_unit too small: a stake of 8 units rounds to nothing at two decimals";
}
std::string street_limit_without_mode() {
  return "street_limit applies to the live-session rules only: give a mode with it";
}
std::string mode_not_text(const std::string& type) {
  return "mode must be None or a str, not " + type;
}
std::string street_limit_not_positive(const std::string& shown) {
  return "street_limit must be above 0, got " + shown;
}
std::string wait_is_bool(const std::string& shown) {
  return "wait must be a whole number, not a bool: " + shown;
}
std::string max_spins_not_int(const std::string& type, const std::string& shown) {
  return "max_spins must be None or a whole number of table spins, not " + type + ": " + shown;
}
std::string max_spins_out_of_range(const std::string& shown) {
  return "max_spins must be from 0 to 1000000000 table spins, got " + shown;
}
std::string wait_negative(const std::string& shown) {
  return "wait must be 0 or more, got " + shown;
}
std::string wait_not_whole(const std::string& shown) {
  return "wait must be a whole number, got " + shown;
}
std::string wait_not_int(const std::string& type, const std::string& shown) {
  return "wait must be a whole number (an int), not " + type + ": " + shown;
}
std::string wait_without_mode() {
  return "wait applies to the live-session rules only (the simulator never waits): give a mode "
         "with it";
}
std::string sessions_not_int(const std::string& type, const std::string& shown) {
  return "sessions must be None or an int, not " + type + ": " + shown;
}
std::string sessions_negative(const std::string& shown) {
  return "sessions must be 0 or more, got " + shown;
}
std::string series_without_end() {
  return "a series without a count of sessions plays until the target or ruin: give sessions "
         "or a target";
}

std::string shown(double value) {
  char text[40];
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Whole numbers below 1e18 in size print as ints, so 5.0 gives "5"; from 1e18 up they take the
  // shortest form below, as "1e+18".
  if (value == std::floor(value) && std::fabs(value) < 1e18) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // The shortest form that reads back as the same double, as the host's repr.
  for (int digits = 1; digits <= 17; ++digits) {
    // Seventeen significant digits always read back as the same double, so the loop ends with an
    // exact text. For 2.5, one digit gives "2", which differs, and two give "2.5".
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string out = text;
  // repr writes a float that needs no exponent with a point and at least one decimal.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

namespace {

void require_finite(double value, const char* name) {
  if (!std::isfinite(value)) throw Refused(not_finite(name), false);
}

void require_countable(double value, const char* name) {
  // Negated so that a NaN, which fails every comparison, would be refused too; exactly 1e12
  // passes.
  if (!(std::fabs(value) <= kLargestAmount)) throw Refused(uncountable(name), false);
}

}  // namespace

// The caller supplies the text to quote, which can so keep its own spelling of the number. Limits
// above 1e15 become infinite; 1e15 itself stays as given.
double checked_street_limit(double value, const std::string& shown) {
  if (!(value > 0)) throw Refused(street_limit_not_positive(shown), false);
  return value > kUnboundedStreetLimit ? INFINITY : value;
}

Settings checked_settings(const Arguments& a) {
  Settings settings = checked_amounts(a);
  add_rules(settings, a);
  return settings;
}

Settings checked_amounts(const Arguments& a) {
  const std::pair<double, const char*> amounts[] = {{a.base_unit, "base_unit"},
                                                    {a.initial_balance, "initial_balance"},
                                                    {a.goal, "goal"},
                                                    {a.max_loss, "max_loss"}};
  // Finiteness is asked of all four amounts before any is measured, so an infinite goal is called
  // not finite rather than uncountable. Only base_unit must be positive; the others may be zero or
  // negative.
  for (const auto& [value, name] : amounts) require_finite(value, name);
  if (!(a.base_unit > 0)) throw Refused(base_unit_not_positive(shown(a.base_unit)), false);
  for (const auto& [value, name] : amounts) require_countable(value, name);
  // A positive base_unit can still give a stake of no cents: 0.0005 times 8 is 0.004, which rounds
  // to 0, while 0.001 gives 0.008, which rounds to 0.01.
  if (!(money::round2_fast(8.0 * a.base_unit) > 0)) throw Refused(vanishing_stake(), false);
  Settings settings;
  settings.base_unit = a.base_unit;
  settings.initial_balance = a.initial_balance;
  settings.goal = a.goal;
  settings.max_loss = a.max_loss;
  return settings;
}

// Without a mode the settings keep the rules they came with, and a street limit is refused.
void add_rules(Settings& settings, const Arguments& a) {
  if (!a.mode) {
    if (a.street_limit) throw Refused(street_limit_without_mode(), false);
    return;
  }
  settings.rules = Rules::live;
  // The match is exact, case included; any other text selects the live rules with conservative
  // false.
  settings.conservative = *a.mode == "Conservative";
  settings.street_limit = INFINITY;
  if (a.street_limit) {
    // Comes first so that an infinite limit is refused, although a finite one above 1e15 is turned
    // into infinity by the next step.
    require_finite(*a.street_limit, "street_limit");
    settings.street_limit = checked_street_limit(*a.street_limit, shown(*a.street_limit));
  }
}

double checked_wait_count(const Arguments& a) {
  const std::string text = shown(a.wait);
  // Infinity equals its own floor, so it needs the separate finiteness test to be refused as not
  // whole.
  if (!std::isfinite(a.wait) || a.wait != std::floor(a.wait)) {
    throw Refused(wait_not_whole(text), false);
  }
  if (a.wait < 0) throw Refused(wait_negative(text), false);
  // Longer waits are cut to kEndlessWait, so 25000 comes back as 10000.
  return std::fmin(a.wait, kEndlessWait);
}

// The count is checked before the rules, so a wait of -1 is refused as negative even without a
// mode; a wait of 0 passes under any rules.
double checked_wait(const Arguments& a, const Settings& settings) {
  const double count = checked_wait_count(a);
  if (count > 0 && settings.rules != Rules::live) throw Refused(wait_without_mode(), false);
  return count;
}

}  // namespace velloran::exact::checks
