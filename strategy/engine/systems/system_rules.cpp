#include "engine/systems/system_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "engine/exact/exact_cents.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::systems {

namespace {

using money::round2_fast;

constexpr auto cents = exact::cents_of;
constexpr auto amount = exact::amount_of;

/// The lowest balance in cents whose amount passes `holds`, a test that holds
/// from some balance up (amounts grow with the cents), searched from `near`.
template <class Test>
std::int64_t lowest_passing(std::int64_t near, Test holds) {
  while (holds(near - 1)) --near;
  while (!holds(near)) ++near;
  return near;
}

// More units than any stake that fits: such a stake ends the session.
constexpr std::int64_t kSaturated = std::int64_t{1} << 53;
// Counters past this many are refused by the walk (they do not fit its keys).
constexpr std::int32_t kCachedCounters = std::int32_t{1} << 20;

}  // namespace

Bet bet_of(int numbers) {
  switch (numbers) {
    case 24:
      return {24, 8};
    case 18:
    case 12:
    case 1:
      return {numbers, 1};
    default:
      throw std::invalid_argument("bet must be 24, 18, 12 or 1 (numbers covered), got " +
                                  std::to_string(numbers));
  }
}

double unit_of(double base_unit) { return round2_fast(8.0 * base_unit); }

SystemRules::SystemRules(const Settings& settings) : settings_(settings) {
  const exact::Settings& m = settings.money;
  // Rounded and measured as Velloran's session rounds and measures them.
  const double initial = round2_fast(m.initial_balance);
  floor_ = initial - round2_fast(m.max_loss);
  goal_line_ = initial + round2_fast(m.goal);
  street_limit_ = m.rules == exact::Rules::live ? m.street_limit : INFINITY;
  win_chance_ = settings.bet.numbers / 37.0;
  unit_cents_ = cents(unit_of(m.base_unit));
  initial_cents_ = cents(initial);
  widest_cents_ = cents(goal_line_) - cents(floor_) + 1;
  if (unit_cents_ <= 0) throw std::invalid_argument("the unit rounds to 0.00");
  // Flat betting has one counter, Paroli three; the others climb until their
  // stake fits nowhere.
  const std::int32_t counters =
      settings.system == System::flat || settings.system == System::velloran ? 1
      : settings.system == System::paroli                                    ? 3
                                                                             : kCachedCounters;
  for (std::int32_t counter = 0; counter < counters; ++counter) {
    const std::int64_t u = units(counter);
    if (u >= kSaturated || u * unit_cents_ > widest_cents_) break;
    terms_.push_back(terms_of(counter));
  }
  // The tests of a step, as balances in cents where they start to hold: a
  // balance's amount grows with its cents, so each test holds from one balance up.
  goal_from_ =
      lowest_passing(cents(goal_line_), [&](std::int64_t b) { return !(amount(b) < goal_line_); });
  lowest_cents_ = highest_cents_ = initial_cents_;
  for (Terms& terms : terms_) {
    const double least = floor_ + amount(terms.stake);
    terms.fits_from =
        lowest_passing(cents(least), [&](std::int64_t b) { return amount(b) >= least; });
    // A loss from the lowest balance that plays, a win from the highest.
    lowest_cents_ = std::min(lowest_cents_, terms.fits_from - terms.stake);
    highest_cents_ = std::max(highest_cents_, goal_from_ - 1 - terms.stake + terms.credit);
    lattice_cents_ = std::gcd(lattice_cents_, std::gcd(terms.stake, terms.credit));
  }
}

SystemRules::Terms SystemRules::terms_of(std::int32_t counter) const {
  Terms terms;
  terms.stake = units(counter) * unit_cents_;
  const double stake = amount(terms.stake);
  terms.within_table = round2_fast(stake / settings_.bet.positions) <= street_limit_;
  // A win pays back 36 / numbers times the stake, rounded to the cent as the
  // live session rounds its credit (24 numbers: 12 * stake / 8, as there).
  const double credit = settings_.bet.numbers == 24
                            ? round2_fast(12.0 * stake / 8.0)
                            : round2_fast((36.0 / settings_.bet.numbers) * stake);
  terms.credit = cents(credit);
  return terms;
}

std::int64_t SystemRules::units(std::int32_t counter) const {
  const std::int64_t most = widest_cents_ / unit_cents_ + 1;  // past every stake that fits
  std::int64_t u = 1;
  switch (settings_.system) {
    case System::flat:
    case System::velloran:
      return 1;
    case System::martingale:
    case System::paroli:
      return counter < 62 && (std::int64_t{1} << counter) <= most ? std::int64_t{1} << counter
                                                                  : kSaturated;
    case System::dalembert:
      return counter <= most ? counter : kSaturated;
    case System::fibonacci: {
      // 1, 1, 2, 3, 5, ...: u is term `counter`, next the one after it.
      std::int64_t next = 1;
      for (std::int32_t i = 0; i < counter; ++i) {
        const std::int64_t after = u + next;
        u = next;
        next = after;
        if (u > most) return kSaturated;
      }
      return u;
    }
  }
  return u;
}

}  // namespace velloran::systems
