// The exact engine in the browser: the page's settings (a JavaScript object) read
// and checked in the module's order and words, solved by the same C++ as the
// module, and answered with the keys and values of Velloran_Exact_Odds,
// Velloran_Exact_Series and Velloran_Exact_System_Odds, or {error: the module's words}.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/exact/exact_capped.hpp"
#include "engine/exact/exact_checks.hpp"
#include "engine/exact/exact_odds.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_table_time.hpp"
#include "engine/exact/setting_checks.hpp"
#include "engine/grid/advisor_grid.hpp"
#include "engine/series/evening_words.hpp"
#include "engine/series/exact_evening.hpp"
#include "engine/series/exact_series.hpp"
#include "engine/systems/system_capped.hpp"
#include "engine/systems/system_checks.hpp"
#include "engine/systems/system_odds.hpp"

namespace {

using emscripten::val;
using namespace velloran::exact;
namespace checks = velloran::exact::checks;
namespace setting = velloran::exact::setting;
namespace words = velloran::systems::checks;

bool missing(const val& value) { return value.isNull() || value.isUndefined(); }

/// The host's name for the type a JSON value becomes.
std::string type_name(const val& value) {
  if (missing(value)) return "NoneType";
  const std::string type = value.typeOf().as<std::string>();
  if (type == "number") {
    const double x = value.as<double>();
    return std::isfinite(x) && x == std::floor(x) ? "int" : "float";
  }
  if (type == "string") return "str";
  if (type == "boolean") return "bool";
  if (value.isArray()) return "list";
  return "dict";
}

/// The host's repr of a JSON value, for the words that show it.
std::string repr(const val& value) {
  if (missing(value)) return "None";
  const std::string type = value.typeOf().as<std::string>();
  if (type == "number") return checks::shown(value.as<double>());
  if (type == "boolean") return value.as<bool>() ? "True" : "False";
  if (type == "string") return "'" + value.as<std::string>() + "'";
  return type_name(value);
}

/// A money value: a number (not a bool), finite.
double money(const val& settings, const char* name) {
  const val value = settings[name];
  if (type_name(value) != "int" && type_name(value) != "float") {
    throw checks::Refused(checks::not_a_number(name, type_name(value)), true);
  }
  const double x = value.as<double>();
  if (!std::isfinite(x)) throw checks::Refused(checks::not_finite(name), false);
  return x;
}

/// A waiting count as the live session checks it (absent: 0).
double wait_of(const val& settings) {
  const val value = settings["wait"];
  if (value.isUndefined()) return 0;
  const std::string type = type_name(value);
  if (type == "bool") throw checks::Refused(checks::wait_is_bool(repr(value)), false);
  if (type != "int" && type != "float") {
    throw checks::Refused(checks::wait_not_int(type, repr(value)), false);
  }
  return value.as<double>();
}

/// A time at the table in table spins: the engine's one conversion of minutes at the
/// page's "seconds_per_spin" pace, as the commands make it.
double spins_of_minutes(const val& settings, double minutes) {
  const val pace = settings["seconds_per_spin"];
  if (type_name(pace) != "int" && type_name(pace) != "float") {
    throw checks::Refused("seconds_per_spin must be a number, not " + type_name(pace), true);
  }
  return setting::spins_in(minutes, pace.as<double>());
}

/// A cap in table spins as the module checks it (absent or null: none, -1); without
/// one, "max_minutes" at the "seconds_per_spin" pace gives it.
double max_spins_of(const val& settings) {
  val value = settings["max_spins"];
  if (missing(value) && !missing(settings["max_minutes"])) {
    value = val(spins_of_minutes(settings, money(settings, "max_minutes")));
  }
  if (missing(value)) return -1;
  const std::string type = type_name(value);
  if (type != "int") throw checks::Refused(checks::max_spins_not_int(type, repr(value)), true);
  const double count = value.as<double>();
  if (!(count >= 0 && count <= checks::kLargestCap)) {
    throw checks::Refused(checks::max_spins_out_of_range(repr(value)), false);
  }
  return count;
}

/// The money settings of the page's object without the wait, checked as the module
/// checks them; `balance` names the starting amount ("balance" as the page has it).
Settings checked_money(const val& settings, const char* balance, checks::Arguments& a) {
  a.base_unit = money(settings, "base_unit");
  a.initial_balance = money(settings, balance);
  a.goal = money(settings, "goal");
  a.max_loss = money(settings, "max_loss");
  Settings out = checks::checked_amounts(a);
  const val mode = settings["mode"];
  if (!missing(mode)) {
    if (type_name(mode) != "str")
      throw checks::Refused(checks::mode_not_text(type_name(mode)), true);
    a.mode = mode.as<std::string>();
  }
  const val limit = settings["street_limit"];
  if (!missing(limit)) {
    if (!a.mode) throw checks::Refused(checks::street_limit_without_mode(), false);
    a.street_limit = money(settings, "street_limit");
  }
  checks::add_rules(out, a);
  return out;
}

/// The session settings of the page's object with its wait.
Settings checked(const val& settings, const char* balance, checks::Arguments& a) {
  Settings out = checked_money(settings, balance, a);
  a.wait = wait_of(settings);
  return out;
}

val pairs(const std::vector<std::pair<double, double>>& items) {
  val out = val::array();
  for (const auto& [amount, probability] : items) {
    val pair = val::array();
    pair.call<void>("push", amount);
    pair.call<void>("push", probability);
    out.call<void>("push", pair);
  }
  return out;
}

/// Puts the keys every exact answer shares into `out`, as the module names them.
void put_odds(val& out, const Odds& odds, double wait) {
  out.set("percentage", 100.0 * odds.goal);
  out.set("goal", odds.goal);
  out.set("loss_limit", odds.loss_limit);
  out.set("table_limit", odds.table_limit);
  out.set("endless", odds.endless);
  out.set("expected_profit", odds.expected_profit);
  out.set("expected_spins", odds.expected_spins);
  out.set("expected_table_spins", expected_table_spins(odds, wait));
  out.set("states", static_cast<double>(odds.states));
  out.set("final_balances", pairs(odds.final_balances));
}

/// put_odds() of a capped session, with the chance that the cap ends it and the
/// table spins by which it has ended with 50%, 90% and 99% chance.
void put_capped_odds(val& out, const velloran::exact::CappedOdds& capped) {
  put_odds(out, capped.odds, 0.0);
  out.set("expected_table_spins", capped.expected_table_spins);
  out.set("time_limit", capped.time_limit);
  val quantiles = val::object();
  for (const int percent : {50, 90, 99}) {
    quantiles.set(std::to_string(percent), static_cast<double>(velloran::exact::length_quantile(
                                               capped.lengths, percent / 100.0)));
  }
  out.set("length_quantiles", quantiles);
}

val odds_object(const Odds& odds, const Settings& settings, double wait,
                const velloran::exact::CappedOdds* capped = nullptr) {
  val out = val::object();
  if (capped != nullptr) {
    put_capped_odds(out, *capped);
  } else {
    put_odds(out, odds, wait);
  }
  // The largest stake placed with a positive chance (0 when none), as the session stakes it.
  const bool staked = odds.highest_level != Odds::kNoLevel;
  out.set("highest_level", staked ? val(odds.highest_level) : val::null());
  out.set("largest_stake", staked ? SessionRules(settings).stake(odds.highest_level) : 0.0);
  return out;
}

val refusal(const std::exception& error) {
  val out = val::object();
  out.set("error", std::string(error.what()));
  return out;
}

/// The answer of `work`, or {error} with the words the module raises.
template <typename Work>
val answered(const Work& work) {
  try {
    return work();
  } catch (const Cancelled& error) {
    return refusal(error);
  } catch (const std::invalid_argument& error) {  // checks::Refused, Unsolvable
    return refusal(error);
  } catch (const TooLarge& error) {
    return refusal(error);
  } catch (const std::bad_alloc&) {
    val out = val::object();
    out.set("error", std::string("out of memory: settings too large for this page"));
    return out;
  }
}

/// Velloran_Exact_Odds(base_unit, balance, goal, max_loss, mode, street_limit, wait=wait).
val page_solve(val settings) {
  return answered([&] {
    checks::Arguments a;
    const Settings checked_settings = checked(settings, "balance", a);
    const double wait = checks::checked_wait(a, checked_settings);
    const double cap = max_spins_of(settings);
    if (cap >= 0) {
      const velloran::exact::CappedOdds capped = velloran::exact::solve_capped(
          checked_settings, wait, static_cast<std::uint64_t>(cap), nullptr);
      return odds_object(capped.odds, checked_settings, wait, &capped);
    }
    return odds_object(velloran::exact::solve(checked_settings, nullptr), checked_settings, wait);
  });
}

/// Velloran_Exact_Odds_Goals for one wait: an array with an answer per goal of
/// `goals` (null where that goal's own solve is needed), each session capped at
/// settings.max_spins when given.
val page_solve_goals(val settings, val goals) {
  return answered([&] {
    checks::Arguments a;
    const Settings first = checked(settings, "balance", a);
    const double wait = checks::checked_wait(a, first);
    std::vector<double> values;
    const int count = goals["length"].as<int>();
    for (int k = 0; k < count; ++k) {
      a.goal = goals[k].as<double>();
      values.push_back(checks::checked_settings(a).goal);
    }
    const double cap = max_spins_of(settings);
    if (cap >= 0) {
      const std::vector<velloran::exact::CappedGoal> answers = velloran::exact::solve_capped_goals(
          first, values, wait, static_cast<std::uint64_t>(cap), nullptr);
      val out = val::array();
      for (std::size_t k = 0; k < answers.size(); ++k) {
        Settings settings_k = first;
        settings_k.goal = values[k];
        out.call<void>("push", answers[k].solved ? odds_object(answers[k].odds.odds, settings_k,
                                                               wait, &answers[k].odds)
                                                 : val::null());
      }
      return out;
    }
    const std::vector<GoalOdds> answers = velloran::exact::solve_goals(first, values, nullptr);
    val out = val::array();
    for (std::size_t k = 0; k < answers.size(); ++k) {
      Settings settings_k = first;
      settings_k.goal = values[k];
      out.call<void>(
          "push", answers[k].solved ? odds_object(answers[k].odds, settings_k, wait) : val::null());
    }
    return out;
  });
}

/// Velloran_Exact_Series(base_unit, bankroll, goal, max_loss, sessions, mode=...,
/// street_limit=..., target=..., wait=...).
val page_solve_series(val settings) {
  return answered([&] {
    const double bankroll = money(settings, "bankroll");
    if (!(std::fabs(bankroll) <= checks::kLargestAmount)) {
      throw checks::Refused(checks::uncountable("bankroll"), false);
    }
    checks::Arguments a;
    SeriesSettings series;
    series.session = checked(settings, "bankroll", a);
    series.wait = checks::checked_wait(a, series.session);
    const val sessions = settings["sessions"];
    if (!missing(sessions)) {
      if (type_name(sessions) != "int") {
        throw checks::Refused(checks::sessions_not_int(type_name(sessions), repr(sessions)), true);
      }
      const double count = sessions.as<double>();
      if (count < 0) throw checks::Refused(checks::sessions_negative(repr(sessions)), false);
      series.sessions = static_cast<std::int64_t>(std::fmin(count, 1125899906842624.0));
    }
    series.session_cap = static_cast<std::int64_t>(max_spins_of(settings));
    if (!missing(settings["target"])) {
      series.target = money(settings, "target");
      if (!(std::fabs(series.target) <= checks::kLargestAmount)) {
        throw checks::Refused(checks::uncountable("target"), false);
      }
      series.has_target = true;
    }
    if (series.sessions < 0 && !series.has_target) {
      throw checks::Refused(checks::series_without_end(), false);
    }
    const Series solved = velloran::exact::solve_series(series, nullptr);
    val out = val::object();
    out.set("ruin", solved.ruin);
    out.set("target", series.has_target ? val(solved.target) : val::null());
    out.set("expected_final", solved.expected_final);
    out.set("expected_sessions", solved.expected_sessions);
    out.set("expected_table_spins", solved.expected_table_spins);
    out.set("final_bankrolls", pairs(solved.final_bankrolls));
    out.set("ruin_possible", solved.ruin_possible);
    out.set("states", static_cast<double>(solved.states));
    out.set("session_states", static_cast<double>(solved.session_states));
    // The chances after each count of a fixed count, as the module lists them.
    const auto by_count = [](const std::vector<double>& chances) {
      val list = val::array();
      for (std::size_t k = 0; k < chances.size(); ++k) list.set(k, chances[k]);
      return list;
    };
    const bool counted = !solved.ruin_by_count.empty();
    out.set("ruin_by_count", counted ? by_count(solved.ruin_by_count) : val::null());
    out.set("target_by_count",
            counted && series.has_target ? by_count(solved.target_by_count) : val::null());
    return out;
  });
}

/// The evening's keys, as the module's _exact_evening names them.
val evening_object(const Evening& evening, bool has_target) {
  val out = val::object();
  out.set("ruin", evening.ruin);
  out.set("target", has_target ? val(evening.target) : val::null());
  out.set("expected_final", evening.expected_final);
  out.set("expected_sessions", evening.expected_sessions);
  out.set("expected_table_spins", evening.expected_table_spins);
  val finals = val::array();
  for (const auto& [cents, probability] : evening.final_bankrolls) {
    val pair = val::array();
    pair.call<void>("push", static_cast<double>(cents));
    pair.call<void>("push", probability);
    finals.call<void>("push", pair);
  }
  out.set("final_bankrolls", finals);
  out.set("cells", static_cast<double>(evening.cells));
  out.set("session_kinds", static_cast<double>(evening.session_kinds));
  return out;
}

/// _exact_evening(base_unit, bankroll, goal, max_loss, mode, street_limit, wait=...,
/// spins=..., target=..., max_spins=...), the evening's table spins given as "spins" or as
/// "hours" at "seconds_per_spin" a spin, a session's cap as "max_spins" or
/// "max_minutes"; with "ruin_at_most" (a chance), also "bankroll_for_ruin": {bankroll
/// (cents), p_ruin}, the smallest bankroll in whole base units whose same evening keeps
/// ruin at or under it, as _exact_evening_bankroll finds it. "spins" and "max_spins" (or
/// null) tell the counts solved.
val page_solve_evening(val settings) {
  return answered([&] {
    const double bankroll = money(settings, "bankroll");
    if (!(std::fabs(bankroll) <= checks::kLargestAmount)) {
      throw checks::Refused(checks::uncountable("bankroll"), false);
    }
    checks::Arguments a;
    EveningSettings evening;
    evening.session = checked(settings, "bankroll", a);
    evening.wait = checks::checked_wait(a, evening.session);
    double spins = -1;
    if (!missing(settings["spins"])) {
      spins = money(settings, "spins");
    } else if (!missing(settings["hours"])) {
      spins = spins_of_minutes(settings, money(settings, "hours") * 60);
    }
    if (spins == 0 && missing(settings["spins"])) {
      // In the words of `velloran bankroll --hours`.
      char words[160];
      std::snprintf(words, sizeof words, "%g hours hold no spin at %g s a spin",
                    money(settings, "hours"), money(settings, "seconds_per_spin"));
      throw checks::Refused(words, false);
    }
    if (!(spins >= 1 && spins <= checks::kLargestCap) || spins != std::floor(spins)) {
      throw checks::Refused("spins must be given, 1 or more", false);
    }
    evening.spins = static_cast<std::uint64_t>(spins);
    evening.session_cap = static_cast<std::int64_t>(max_spins_of(settings));
    if (!missing(settings["target"])) {
      evening.target = money(settings, "target");
      if (!(std::fabs(evening.target) <= checks::kLargestAmount)) {
        throw checks::Refused(checks::uncountable("target"), false);
      }
      evening.has_target = true;
    }
    val out = evening_object(solve_evening(evening, nullptr), evening.has_target);
    out.set("spins", spins);
    out.set("max_spins",
            evening.session_cap < 0 ? val::null() : val(static_cast<double>(evening.session_cap)));
    const val ruin = settings["ruin_at_most"];
    if (!missing(ruin)) {
      const double chance = money(settings, "ruin_at_most");
      if (!(chance >= 0 && chance < 1))
        throw checks::Refused("ruin must be from 0 to below 1", false);
      const EveningBankroll found = evening_bankroll(
          evening, chance,
          static_cast<std::int64_t>(std::nearbyint(evening.session.base_unit * 100)), nullptr);
      val needed = val::object();
      needed.set("bankroll", static_cast<double>(found.bankroll));
      needed.set("p_ruin", found.evening.ruin);
      out.set("bankroll_for_ruin", needed);
    }
    return out;
  });
}

/// The evening's opening and closing lines in the words of `bankroll --hours`: {hours,
/// bankroll, target (as shown, or null), ruin, target_chance, expected_final,
/// expected_sessions, expected_hours, needed (as shown), needed_ruin, ruin_at_most (in %),
/// currency}.
val page_evening_words(val told) {
  EveningAnswer answer;
  answer.hours = told["hours"].as<double>();
  answer.bankroll = told["bankroll"].as<double>();
  if (!missing(told["target"])) answer.target = told["target"].as<std::string>();
  answer.ruin = told["ruin"].as<double>();
  if (!missing(told["target_chance"])) answer.target_chance = told["target_chance"].as<double>();
  answer.expected_final = told["expected_final"].as<double>();
  answer.expected_sessions = told["expected_sessions"].as<double>();
  answer.expected_hours = told["expected_hours"].as<double>();
  answer.needed = told["needed"].as<std::string>();
  answer.needed_ruin = told["needed_ruin"].as<double>();
  answer.ruin_at_most = told["ruin_at_most"].as<double>();
  answer.currency = told["currency"].as<std::string>();
  val out = val::array();
  for (const std::string& line : evening_words(answer)) out.call<void>("push", line);
  return out;
}

/// The whole table spins that `minutes` hold at `seconds_per_spin` a spin: the engine's one
/// conversion, which the commands make too.
double page_spins_in(double minutes, double seconds_per_spin) {
  return setting::spins_in(minutes, seconds_per_spin);
}

/// Velloran_Exact_System_Odds(system, bet, base_unit, balance, goal, max_loss, mode,
/// street_limit).
val page_solve_system(val settings) {
  return answered([&] {
    const val system = settings["system"];
    if (type_name(system) != "str") {
      throw checks::Refused(words::system_not_text(type_name(system)), true);
    }
    const auto chosen = words::system_named(system.as<std::string>());
    if (!chosen) throw checks::Refused(words::system_unknown(repr(system)), false);
    const val bet = settings["bet"];
    if (type_name(bet) != "int") throw checks::Refused(words::bet_not_int(type_name(bet)), true);
    // Whole numbers past a long are no bet either; shown as the host shows them.
    const double numbers = bet.as<double>();
    if (!(std::fabs(numbers) <= 1e9) || !words::known_bet(static_cast<long>(numbers))) {
      throw checks::Refused(words::bet_unknown(repr(bet)), false);
    }
    velloran::systems::Settings solved_settings;
    solved_settings.system = *chosen;
    solved_settings.bet = velloran::systems::bet_of(static_cast<int>(numbers));
    if (*chosen == velloran::systems::System::velloran && solved_settings.bet.numbers != 24) {
      throw checks::Refused(words::velloran_bet(repr(bet)), false);
    }
    checks::Arguments a;
    solved_settings.money = checked_money(settings, "balance", a);
    a.wait = wait_of(settings);
    const double wait = checks::checked_wait_count(a);
    if (const auto refusal = words::wait_refusal(*chosen, system.as<std::string>(), wait,
                                                 solved_settings.money.rules)) {
      throw checks::Refused(*refusal, false);
    }
    const double cap = max_spins_of(settings);
    velloran::systems::Odds solved;
    val out = val::object();
    out.set("system", system);
    out.set("bet", solved_settings.bet.numbers);
    if (cap >= 0) {
      const velloran::systems::CappedOdds capped = velloran::systems::solve_capped(
          solved_settings, wait, static_cast<std::uint64_t>(cap), nullptr);
      solved.odds = capped.capped.odds;
      solved.largest_stake = capped.largest_stake;
      put_capped_odds(out, capped.capped);
    } else {
      solved = velloran::systems::solve(solved_settings, nullptr);
      put_odds(out, solved.odds, wait);
    }
    const Odds& odds = solved.odds;
    // Velloran's own largest stake is not worked out by this solve (None, as the module has it).
    out.set("largest_stake", solved.largest_stake >= 0 ? val(solved.largest_stake) : val::null());
    out.set("largest_loss",
            words::largest_loss(solved_settings.money.initial_balance, odds.final_balances));
    return out;
  });
}

/// The advisor's grid at a balance in cents: {goals, max_losses} as amounts, the
/// commands' own grid; {error} for a balance that is not whole cents in range.
val page_grid(val balance_cents) {
  const double cents = balance_cents.as<double>();
  if (!(cents >= 0 && cents <= static_cast<double>(velloran::grid::kLargestBalance)) ||
      cents != std::floor(cents)) {
    val out = val::object();
    out.set("error", std::string("the balance must be whole cents from 0 to 1000000000"));
    return out;
  }
  const auto amounts = [](const std::vector<std::int64_t>& parts) {
    val out = val::array();
    for (const std::int64_t part : parts) out.call<void>("push", static_cast<double>(part) / 100);
    return out;
  };
  const auto balance = static_cast<std::int64_t>(cents);
  val out = val::object();
  out.set("goals", amounts(velloran::grid::goals_for(balance)));
  out.set("max_losses", amounts(velloran::grid::max_losses_for(balance)));
  return out;
}

/// The whole cents of a money value as the commands read it, or the commands' words.
setting::Cents cents_of(const val& settings, const char* name, const char* shown_as) {
  const double x = money(settings, name);
  if (!(std::fabs(x) <= checks::kLargestAmount))
    throw checks::Refused(checks::uncountable(name), false);
  const double cents = std::nearbyint(x * 100.0);
  // Whole cents read back exactly from cents / 100 (the shortest form has two decimals).
  if (cents / 100.0 != x) {
    throw checks::Refused(
        std::string(shown_as) + " " + checks::shown(x) + " is not a whole number of cents", false);
  }
  return static_cast<setting::Cents>(cents);
}

std::optional<setting::Cents> cents_if_given(const val& settings, const char* name,
                                             const char* shown_as) {
  if (missing(settings[name])) return std::nullopt;
  return cents_of(settings, name, shown_as);
}

/// Why the commands would refuse the page's setting (the balance or "bankroll", goal,
/// max loss, base unit, street limit, wait, with the page's "chips" and "spin_limit"):
/// the same engine code and words; null when a session can be played with it.
val page_judge(val settings) {
  try {
    setting::Setting s;
    const bool bankroll = !missing(settings["bankroll"]);
    s.balance_name = bankroll ? "bankroll" : "balance";
    s.balance = cents_of(settings, s.balance_name.c_str(), s.balance_name.c_str());
    s.goal = cents_if_given(settings, "goal", "goal");
    s.max_loss = cents_if_given(settings, "max_loss", "max loss");
    s.base_unit = cents_if_given(settings, "base_unit", "base unit");
    s.street_limit = cents_if_given(settings, "street_limit", "street limit");
    const val chips = settings["chips"];
    if (!missing(chips)) {
      std::vector<setting::Cents> table;
      const int count = chips["length"].as<int>();
      for (int k = 0; k < count; ++k) {
        val one = val::object();
        one.set("chip", chips[k]);
        table.push_back(cents_of(one, "chip", "chip"));
      }
      s.chips = table;
    }
    if (!missing(settings["spin_limit"])) {
      s.spin_limit = static_cast<std::int64_t>(settings["spin_limit"].as<double>());
    }
    const val minutes = settings["max_minutes"];
    if (!missing(minutes)) s.max_minutes = minutes.as<double>();
    checks::Arguments a;
    a.wait = wait_of(settings);
    Settings live;
    live.rules = Rules::live;
    checks::checked_wait(a, live);  // a whole number, 0 or more, in the module's words
    s.waits.push_back(static_cast<std::int64_t>(std::fmin(a.wait, 4.6e18)));
    const std::string why = setting::refusal(s);
    return why.empty() ? val::null() : val(why);
  } catch (const std::invalid_argument& error) {  // checks::Refused
    return val(std::string(error.what()));
  }
}

/// Why the series of the page's bankroll panel ({base_unit, bankroll, goal, max_loss,
/// mode, street_limit, sessions, target}) cannot reach its target even when every
/// session wins the most one can, or null (no count of sessions or no target: null).
val page_target_reach(val settings) {
  return answered([&] {
    if (missing(settings["sessions"]) || missing(settings["target"])) return val::null();
    checks::Arguments a;
    const Settings session = checked(settings, "bankroll", a);
    // A session with a time limit wins at most what its capped walk can.
    const double cap = max_spins_of(settings);
    const Odds odds = cap < 0
                          ? velloran::exact::solve(session, nullptr)
                          : velloran::exact::solve_capped(session, checks::checked_wait(a, session),
                                                          static_cast<std::uint64_t>(cap), nullptr)
                                .odds;
    const setting::Cents bankroll = cents_of(settings, "bankroll", "bankroll");
    const std::string why =
        setting::target_refusal(bankroll, cents_of(settings, "target", "target"),
                                static_cast<std::int64_t>(settings["sessions"].as<double>()),
                                setting::largest_gain(odds.final_balances, bankroll));
    return why.empty() ? val::null() : val(why);
  });
}

/// Why a session of the chip or base unit cannot stake its first spin, or null:
/// {unit, max_loss, street_limit, name ("chip" or "base unit"), bet (a classic
/// system's numbers covered: its positions)}.
val page_first_stake(val settings) {
  const val bet = settings["bet"];
  const int positions =
      missing(bet) ? setting::kStreets : velloran::systems::bet_of(bet.as<int>()).positions;
  const std::string why = setting::first_stake_refusal(
      cents_of(settings, "unit", "base unit"), cents_if_given(settings, "max_loss", "max loss"),
      cents_if_given(settings, "street_limit", "street limit"),
      missing(settings["name"]) ? "base unit" : settings["name"].as<std::string>(), positions);
  return why.empty() ? val::null() : val(why);
}

}  // namespace

EMSCRIPTEN_BINDINGS(velloran_engine) {
  emscripten::function("judge", &page_judge);
  emscripten::function("firstStake", &page_first_stake);
  emscripten::function("targetReach", &page_target_reach);
  emscripten::function("solve", &page_solve);
  emscripten::function("solveGoals", &page_solve_goals);
  emscripten::function("solveSeries", &page_solve_series);
  emscripten::function("solveEvening", &page_solve_evening);
  emscripten::function("spinsIn", &page_spins_in);
  emscripten::function("eveningWords", &page_evening_words);
  emscripten::function("solveSystem", &page_solve_system);
  emscripten::function("grid", &page_grid);
}
