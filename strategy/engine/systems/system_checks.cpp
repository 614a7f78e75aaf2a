/*
 * Turns plain values into answers or refusal texts and throws nothing of its own: a lookup that
 * fails gives an empty optional or false, and the text builders only return strings, so the caller
 * decides how to raise them. wait_refusal joins both halves, choosing the text that applies.
 */
#include "engine/systems/system_checks.hpp"

#include <iterator>

#include "engine/exact/exact_checks.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::systems::checks {

std::optional<System> system_named(const std::string& name) {
  // Paired with kSystemNames by index: both lists must keep the same order and length, or a name
  // yields the wrong system.
  constexpr System kSystems[] = {System::velloran,  System::flat,      System::martingale,
                                 System::dalembert, System::fibonacci, System::paroli};
  for (std::size_t i = 0; i < std::size(kSystems); ++i) {
    if (name == kSystemNames[i]) return kSystems[i];
  }
  return std::nullopt;
}

bool known_bet(long numbers) {
  return numbers == 24 || numbers == 18 || numbers == 12 || numbers == 1;
}

std::string system_not_text(const std::string& type) { return "system must be a str, not " + type; }

std::string system_unknown(const std::string& shown) {
  std::string known;
  for (const char* each : kSystemNames) known += std::string(known.empty() ? "" : ", ") + each;
  return "system must be one of " + known + ", got " + shown;
}

std::string bet_not_int(const std::string& type) {
  return "bet must be an int (numbers covered), not " + type;
}

std::string bet_unknown(const std::string& shown) {
  return "bet must be 24, 18, 12 or 1 (numbers covered), got " + shown;
}

std::string velloran_bet(const std::string& shown) {
  return "Velloran's progression stakes eight streets: its bet is 24 numbers, got " + shown;
}

std::string wait_classic(const std::string& system) {
  return "wait applies to Velloran's progression only: " + system + " stakes every spin";
}

std::optional<std::string> wait_refusal(System system, const std::string& name, double wait,
                                        exact::Rules rules) {
  // Written as a negation so that NaN, like zero or a negative, counts as no wait.
  if (!(wait > 0)) return std::nullopt;
  if (system != System::velloran) return wait_classic(name);
  if (rules != exact::Rules::live) return exact::checks::wait_without_mode();
  return std::nullopt;
}

double largest_loss(double initial_balance,
                    const std::vector<std::pair<double, double>>& final_balances) {
  // Stays 0 when no chance is positive, making the result the whole rounded start balance.
  double lowest = 0;
  // Stops at the first positive chance, so balances must come in ascending order: from 100, {0: 0,
  // 40: 0.1, 150: 0.9} gives 60.
  for (const auto& [balance, probability] : final_balances) {
    if (probability > 0) {
      lowest = balance;
      break;
    }
  }
  return money::round2_fast(money::round2_fast(initial_balance) - lowest);
}

}  // namespace velloran::systems::checks
