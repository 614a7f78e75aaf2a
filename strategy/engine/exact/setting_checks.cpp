/*
 * Judges a player's setting and hands back the reason for refusing it as finished text, an empty
 * string meaning that it passed. The full check, refusal, runs the smaller ones in a fixed order
 * and stops at the first reason found, so later steps can rely on earlier ones: the chip
 * arithmetic divides by chips already found to be above 0. Small formatters turn cents, spin
 * counts and doubles into the words of the messages. No state is kept between calls, and money is
 * compared in whole cents, so limits are met exactly.
 */
#include "engine/exact/setting_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "engine/exact/exact_checks.hpp"

namespace velloran::exact::setting {

namespace {

/// A whole number with a comma between thousands: 153,048.
std::string thousands(const std::string& digits) {
  std::string out;
  const std::size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three. For "-153048" that is before
    // the 0, with three left; six are left before the 1 too, but i > start keeps a comma from
    // following the minus sign.
    if (i > start && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string thousands(std::int64_t value) { return thousands(std::to_string(value)); }

/// A float as the host's repr shows it: the shortest digits that read back as the same
/// number, "-5.0", "0.25", "nan", "-inf".
std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[40];
  // Seventeen significant digits identify every double, so the last try reads back equal even when
  // no shorter one did.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string shown = text;
  if (shown.find_first_of(".en") == std::string::npos) shown += ".0";
  return shown;
}

/// A count of spins rounded to a whole number (ties to even), with commas.
std::string rounded(double value) {
  // The largest double has 309 digits before the point, so this buffer holds any value in full.
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  return thousands(text);
}

/// The chips in the table's order as the host shows a list of its numbers.
std::string chip_list(const std::vector<Cents>& chips, const char* separator = ", ") {
  std::string out;
  for (const Cents chip : chips) out += (out.empty() ? "" : separator) + amount(chip);
  return out;
}

std::string above_limits(const Setting& s, Cents chip) {
  // Only a chip strictly above a limit is refused, and an unset goal or max loss sets no limit.
  if (s.goal && chip > *s.goal) return "above the goal";
  if (chip > s.balance) return "above the balance";
  if (s.max_loss && chip > *s.max_loss) return "above the max loss";
  return "";
}

std::string chips_listed_refusal(const std::vector<Cents>& chips) {
  if (chips.empty()) return "the table needs at least one chip";
  for (const Cents chip : chips) {
    if (chip <= 0) {
      return "the chip " + amount(chip) + " is 0 or less: every chip must be above 0";
    }
  }
  // Sorting a copy puts equal chips side by side and leaves the table's order alone for the
  // messages.
  std::vector<Cents> sorted = chips;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return "a chip is given twice: the chips must be distinct";
  }
  return "";
}

}  // namespace

std::string waits_refusal(const Setting& s) {
  for (const std::int64_t wait : s.waits) {
    std::string why = wait_refusal(wait, s.spin_limit, s.miss, s.biased);
    if (!why.empty()) return why;
  }
  return "";
}

std::string amount(Cents cents) {
  if (cents % 100 == 0) return std::to_string(cents / 100);
  return checks::shown(static_cast<double>(cents) / 100.0);
}

std::string two_decimals(Cents cents) {
  // The sign comes off first because -50 / 100 is 0 and would lose it: -50 cents must show as
  // "-0.50".
  const Cents whole = cents < 0 ? -cents : cents;
  char part[8];
  std::snprintf(part, sizeof part, "%02d", static_cast<int>(whole % 100));
  return (cents < 0 ? "-" : "") + std::to_string(whole / 100) + "." + part;
}

std::string amounts_refusal(const Setting& s) {
  if (s.base_unit && *s.base_unit <= 0) return "the base unit must be above 0";
  if (s.balance <= 0) return "the " + s.balance_name + " must be above 0";
  // With goal_above_zero off, a goal of 0 passes here and the next goal check refuses only
  // negative ones.
  if (s.goal_above_zero && s.goal && *s.goal <= 0) {
    if (*s.goal == 0) {
      return "the goal must be above 0: a session with goal 0 is won before it stakes "
             "anything";
    }
    return "the goal must be above 0, not " + amount(*s.goal) +
           ": it is the profit at which a session stops as won";
  }
  if (s.goal && *s.goal < 0) return "the goal must be 0 or more, not " + amount(*s.goal);
  if (s.max_loss && *s.max_loss < 0) {
    return "the max loss must be 0 or more, not " + amount(*s.max_loss);
  }
  if (s.max_loss && *s.max_loss > s.balance) {
    if (s.balance_name != "balance") {
      return "the " + s.balance_name + " " + amount(s.balance) + " is below the max loss " +
             amount(*s.max_loss) + ": no session could start";
    }
    return "the loss limit cannot exceed the balance: the table would not take stakes the "
           "account cannot pay";
  }
  return "";
}

std::string first_stake_refusal(Cents unit, std::optional<Cents> max_loss,
                                std::optional<Cents> street_limit, const std::string& name,
                                int positions) {
  const Cents first = kStreets * unit;
  if (max_loss && first > *max_loss) {
    return "the first stake, " + std::to_string(kStreets) + " streets of the " + name + " " +
           amount(unit) + " (" + two_decimals(first) + "), is more than the max loss " +
           amount(*max_loss);
  }
  // With 8 positions this compares one unit with the limit; with 1 position the whole stake lands
  // on it. A unit of 250 cents under a limit of 500 passes on streets (2000 against 4000) but
  // fails on one position (2000 against 500).
  if (street_limit && first > positions * *street_limit) {
    const bool streets = positions == kStreets;
    return "the first stake puts " + (streets ? amount(unit) : two_decimals(first)) + " on " +
           (streets ? "each street" : "its one position") +
           ", more than the table's street limit " + amount(*street_limit);
  }
  return "";
}

// With a miss chance of 0.5, a streak of 3 takes (8 - 1) / 0.5 = 14 spins on average. The ends are
// handled apart: without misses the streak never comes, and when every spin misses it takes
// exactly `wait` spins, where the formula would divide by 0.
double expected_wait(std::int64_t wait, double miss) {
  if (wait == 0) return 0.0;
  if (miss <= 0) return INFINITY;
  if (miss >= 1) return static_cast<double>(wait);
  return (std::pow(miss, -static_cast<double>(wait)) - 1) / (1 - miss);
}

std::string wait_refusal(std::int64_t wait, std::int64_t spin_limit, double miss, bool biased) {
  const double mean = expected_wait(wait, miss);
  if (!(mean > static_cast<double>(spin_limit))) return "";
  // The mean grows with the streak: the longest streak within the limit is found
  // counting up from 0, which always fits.
  std::int64_t longest = 0;
  // The wait itself is known to be too long, so the count stops below it. With a miss chance of
  // 0.5 and a limit of 10 spins, streaks of 1, 2 and 3 take 2, 6 and 14, so a wait of 5 is
  // answered with 2.
  while (longest + 1 < wait &&
         expected_wait(longest + 1, miss) <= static_cast<double>(spin_limit)) {
    ++longest;
  }
  const std::string about = std::isinf(mean) ? "forever" : "about " + rounded(mean) + " spins";
  return "--wait " + std::to_string(wait) + ": a losing streak of " + std::to_string(wait) +
         " spins takes " + about + " to come" + (biased ? " on this biased wheel" : "") +
         ", more than the table's limit of " + thousands(spin_limit) + " spins a session; wait " +
         std::to_string(longest) + " or less";
}

// Needs at least one chip and every chip above 0, since it takes remainders by them and reads the
// largest.
std::string chips_refusal(Cents unit, const std::vector<Cents>& chips) {
  const std::string cannot = "the base unit " + amount(unit) +
                             " cannot be made from the table's chips [" + chip_list(chips) + "]";
  std::vector<Cents> sorted = chips;
  std::sort(sorted.begin(), sorted.end(), [](Cents a, Cents b) { return a > b; });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Success here proves the unit can be made, but failure proves nothing: 6 from chips of 5 and 2
  // leaves 1, although three 2s make it.
  Cents rest = unit;
  for (const Cents chip : sorted) {
    if (rest >= chip) rest %= chip;
  }
  if (rest == 0) return "";  // the largest chips first make it
  // Starting from 0 works because gcd(0, chip) is the chip itself.
  Cents step = 0;
  for (const Cents chip : sorted) step = std::gcd(step, chip);
  if (unit % step != 0) return cannot;  // no sum of these chips ends in these cents
  // The fewest chips hold fewer than largest / gcd(chip, largest) of any smaller chip,
  // so the smaller chips make at most `reach` (in steps of the chips' gcd); the rest is
  // largest chips.
  const Cents largest = sorted[0] / step, target = unit / step;
  std::vector<Cents> smaller;
  Cents reach = 0;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    smaller.push_back(sorted[i] / step);
    // Enough copies of a smaller chip can be swapped for largest chips of the same sum: five 2s
    // equal two 5s. So at most four 2s are needed, and chips of 5 and 2 give a reach of 8.
    reach += smaller.back() * (largest / std::gcd(smaller.back(), largest) - 1);
  }
  reach = std::min(target, reach);
  if (reach > kMostAmounts) {
    std::string shown;
    for (auto chip = sorted.rbegin(); chip != sorted.rend(); ++chip) {
      shown += (shown.empty() ? "'" : ", '") + two_decimals(*chip) + "'";
    }
    return "laying out " + two_decimals(unit) + " from the chips [" + shown + "] would search " +
           thousands(reach) + " amounts, more than " + thousands(kMostAmounts);
  }
  // made[p] tells whether smaller chips alone sum to p. Going upwards lets a chip be used again,
  // because made[p - chip] is already settled.
  std::vector<char> made(static_cast<std::size_t>(reach) + 1, 0);
  made[0] = 1;
  for (Cents part = 1; part <= reach; ++part) {
    for (const Cents chip : smaller) {
      if (chip <= part && made[static_cast<std::size_t>(part - chip)]) {
        made[static_cast<std::size_t>(part)] = 1;
        break;
      }
    }
  }
  // What the smaller chips leave must be a multiple of the largest, so only parts with the
  // target's remainder count. For 6 from 5 and 2 these are 1, which cannot be made, and 6, which
  // can.
  for (Cents part = target % largest; part <= reach; part += largest) {
    if (made[static_cast<std::size_t>(part)]) return "";
  }
  return cannot;
}

