// The exact functions' argument checks on plain numbers, and the words of every
// refusal. The module checks the host's Python values (their types, and their
// own comparisons) and the page's engine checks plain numbers; both refuse in
// these words, so a refusal reads the same wherever it is made.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact::checks {

/// A refused argument: its words, and whether the host raises them as a TypeError
/// (the wrong kind of value) or as a ValueError (a value out of range).
class Refused : public std::invalid_argument {
 public:
  Refused(const std::string& words, bool type_error)
      : std::invalid_argument(words), type_error_(type_error) {}
  bool type_error() const { return type_error_; }

 private:
  bool type_error_;
};

// The words.
std::string not_a_number(const char* name, const std::string& type);
std::string not_finite(const char* name);
std::string base_unit_not_positive(const std::string& shown);
std::string uncountable(const char* name);
std::string vanishing_stake();
std::string street_limit_without_mode();
std::string mode_not_text(const std::string& type);
std::string street_limit_not_positive(const std::string& shown);
std::string wait_is_bool(const std::string& shown);
std::string wait_negative(const std::string& shown);
std::string wait_not_whole(const std::string& shown);
std::string wait_not_int(const std::string& type, const std::string& shown);
std::string wait_without_mode();
std::string sessions_not_int(const std::string& type, const std::string& shown);
std::string sessions_negative(const std::string& shown);
std::string series_without_end();
std::string max_spins_not_int(const std::string& type, const std::string& shown);
std::string max_spins_out_of_range(const std::string& shown);

/// The longest cap in table spins a session may be given.
inline constexpr double kLargestCap = 1e9;

/// A number as the host's repr shows it when it came as JSON: whole numbers of
/// integer size as ints ("5"), the rest as floats ("2.5", "1e-05").
std::string shown(double value);

/// Amounts larger than this cannot be counted to the cent.
inline constexpr double kLargestAmount = 1e12;
/// A street limit this large never binds: no stake of countable settings comes near it.
inline constexpr double kUnboundedStreetLimit = 1e15;
/// A wait this long lasts more spins than a double counts: its mean is infinite.
inline constexpr double kEndlessWait = 1e4;

/// A session's settings as plain numbers: a mode (none: the simulator's rules) and a
/// street limit (none: no limit).
struct Arguments {
  double base_unit = 0, initial_balance = 0, goal = 0, max_loss = 0;
  std::optional<std::string> mode;
  std::optional<double> street_limit;
  double wait = 0;
};

/// The settings of checked arguments, in the module's order of checks; throws Refused.
Settings checked_settings(const Arguments& arguments);

/// The first part of checked_settings: the four amounts, under the simulator's rules.
Settings checked_amounts(const Arguments& arguments);

/// The second part: the mode and street limit put into `settings`.
void add_rules(Settings& settings, const Arguments& arguments);

/// The waiting count of the arguments, a whole number 0 or more (capped where its mean
/// is infinite), before whether the rules can wait is asked.
double checked_wait_count(const Arguments& arguments);

/// The waiting count of checked arguments (capped where its mean is infinite).
double checked_wait(const Arguments& arguments, const Settings& settings);

/// A street limit above 0 as the chain reads it; throws Refused.
double checked_street_limit(double value, const std::string& shown);

}  // namespace velloran::exact::checks
