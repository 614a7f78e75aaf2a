/*
 * Exposes the exact odds of a betting system to Python as one call that returns a dict. Python
 * arguments are first turned into a settings struct, the system and bet here and the money amounts
 * by a shared checker, so bad input raises before the solver starts. The solver's result is then
 * copied field by field into the dict, with the largest loss worked out from the final balances.
 */
#include "engine_bindings/system_bindings.hpp"

#include <iterator>
#include <string>

#include "engine_bindings/exact_arguments.hpp"
#include "exact/exact_table_time.hpp"
#include "glue/errors.hpp"
#include "glue/round2_fast.hpp"
#include "systems/system_odds.hpp"

namespace velloran {

namespace {

using systems::System;

// Matches the whole name, case included. The two arrays are paired by index, so kSystems must keep
// the order of kSystemNames; a system added to one but not the other would be misread or never
// found.
System system_of(nb::handle name) {
  if (!PyUnicode_Check(name.ptr())) {
    raise_error(PyExc_TypeError, "system must be a str, not " + type_name_of(name));
  }
  const std::string text = nb::borrow<nb::str>(name).c_str();
  constexpr System kSystems[] = {System::velloran,  System::flat,      System::martingale,
                                 System::dalembert, System::fibonacci, System::paroli};
  for (std::size_t i = 0; i < std::size(kSystems); ++i) {
    if (text == kSystemNames[i]) return kSystems[i];
  }
  std::string known;
  for (const char* each : kSystemNames) known += std::string(known.empty() ? "" : ", ") + each;
  raise_error(PyExc_ValueError,
              "system must be one of " + known + ", got " + nb::repr(name).c_str());
}

systems::Bet bet_of(nb::handle bet) {
  // Python's bool is a subclass of int, so without the second test True would pass as a bet on 1
  // number.
  if (!PyLong_Check(bet.ptr()) || PyBool_Check(bet.ptr())) {
    raise_error(PyExc_TypeError, "bet must be an int (numbers covered), not " + type_name_of(bet));
  }
  const long numbers = PyLong_AsLong(bet.ptr());
  // An int too large for a long comes back as -1 with an OverflowError set; clearing it lets -1
  // fail the test below, so the caller gets the same ValueError as for any other wrong number.
  if (numbers == -1 && PyErr_Occurred()) PyErr_Clear();
  if (numbers != 24 && numbers != 18 && numbers != 12 && numbers != 1) {
    raise_error(PyExc_ValueError, "bet must be 24, 18, 12 or 1 (numbers covered), got " +
                                      std::string(nb::repr(bet).c_str()));
  }
  return systems::bet_of(static_cast<int>(numbers));
}

}  // namespace

nb::object velloran_exact_system_odds(nb::handle system, nb::handle bet, nb::handle base_unit,
                                      nb::handle initial_balance, nb::handle goal,
                                      nb::handle max_loss, nb::handle mode,
                                      nb::handle street_limit) {
  systems::Settings settings;
  settings.system = system_of(system);
  settings.bet = bet_of(bet);
  if (settings.system == System::velloran && settings.bet.numbers != 24) {
    raise_error(PyExc_ValueError,
                "Velloran's progression stakes eight streets: its bet is 24 numbers, got " +
                    std::string(nb::repr(bet).c_str()));
  }
  settings.money =
      exact_args::checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  const systems::Odds solved = exact_args::unlocked(
      [&](const exact::Poll& interrupted) { return systems::solve(settings, interrupted); });
  const exact::Odds& odds = solved.odds;
  nb::list finals;
  double lowest = 0;
  bool any = false;
  for (const auto& [balance, probability] : odds.final_balances) {
    finals.append(nb::make_tuple(balance, probability));
    // Takes the first balance with a chance above 0, which is the lowest only while final_balances
    // is in ascending order. With (40, 0), (60, 0.3), (130, 0.7) and a start of 100, lowest is 60
    // and the largest loss 40.
    if (probability > 0 && !any) {
      lowest = balance;
      any = true;
    }
  }
  nb::dict out;
  out["system"] = system;
  out["bet"] = settings.bet.numbers;
  out["percentage"] = 100.0 * odds.goal;
  out["goal"] = odds.goal;
  out["loss_limit"] = odds.loss_limit;
  out["table_limit"] = odds.table_limit;
  out["endless"] = odds.endless;
  out["expected_profit"] = odds.expected_profit;
  out["expected_spins"] = odds.expected_spins;
  out["expected_table_spins"] = exact::expected_table_spins(odds, 0);
  out["states"] = odds.states;
  out["final_balances"] = finals;
  // A negative largest stake stands for no figure and becomes None; 0 is kept as a number.
  if (solved.largest_stake >= 0) {
    out["largest_stake"] = solved.largest_stake;
  } else {
    out["largest_stake"] = nb::none();
  }
  // The start balance (rounded as the session rounds it) less the lowest final balance.
  const double start = money::round2_fast(settings.money.initial_balance);
  out["largest_loss"] = money::round2_fast(start - lowest);
  return out;
}

}  // namespace velloran