Cents largest_gain(const std::vector<std::pair<double, double>>& final_balances, Cents start) {
  // Starting from `start` keeps the gain from going below 0 when every possible balance is a loss.
  Cents highest = start;
  for (const auto& [balance, probability] : final_balances) {
    if (probability > 0) highest = std::max<Cents>(highest, std::llround(balance * 100.0));
  }
  return highest - start;
}

std::string target_refusal(Cents bankroll, Cents target, std::int64_t sessions,
                           Cents largest_gain) {
  if (bankroll >= target) return "";
  // The division rounds up to the sessions needed: from 10000 to 15000 at 2000 a session, (5000 +
  // 1999) / 2000 = 3. A gain of 0 must be kept out of the divisor.
  if (largest_gain > 0 && sessions >= (target - bankroll + largest_gain - 1) / largest_gain) {
    return "";
  }
  const Cents best = bankroll + sessions * largest_gain;  // below the target: no overflow
  return std::to_string(sessions) + (sessions == 1 ? " session" : " sessions") +
         " that each win the most a session can win (" + two_decimals(largest_gain) + ") leave " +
         two_decimals(best) + ", below the target " + amount(target);
}

double spins_in(double minutes, double seconds_per_spin) {
  return std::floor(minutes * 60.0 / seconds_per_spin);
}

