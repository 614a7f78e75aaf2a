#include "exact/exact_rules.hpp"

#include <cmath>

#include "glue/round2_fast.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

std::int64_t cents(double amount) { return std::llround(amount * 100.0); }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// A Level this low stakes nothing for any chip value the checks let through.
constexpr int kLowestLevelSearched = -2000;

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
  if (settings.rules == Rules::live) {
    while (first_staked_level_ > kLowestLevelSearched && stake(first_staked_level_ - 1) > 0.0) {
      --first_staked_level_;
    }
  }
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

Kind SessionRules::ending(double balance, double stake) const {
  const bool fits = balance >= floor_ + stake;
  const bool below_goal = balance < goal_line_;
  const bool within_table =
      settings_.rules == Rules::simulator || round2_fast(stake / 8.0) <= settings_.street_limit;
  if (fits && below_goal && within_table) return Kind::play;
  // The goal decides the outcome whichever bound ended the loop.
  if (!below_goal) return Kind::goal;
  return fits ? Kind::table_limit : Kind::loss_limit;
}

Step SessionRules::step(const State& state) const {
  if (state.level == kEndlessLevel) return {Kind::endless, {}, {}, 0};
  const double balance = amount(state.balance);
  const double bet = stake(state.level);
  const Kind kind = ending(balance, bet);
  if (kind != Kind::play) return {kind, {}, {}, 0};
  if (settings_.rules == Rules::simulator) return simulator_step(state, balance, bet);
  return live_step(state, balance, bet);
}

Step SessionRules::simulator_step(const State& state, double balance, double bet) const {
  const double after_stake = round2_fast(balance - bet);
  const double after_win = round2_fast(after_stake + round2_fast(12.0 * bet / 8.0));
  Step step;
  step.loss = {cents(after_stake), state.high, state.level + 1};
  if (after_win >= amount(state.high)) {
    step.win = {cents(after_win), cents(after_win), 0};
  } else {
    step.win = {cents(after_win), state.high, state.level};
  }
  return step;
}

Step SessionRules::live_step(const State& state, double balance, double bet) const {
  if (bet == 0.0) {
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
  const double after_stake = round2_fast(balance - bet);
  const double after_win = round2_fast(after_stake + round2_fast(12.0 * bet / 8.0));
  double high = amount(state.high);
  int level = state.level;
  if (after_win >= high && (settings_.conservative || after_win > initial_)) {
    high = after_win;
    level = 1;
  }
  if (after_win < high && settings_.conservative) level -= 1;
  Step step;
  step.win = {cents(after_win), cents(high), level};
  step.loss = {cents(after_stake), state.high, state.level + 1};
  return step;
}

}  // namespace velloran::exact
