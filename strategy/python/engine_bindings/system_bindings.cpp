/*
 * Solves a betting system's session exactly and answers with a Python dict. The readers turn the
 * arguments into systems::Settings or raise, with message texts from systems::checks. The spin cap
 * then chooses between two solvers, both run without the interpreter lock, and their results meet
 * in one systems::Odds from which the last keys are filled.
 */
#include "python/engine_bindings/system_bindings.hpp"

#include <string>

#include "engine/exact/exact_capped.hpp"
#include "engine/systems/system_capped.hpp"
#include "engine/systems/system_checks.hpp"
#include "engine/systems/system_odds.hpp"
#include "python/engine_bindings/exact_arguments.hpp"
#include "python/engine_bindings/exact_bindings.hpp"
#include "python/glue/errors.hpp"

namespace velloran {

namespace {

using systems::System;
namespace words = systems::checks;

// Dereferencing the lookup's result at the end is sound because raise_error never returns for an
// unknown name.
System system_of(nb::handle name) {
  if (!PyUnicode_Check(name.ptr())) {
    raise_error(PyExc_TypeError, words::system_not_text(type_name_of(name)));
  }
  const auto system = words::system_named(nb::borrow<nb::str>(name).c_str());
  if (!system) raise_error(PyExc_ValueError, words::system_unknown(nb::repr(name).c_str()));
  return *system;
}

systems::Bet bet_of(nb::handle bet) {
  if (!PyLong_Check(bet.ptr()) || PyBool_Check(bet.ptr())) {
    raise_error(PyExc_TypeError, words::bet_not_int(type_name_of(bet)));
  }
  const long numbers = PyLong_AsLong(bet.ptr());
  // An int too large for a long reads as -1. The error is cleared so that known_bet judges that
  // value and the message quotes the original int.
  if (numbers == -1 && PyErr_Occurred()) PyErr_Clear();
  if (!words::known_bet(numbers)) {
    raise_error(PyExc_ValueError, words::bet_unknown(nb::repr(bet).c_str()));
  }
  return systems::bet_of(static_cast<int>(numbers));
}

}  // namespace

nb::object velloran_exact_system_odds(nb::handle system, nb::handle bet, nb::handle base_unit,
                                      nb::handle initial_balance, nb::handle goal,
                                      nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                      nb::handle wait, nb::handle max_spins) {
  systems::Settings settings;
  settings.system = system_of(system);
  settings.bet = bet_of(bet);
  // Velloran is tied to a bet on 24 numbers; a bet on 12, if bet_of accepts it, is left to the
  // other systems. Both arguments must be read before this test.
  if (settings.system == System::velloran && settings.bet.numbers != 24) {
    raise_error(PyExc_ValueError, words::velloran_bet(nb::repr(bet).c_str()));
  }
  settings.money =
      exact_args::checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  // Velloran waits out losing streaks before it stakes afresh; the waiting lengthens only
  // its time at the table. The classic systems stake every spin.
  const double waiting = exact_args::wait_count(wait);
  // Needs the system and the money rules, so it follows both. Borrowing `system` as a str relies
  // on system_of having checked its type, and it hands over the name as the caller wrote it.
  if (const auto refusal = words::wait_refusal(settings.system, nb::borrow<nb::str>(system).c_str(),
                                               waiting, settings.money.rules)) {
    raise_error(PyExc_ValueError, *refusal);
  }
  const long long cap = exact_args::checked_max_spins(max_spins);
  systems::Odds solved;
  nb::dict out;
  out["system"] = system;
  out["bet"] = settings.bet.numbers;
  // A negative cap stands for no cap. Without one, the waiting is applied only when the answer is
  // written by put_odds; with one, the solver itself needs it, because waiting spins use up table
  // spins.
  if (cap < 0) {
    solved = exact_args::unlocked(
        [&](const exact::Poll& interrupted) { return systems::solve(settings, interrupted); });
    put_odds(out, solved.odds, waiting);
  } else {
    const systems::CappedOdds capped = exact_args::unlocked([&](const exact::Poll& interrupted) {
      return systems::solve_capped(settings, waiting, static_cast<std::uint64_t>(cap), interrupted);
    });
    // Copied into `solved` so that the keys below are filled the same way for both solvers.
    solved.odds = capped.capped.odds;
    solved.largest_stake = capped.largest_stake;
    put_capped_odds(out, capped.capped);
  }
  const exact::Odds& odds = solved.odds;
  // A negative largest stake means that there is none to report, and the host gets None.
  if (solved.largest_stake >= 0) {
    out["largest_stake"] = solved.largest_stake;
  } else {
    out["largest_stake"] = nb::none();
  }
  out["largest_loss"] = words::largest_loss(settings.money.initial_balance, odds.final_balances);
  return out;
}

nb::object system_eliminated() { return nb::int_(systems::states_eliminated()); }

}  // namespace velloran