std::string refusal(const Setting& s) {
  // An infinite or NaN time is refused along with 0 and negative ones; an unset time means no
  // limit.
  if (s.max_minutes && !(std::isfinite(*s.max_minutes) && *s.max_minutes > 0)) {
    return "a session's time must be above 0 minutes, not " + float_repr(*s.max_minutes);
  }
  std::string why = amounts_refusal(s);
  if (!why.empty()) return why;
  if (s.street_limit && *s.street_limit <= 0) return "the street limit must be above 0";
  if (!s.chips) return waits_refusal(s);
  const std::vector<Cents>& chips = *s.chips;
  why = chips_listed_refusal(chips);
  if (!why.empty()) return why;
  if (s.base_unit) {
    // The first stake first: a search through every cent of a huge unit takes long.
    why = first_stake_refusal(*s.base_unit, s.max_loss, s.street_limit);
    if (!why.empty()) return why + ": no spin could be staked";
    why = chips_refusal(*s.base_unit, chips);
    if (!why.empty()) return why;
  } else if (s.goal && s.max_loss) {
    // The chip searches: some chip must be able to stake.
    std::string first_reason;
    bool any = false;
    for (std::size_t i = 0; i < chips.size(); ++i) {
      std::string reason = above_limits(s, chips[i]);
      if (reason.empty()) {
        reason = first_stake_refusal(chips[i], s.max_loss, s.street_limit, "chip");
      }
      if (reason.empty()) any = true;
      // The first chip's reason is kept as the example in the message, which is used only when
      // every chip failed, so it is never empty there.
      if (i == 0) first_reason = reason;
    }
    if (!any) {
      return "none of the chips " + chip_list(chips) +
             " can be staked: each is above the goal, the balance or the max loss, or its "
             "first stake is above the max loss or the street limit (chip " +
             amount(chips[0]) + ": " + first_reason + ")";
    }
  }
  return waits_refusal(s);
}

}  // namespace velloran::exact::setting
