// A player's setting judged once, in the words every command and the page show:
// amounts in whole cents, the table's street limit and chips, the waiting counts.
// The paper table's commands ask the module and the page asks its engine, so a
// setting no session could be played with is refused alike wherever it is typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::exact::setting {

using Cents = std::int64_t;

/// Streets a stake covers: the first stake is this many base units.
inline constexpr int kStreets = 8;
/// Amounts the search for a base unit made of chips may tabulate.
inline constexpr std::int64_t kMostAmounts = 1000000;

/// A setting in whole cents. A grid's goal and max loss are unset (its goals and max
/// losses are shares of the balance); a setting that tries every chip has no base unit.
struct Setting {
  Cents balance = 0;
  std::optional<Cents> goal, max_loss, base_unit;
  std::optional<Cents> street_limit;
  std::optional<std::vector<Cents>> chips;  // the table's chips (none: not checked)
  std::vector<std::int64_t> waits;          // losing streaks sat out, each 0 or more
  std::int64_t spin_limit = 100000;         // spins after which the table stops a session
  double miss = 13.0 / 37.0;                // chance that a spin misses the streets staked
  bool biased = false;                      // the wheel played is not a fair one
  std::string balance_name = "balance";
  bool goal_above_zero = true;
  std::optional<double> max_minutes;  // a session's time at the table (none: no limit)
};

/// The host's number of `cents` as its repr shows it: 5, 2.5, 0.25.
std::string amount(Cents cents);

/// Cents with two decimals: 56.00.
std::string two_decimals(Cents cents);

/// Why a balance, goal, max loss or base unit can play no session, or "".
std::string amounts_refusal(const Setting& setting);

/// Why a session whose base unit (`name`) is `unit` can stake no spin, or "": its first
/// stake (8 units) is above the max loss, or its share on one of its `positions` (8: the
/// streets; 1: a classic system's one chance, dozen or number) above the street limit.
std::string first_stake_refusal(Cents unit, std::optional<Cents> max_loss,
                                std::optional<Cents> street_limit,
                                const std::string& name = "base unit", int positions = kStreets);

/// Mean spins until a losing streak of `wait` spins when a spin misses with `miss`.
double expected_wait(std::int64_t wait, double miss);

/// Why the waiting count lasts longer on average than the table's limit, or "".
std::string wait_refusal(std::int64_t wait, std::int64_t spin_limit, double miss, bool biased);

/// Why one of the setting's waiting counts lasts too long, or "".
std::string waits_refusal(const Setting& setting);

/// Why the chips cannot make `unit`, or "".
std::string chips_refusal(Cents unit, const std::vector<Cents>& chips);

/// The most one session can win, in cents: its highest final balance (the host's
/// numbers, ascending, with their chances) of a positive chance less `start`.
Cents largest_gain(const std::vector<std::pair<double, double>>& final_balances, Cents start);

/// Why `sessions` sessions from `bankroll` cannot reach `target` even when each wins
/// `largest_gain` (the most a session can win), or "".
std::string target_refusal(Cents bankroll, Cents target, std::int64_t sessions, Cents largest_gain);

/// The whole table spins that `minutes` at the table hold at `seconds_per_spin` a spin:
/// floor(minutes x 60 / seconds) in doubles, the one conversion of a time at the table
/// to spins that the commands and the page make (each face reads the whole double).
double spins_in(double minutes, double seconds_per_spin);

/// Why no session could be played with `setting`, or "": its amounts, its street
/// limit, its first stake (or, without a base unit, every chip's), the chips that make
/// its base unit and its waiting counts, in that order.
std::string refusal(const Setting& setting);

}  // namespace velloran::exact::setting
