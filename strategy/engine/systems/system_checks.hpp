// The systems' own argument checks on plain values, and the words of every
// refusal: the module checks the host's values and the page's engine checks
// JavaScript's, both refuse in these words (the money settings are refused in
// exact/exact_checks.hpp's).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/systems/system_odds.hpp"

namespace velloran::systems::checks {

/// The names of the systems, in the order a comparison lists them.
inline constexpr const char* kSystemNames[] = {"velloran",  "flat",      "martingale",
                                               "dalembert", "fibonacci", "paroli"};

/// The system of a name, or none for a name that is not one of kSystemNames.
std::optional<System> system_named(const std::string& name);

/// Whether a bet of this many numbers can be made (24, 18, 12 or 1).
bool known_bet(long numbers);

// The words.
std::string system_not_text(const std::string& type);
std::string system_unknown(const std::string& shown);
std::string bet_not_int(const std::string& type);
std::string bet_unknown(const std::string& shown);
std::string velloran_bet(const std::string& shown);
/// A waiting count given to a classic system, which stakes every spin.
std::string wait_classic(const std::string& system);

/// Why `system` (named `name`) cannot be given a wait of `wait` spins under `rules`, or
/// none: a classic system stakes every spin whatever the rules, so that is the cause
/// named first; Velloran waits under the live-session rules only.
std::optional<std::string> wait_refusal(System system, const std::string& name, double wait,
                                        exact::Rules rules);

/// The start balance (rounded as the session rounds it) less the lowest final
/// balance of a positive chance; 0 when none has one.
double largest_loss(double initial_balance,
                    const std::vector<std::pair<double, double>>& final_balances);

}  // namespace velloran::systems::checks
