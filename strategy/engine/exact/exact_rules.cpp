#include "engine/exact/exact_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/exact/exact_cents.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

constexpr auto cents = cents_of;
constexpr auto amount = amount_of;

// A Level this low stakes nothing for any chip value the checks let through.
constexpr int kLowestLevelSearched = -2000;
// Levels worked out in advance: stakes past the loss limit come long before.
constexpr int kHighestCachedLevel = 80;
// Stakes below this many cents keep every sum with a balance exact to the cent.
constexpr double kLargestWholeCents = 1e15;

/// The fewest cents whose amount is at least `line` (amounts rise with the
/// cents), found from the cents nearest the line; past the cents a double
/// holds, the line can be met by none (or by every balance).
std::int64_t fewest_cents_from(double line) {
  constexpr double kWidest = 0x1p62;
  if (!(line * 100.0 < kWidest)) return std::numeric_limits<std::int64_t>::max();
  if (!(line * 100.0 > -kWidest)) return std::numeric_limits<std::int64_t>::min();
  std::int64_t from = cents(line);
  while (amount(from - 1) >= line) --from;
  while (amount(from) < line) ++from;
  return from;
}

}  // namespace

SessionRules::SessionRules(const Settings& settings) : settings_(settings) {
  // Rounded as the session rounds them; both bounds are measured from the
  // rounded starting balance and computed in the session's order.
  initial_ = round2_fast(settings.initial_balance);
  floor_ = initial_ - round2_fast(settings.max_loss);
  goal_line_ = initial_ + round2_fast(settings.goal);
  first_bet_ = 8.0 * settings.base_unit;
  initial_cents_ = cents(initial_);
  goal_line_cents_ = cents(goal_line_);
  goal_from_ = fewest_cents_from(goal_line_);
  if (settings.rules == Rules::live) {
    while (first_staked_level_ > kLowestLevelSearched && stake(first_staked_level_ - 1) > 0.0) {
      --first_staked_level_;
    }
  }
  lowest_cached_level_ = settings.rules == Rules::live ? first_staked_level_ - 1 : 0;
  // Up to the first stake past the whole distance from the goal line to the
  // floor: no higher Level is ever staked.
  const double widest = goal_line_ - floor_;
  for (int level = lowest_cached_level_; level <= kHighestCachedLevel; ++level) {
    terms_.push_back(terms_of(level));
    if (!(terms_.back().stake <= widest)) break;
  }
}

LevelTerms SessionRules::terms_of(int level) const {
  LevelTerms terms;
  terms.stake = stake(level);
  terms.within_table = settings_.rules == Rules::simulator ||
                       round2_fast(terms.stake / 8.0) <= settings_.street_limit;
  const double scaled = terms.stake * 100.0;
  terms.whole_cents =
      std::fabs(scaled) < kLargestWholeCents && std::fabs(scaled - std::nearbyint(scaled)) < 1e-6;
  terms.credit = round2_fast(12.0 * terms.stake / 8.0);
  if (terms.whole_cents) {
    terms.stake_cents = cents(terms.stake);
    terms.credit_cents = cents(terms.credit);
  }
  terms.fits_from = fewest_cents_from(floor_ + terms.stake);
  return terms;
}

State SessionRules::start() const {
  return {initial_cents_, initial_cents_, settings_.rules == Rules::live ? 1 : 0};
}

double SessionRules::stake(int level) const {
  if (settings_.rules == Rules::simulator) return std::ldexp(first_bet_, level);
  // round(bet_amount_per_level(Level) * base_unit, 2): 8 * 2^(Level - 1) is a
  // power of two, so the product is base_unit scaled, rounded once.
  return round2_fast(std::ldexp(settings_.base_unit, level + 2));
}

bool SessionRules::whole_cent_stakes() const {
  // Live stakes are rounded to the cent; the simulator's are 8 units doubled.
  if (settings_.rules == Rules::live) return true;
  const double first = first_bet_ * 100.0;
  return std::fabs(first - std::nearbyint(first)) < 1e-6;
}

bool SessionRules::shift_invariant() const {
  // Balances stay below 2^40 cents, where a balance less a stake is within
  // 2^-10 cents of its exact value: a stake that is not within that of half a
  // cent then rounds the same way from every balance. A win adds whole cents.
  constexpr double kLargestCents = 0x1p40, kTieMargin = 0x1p-10;
  const std::int64_t widest = std::max(std::llabs(goal_line_cents_), std::llabs(cents(floor_)));
  if (!(static_cast<double>(widest) < kLargestCents)) return false;
  for (const LevelTerms& terms : terms_) {
    if (terms.whole_cents) continue;
    const double scaled = terms.stake * 100.0;
    if (!(std::fabs(scaled) < kLargestCents)) return false;
    if (std::fabs(scaled - std::floor(scaled) - 0.5) < kTieMargin) return false;
  }
  return true;
}

Kind SessionRules::ending(std::int64_t balance, const LevelTerms& terms) const {
  const bool fits = balance >= terms.fits_from;  // amount >= floor + stake
  const bool below_goal = balance < goal_from_;  // amount < goal line
  if (fits && below_goal && terms.within_table) return Kind::play;
  // The goal decides the outcome whichever bound ended the loop.
  if (!below_goal) return Kind::goal;
  return fits ? Kind::table_limit : Kind::loss_limit;
}

Step SessionRules::step(const State& state) const {
  if (state.level == kEndlessLevel) return {Kind::endless, {}, {}, 0};
  const auto cached = static_cast<std::size_t>(state.level - lowest_cached_level_);
  LevelTerms uncached;
  if (cached >= terms_.size()) uncached = terms_of(state.level);
  const LevelTerms& terms = cached < terms_.size() ? terms_[cached] : uncached;
  const Kind kind = ending(state.balance, terms);
  if (kind != Kind::play) return {kind, {}, {}, 0};
  const bool live = settings_.rules == Rules::live;
  if (live && terms.stake == 0.0) return frozen_step(state);

  // The balance after the stake and after a win, as the session rounds them.
  std::int64_t after_stake = state.balance - terms.stake_cents;
  std::int64_t after_win = after_stake + terms.credit_cents;
  if (!terms.whole_cents) {
    const double staked = round2_fast(amount(state.balance) - terms.stake);
    after_stake = cents(staked);
    after_win = cents(round2_fast(staked + terms.credit));
  }
  Step step;
  step.loss = {after_stake, state.high, state.level + 1};
  if (!live) {
    // Simulator: the stake resets at or above the running high.
    step.win = after_win >= state.high ? State{after_win, after_win, 0}
                                       : State{after_win, state.high, state.level};
    return step;
  }
  // Live: a new high (Conservative: or a return to it) resets Level to 1;
  // Conservative lowers Level on a win below the high.
  std::int64_t high = state.high;
  int level = state.level;
  if (after_win >= high && (settings_.conservative || after_win > initial_cents_)) {
    high = after_win;
    level = 1;
  }
  if (after_win < high && settings_.conservative) level -= 1;
  step.win = {after_win, high, level};
  return step;
}

Step SessionRules::frozen_step(const State& state) const {
  // The balance and the high stay put while Level walks; from here it ever
  // climbs back to the first Level with a stake with probability (13/24)^gap,
  // and otherwise drifts down for ever.
  Step step;
  step.kind = Kind::frozen;
  step.win = {state.balance, state.high, first_staked_level_};
  step.loss = {state.balance, state.high, kEndlessLevel};
  step.up = std::pow(kClimbOneLevel, first_staked_level_ - state.level);
  return step;
}

}  // namespace velloran::exact
