// The Velloran module: what importing it binds, and its function table.
#include <nanobind/nanobind.h>
// The setting checks take optional amounts, lists of cents and texts, their defaults too.
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "python/engine_bindings/exact_bindings.hpp"
#include "python/engine_bindings/grid_bindings.hpp"
#include "python/engine_bindings/series_bindings.hpp"
#include "python/engine_bindings/setting_bindings.hpp"
#include "python/engine_bindings/simulate_bindings.hpp"
#include "python/engine_bindings/system_bindings.hpp"
#include "python/glue/entry_point.hpp"
#include "python/glue/namespace.hpp"
#include "python/live_session/live_session.hpp"
#include "python/module_init.hpp"
#include "python/offline/offline.hpp"
#include "python/streets/form_settings.hpp"
#include "python/streets/street_bindings.hpp"

namespace nb = nanobind;
using namespace nb::literals;

// Fills the module object in two stages: first the Python modules the functions look up by name,
// then the functions, each wrapped by in_module with the module's dictionary. The dictionary
// handle is borrowed and owns nothing; the module keeps the dictionary alive. The text names,
// parameter names and defaults given here are what Python callers see, so changing one changes the
// interface even when the C++ function stays as it is.
VELLORAN_MODULE(Velloran, m) {
  // Every function looks names up in this module object's own namespace.
  nb::handle ns = PyModule_GetDict(m.ptr());
  using velloran::in_module;

  // The names bound at import, in the host's order; a missing one fails the
  // import with its own ImportError before any function is defined.
  m.attr("Tablehand") = nb::module_::import_("Tablehand");
  // pause() asks global("time") for sleep, and builtins has no such name to fall back on, so the
  // lookup depends on this binding.
  m.attr("time") = nb::module_::import_("time");
  // Binds the class, not the module of the same name: a lookup of "datetime" goes straight to
  // datetime.now, without a second datetime.
  m.attr("datetime") = nb::module_::import_("datetime").attr("datetime");
  m.attr("os") = nb::module_::import_("os");
  m.attr("Percentages") = nb::module_::import_("Percentages");
  // Bound under the short name only; a lookup of "tkinter" in this namespace would not find it.
  m.attr("tk") = nb::module_::import_("tkinter");
  // Importing tkinter does not load this submodule, so it needs an import of its own, which gives
  // the submodule itself and not the parent package.
  m.attr("messagebox") = nb::module_::import_("tkinter.messagebox");
  m.attr("math") = nb::module_::import_("math");
  m.attr("pyautogui") = nb::module_::import_("pyautogui");
  m.attr("json") = nb::module_::import_("json");
  m.attr("Live_Graph") = nb::module_::import_("Live_Graph");

  // One-parameter functions take their argument by position only (an unnamed
  // nb::arg); the others take every parameter by position or by name, none
  // optional. Every parameter accepts None: the functions check values themselves.
  m.def("read_data_from_file", in_module(ns, &velloran::read_data_from_file), nb::arg().none(),
        nb::sig("def read_data_from_file(file_path, /)"),
        "The parsed settings file, or None for an empty file.");
  // nb::sig changes only the signature shown in help. The unnamed nb::arg is what makes the
  // parameter positional, so the two have to be kept in step by hand.
  m.def("process_data", in_module(ns, &velloran::process_data), nb::arg().none(),
        nb::sig("def process_data(data, /)"), "The pair (wait, mode) of the parsed settings.");
  m.def("check_recent_pair", in_module(ns, &velloran::check_recent_pair), nb::arg().none(),
        nb::sig("def check_recent_pair(results, /)"),
        "The zero trio (0 or 1) a zero is credited to, from the latest 1, 2 and 3.");
  // Answers with every match, whereas find_street_for_count settles on a single index for the
  // counter.
  m.def("find_street", in_module(ns, &velloran::find_street), nb::arg().none(),
        nb::sig("def find_street(result, /)"), "Every street index that covers a spin result.");
  // Named parameters can be passed by keyword, so renaming one here breaks callers even if the C++
  // name is unchanged.
  m.def("find_street_for_count", in_module(ns, &velloran::find_street_for_count), "result"_a.none(),
        "results"_a.none(), "bet_on_zero"_a.none(),
        "The one street index a result is credited to in the counter.");
  // The caller's own list is changed, so a caller that still needs the old counts has to copy them
  // first.
  m.def("count_streets", in_module(ns, &velloran::count_streets), "result"_a.none(),
        "results"_a.none(), "counter_streets"_a.none(), "bet_on_zero"_a.none(),
        "Credits a result in the counter list, in place; returns the list.");
  m.def("bet_on_streets", in_module(ns, &velloran::bet_on_streets), nb::arg().none(),
        nb::sig("def bet_on_streets(counter_streets, /)"),
        "The eight streets to bet, ascending, with at most one of the zero group.");
  // The returned order is not the parameter order: streets comes before counter_streets going in
  // and after it coming out. Unpacking the result in parameter order would swap the two.
  m.def("wait_for_n_losses", in_module(ns, &velloran::wait_for_n_losses), "casino"_a.none(),
        "table"_a.none(), "currency"_a.none(), "initial_balance"_a.none(), "balance"_a.none(),
        "version"_a.none(), "results"_a.none(), "wait"_a.none(), "streets"_a.none(),
        "counter_streets"_a.none(), "bet_on_zero"_a.none(),
        "Sits out spins until the current streets have lost `wait` times in a row; returns "
        "(results, counter_streets, streets, bet_on_zero).");
  // Counted in base units, not money. Level 1 gives 8 * 2 ** 0 = 8 units and Level 4 gives 8 * 2
  // ** 3 = 64, so each level doubles the one before.
  m.def("bet_amount_per_level", in_module(ns, &velloran::bet_amount_per_level), nb::arg().none(),
        nb::sig("def bet_amount_per_level(Level, /)"),
        "Stake of one spin in base units: 8 * 2 ** (Level - 1).");
  // None of the eleven parameters has a default; a caller with nothing to pass for one must still
  // pass None.
  m.def("Velloran_Strategy", in_module(ns, &velloran::Velloran_Strategy), "casino"_a.none(),
        "table"_a.none(), "currency"_a.none(), "base_unit"_a.none(), "initial_balance"_a.none(),
        "goal"_a.none(), "max_loss"_a.none(), "number"_a.none(), "to_addr"_a.none(),
        "version"_a.none(), "liveStats"_a.none(),
        "Plays one live session on the table; returns None.");
  // Both answers are non-empty texts and so both are true in a Python condition: callers have to
  // compare with 'yes'.
  m.def("Velloran_Simulator", in_module(ns, &velloran::velloran_simulator), "base_unit"_a.none(),
        "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "One simulated session of the 24-number model on Percentages.spin_wheel: 'yes' when it "
        "reached the goal, else 'no'.");
  // With 10000 sessions each one weighs 0.01 of a point, so two decimals hold the count in full:
  // 5237 successes read 52.37. As a sample it still varies between runs, with a standard error of
  // up to about half a point.
  m.def("Velloran_Percentage", in_module(ns, &velloran::velloran_percentage), "base_unit"_a.none(),
        "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(), "quiet"_a.none(),
        "Percentage (two decimals) of 10000 simulated sessions that reached the goal.");
  // There is no base_unit parameter because the chip value is what the search returns.
  m.def("Velloran_Optimal_Base_Unit", in_module(ns, &velloran::velloran_optimal_base_unit),
        "casino"_a.none(), "table"_a.none(), "currency"_a.none(), "initial_balance"_a.none(),
        "goal"_a.none(), "max_loss"_a.none(),
        "(chip value, percentage) for the table's chip value with the best success percentage.");
  // The defaults depend on each other. With mode None, a street_limit or a wait above 0 is refused
  // with ValueError instead of being ignored, since both belong to the live rules. For max_spins
  // only None means no cap; 0 is a real cap of no spins at all. Parameters after nb::kw_only()
  // must be named by the caller.
  m.def("Velloran_Exact_Odds", in_module(ns, &velloran::velloran_exact_odds), "base_unit"_a.none(),
        "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "mode"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(), nb::kw_only(),
        "wait"_a.none() = 0, "max_spins"_a.none() = nb::none(),
        "Exact odds of a session on a fair wheel: the chance of each ending, the expected "
        "profit, staked spins and spins at the table (waiting `wait` losses in a row before "
        "each fresh stake), the number of states and the final balances. An int `max_spins` "
        "also ends the session after that many table spins (waiting spins included) at its "
        "balance then, adding 'time_limit' (the chance the cap ends it) and "
        "'length_quantiles' (table spins by which it has ended with 50, 90 and 99% chance); "
        "None keeps no cap. mode None follows "
        "Velloran_Simulator's rules, a text Velloran_Strategy's with that mode; street_limit "
        "None means no table limit. Spins at a stake that rounds to 0.00 are not counted as "
        "staked, and a session that can never end keeps its frozen balance.");
  // Takes the same settings as Velloran_Exact_Odds, with the same checks. 'running' is indexed by
  // spin: if a quarter of sessions have ended by t = 10, running[10] is 0.75.
  m.def("Velloran_Exact_Session_Length", in_module(ns, &velloran::velloran_exact_session_length),
        "base_unit"_a.none(), "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "mode"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(), nb::kw_only(),
        "wait"_a.none() = 0, "max_spins"_a.none() = nb::none(),
        "How long a session of Velloran_Exact_Odds's settings lasts in table spins, exactly: "
        "{'quantiles': {50, 90, 99: the spins by which it has ended with that chance}, "
        "'running': [the chance it is still running after t spins, t = 0, 1, ...]}. With "
        "`max_spins` the session is capped there; without, it is stepped until 99% of "
        "sessions have ended (at most 100000 spins; a share not reached is None).");
  // max_spins has a default only so that the signature matches its siblings: the function refuses
  // None and 0, because the spins to step must be known.
  m.def("_exact_session_spins", in_module(ns, &velloran::velloran_exact_session_spins),
        "base_unit"_a.none(), "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "mode"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(), nb::kw_only(),
        "wait"_a.none() = 0, "max_spins"_a.none() = nb::none(),
        "Internal, for the evening's bankroll: a session of Velloran_Exact_Odds's settings "
        "stepped `max_spins` table spins, as {'ended': [for t = 0 .. max_spins, the sessions "
        "that end by their own rules after exactly t spins as (profit in cents, chance)], "
        "'running': [the same for the sessions still playing after t spins]}.");
  // Two limits of spins work at different scales: `spins` is shared by the whole evening,
  // `max_spins` applies afresh to each session. With 200 and 50, a session stops after 50 spins at
  // the latest and the evening goes on with what is left of the 200.
  m.def("_exact_evening", in_module(ns, &velloran::velloran_exact_evening), "base_unit"_a.none(),
        "bankroll"_a.none(), "goal"_a.none(), "max_loss"_a.none(), "mode"_a.none() = nb::none(),
        "street_limit"_a.none() = nb::none(), nb::kw_only(), "wait"_a.none() = 0,
        "spins"_a.none() = nb::none(), "target"_a.none() = nb::none(),
        "max_spins"_a.none() = nb::none(),
        "Internal, for the evening's bankroll: sessions of Velloran_Exact_Odds's settings one "
        "after another from the bankroll while it covers the max loss, until `spins` table "
        "spins have run out (the last session ended by the spins left) or the bankroll reaches "
        "`target`: {'ruin', 'target' (None without one), 'expected_final', "
        "'expected_sessions', 'expected_table_spins', 'final_bankrolls' as (cents, chance), "
        "'cells', 'session_kinds'}. An int `max_spins` also ends each session after that many "
        "table spins.");
  // Has no bankroll parameter, as that is the answer. `unit` is in cents, so the default of 100
  // looks at whole currency units only, and `ruin` is a chance, not a percentage: 0.05 is 5%.
  m.def("_exact_evening_bankroll", in_module(ns, &velloran::velloran_exact_evening_bankroll),
        "base_unit"_a.none(), "goal"_a.none(), "max_loss"_a.none(), "mode"_a.none() = nb::none(),
        "street_limit"_a.none() = nb::none(), nb::kw_only(), "wait"_a.none() = 0,
        "spins"_a.none() = nb::none(), "target"_a.none() = nb::none(),
        "max_spins"_a.none() = nb::none(), "ruin"_a.none() = 0.05, "unit"_a.none() = 100,
        "Internal, for the evening's bankroll: the smallest bankroll, in whole `unit` cents "
        "from the max loss up, whose evening of _exact_evening (target included) is ruined "
        "with at most `ruin` chance: _exact_evening's dict of that evening with its "
        "'bankroll' in cents.");
  // Unlike the functions above, these parameters lack none(), so nanobind turns None away before
  // the function runs. That is why a missing target is passed as an empty text. All twelve must be
  // named, which keeps the many similar figures from being swapped by position.
  m.def("_evening_words", in_module(ns, &velloran::evening_words), nb::kw_only(), "hours"_a,
        "bankroll"_a, "target"_a, "ruin"_a, "target_chance"_a, "expected_final"_a,
        "expected_sessions"_a, "expected_hours"_a, "needed"_a, "needed_ruin"_a, "ruin_at_most"_a,
        "currency"_a,
        "Internal, for the paper table: the evening's opening line and its line of the "
        "bankroll that keeps ruin under the chance, in the words `bankroll --hours` and the "
        "page show (`target` and `needed` as shown, `target` '' without one).");
  // Takes a chance from 0 to 1. 0.00001 is 0.001% and fits three decimals; 0.000004 is 0.0004%,
  // would round to 0.000% and so takes the scientific form. An exact 0 stays 0.000%.
  m.def("_percent", in_module(ns, &velloran::percent), nb::arg("probability"),
        "Internal, for the paper table: a probability in %, three decimals, or in scientific "
        "form when above 0 yet it would show as 0.000%.");
  // `waits` must be a sequence, so its default is a tuple holding one 0 rather than a plain 0;
  // being immutable, it can be shared between calls. Even with that default the answer is nested:
  // two goals give two lists of one entry each. An empty `goals` gives an empty list.
  m.def("Velloran_Exact_Odds_Goals", in_module(ns, &velloran::velloran_exact_odds_goals),
        "base_unit"_a.none(), "initial_balance"_a.none(), "goals"_a.none(), "max_loss"_a.none(),
        "mode"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(), nb::kw_only(),
        "waits"_a.none() = nb::make_tuple(0), "max_spins"_a.none() = nb::none(),
        "Velloran_Exact_Odds of every goal of `goals` at every waiting count of `waits`, read "
        "from one chain per largest goal: a list per goal, in their order, of a dict per "
        "wait with the same keys and values plus 'highest_level' (the highest Level staked, "
        "None when the session never stakes), or of None for a goal whose own chain this "
        "walk cannot answer (Velloran_Exact_Odds solves or refuses it). An int `max_spins` "
        "caps every session as Velloran_Exact_Odds does, one walk per wait.");
  // mode and street_limit are keyword-only here, while Velloran_Exact_Odds also takes them by
  // position.
  m.def("Velloran_Exact_Optimal_Base_Unit",
        in_module(ns, &velloran::velloran_exact_optimal_base_unit), "casino"_a.none(),
        "table"_a.none(), "currency"_a.none(), "initial_balance"_a.none(), "goal"_a.none(),
        "max_loss"_a.none(), nb::kw_only(), "mode"_a.none() = nb::none(),
        "street_limit"_a.none() = nb::none(),
        "(chip value, percentage) for the table's chip value with the best exact success "
        "percentage: under the simulator's rules with mode None, else under the live "
        "session's with that mode and street limit.");
  // Its length is counted in sessions, where _exact_evening counts table spins. `sessions` can
  // still be given by position; everything from mode on must be named.
  m.def("Velloran_Exact_Series", in_module(ns, &velloran::velloran_exact_series),
        "base_unit"_a.none(), "bankroll"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "sessions"_a.none() = nb::none(), nb::kw_only(), "mode"_a.none() = nb::none(),
        "street_limit"_a.none() = nb::none(), "target"_a.none() = nb::none(), "wait"_a.none() = 0,
        "max_spins"_a.none() = nb::none(),
        "Exact odds of a series of sessions on a fair wheel, each starting from the bankroll "
        "the last one left, while the bankroll covers the max loss, for `sessions` sessions "
        "or until the bankroll reaches `target`: the chances of ruin and of the target, the "
        "expected final bankroll, sessions and spins at the table, and the final bankrolls. "
        "An int `max_spins` also ends each session after that many table spins.");
  // mode defaults to a text, not None as in the exact functions, because these sessions follow the
  // live rules. The seed defaults to 0 and not to a random value, so two calls that leave it out
  // give the same sessions; pass different seeds for independent samples.
  m.def("Velloran_Simulate_Live", in_module(ns, &velloran::velloran_simulate_live),
        "base_unit"_a.none(), "initial_balance"_a.none(), "goal"_a.none(), "max_loss"_a.none(),
        "mode"_a.none() = "Conservative", "street_limit"_a.none() = nb::none(), nb::kw_only(),
        "wait"_a.none() = 0, "wheel"_a.none() = nb::none(), "spins"_a.none() = nb::none(),
        "sessions"_a.none() = nb::none(), "seed"_a.none() = 0, "threads"_a.none() = nb::none(),
        "streets"_a.none() = "own", "repetitions"_a.none() = nb::none(),
        "Live sessions simulated by Velloran_Strategy's rules with its real choice of streets "
        "(or, with streets \"random\", eight streets drawn afresh before every spin), "
        "on a wheel of 37 weights (fair by default) or on a recording of spins played as a "
        "replay plays it: the won share, the mean profit with its standard error, the count of "
        "each ending, the mean spins and the final balances. Seeded: the same seed gives the "
        "same sessions on any number of threads.");
  // system and bet come first and have no defaults, so positional arguments written for
  // Velloran_Exact_Odds do not fit here unchanged.
  m.def("Velloran_Exact_System_Odds", in_module(ns, &velloran::velloran_exact_system_odds),
        "system"_a.none(), "bet"_a.none(), "base_unit"_a.none(), "initial_balance"_a.none(),
        "goal"_a.none(), "max_loss"_a.none(), "mode"_a.none() = nb::none(),
        "street_limit"_a.none() = nb::none(), nb::kw_only(), "wait"_a.none() = 0,
        "max_spins"_a.none() = nb::none(),
        "Exact odds of a session of a betting system (velloran, flat, martingale, dalembert, "
        "fibonacci, paroli) on a bet of 24, 18, 12 or 1 numbers, with Velloran's money rules: "
        "Velloran_Exact_Odds's keys plus the system, the bet, the largest stake and the "
        "largest loss; `wait` (Velloran only) and `max_spins` as Velloran_Exact_Odds takes "
        "them.");
  // Reading has a side effect: each call starts the peak afresh, so a test that measures one solve
  // calls this before it and again after it.
  m.def("_exact_memory", in_module(ns, &velloran::exact_memory), "budget"_a.none() = nb::none(),
        "Internal, for tests and benchmarks: the exact engine's memory budget as a dict of the "
        "bytes held now, the most held at once since the last call and the budget; an int "
        "budget sets a smaller one for tests, 0 restores 1 GiB.");
  // The count is shared by all threads and only grows; a test has to take the difference of two
  // readings.
  m.def("_exact_polls", in_module(ns, &velloran::exact_polls),
        "Internal, for tests: how many times the exact solves have polled for Ctrl-C so far.");
  // Also a running total. An unchanged reading after a refusal shows that the chain was turned
  // down before any state was walked.
  m.def("_exact_solved", in_module(ns, &velloran::exact_solved),
        "Internal, for tests: how many states of Velloran's session chains the exact solves "
        "have solved so far (a chain refused before its walk adds none).");
  // A state counts when its elimination starts, so a solve interrupted halfway has already added
  // to the total.
  m.def("_system_eliminated", in_module(ns, &velloran::system_eliminated),
        "Internal, for tests: how many states of the classic systems' chains the exact solves "
        "have started to eliminate so far (a chain refused before its elimination adds none).");
  // Halves to even can go down as well as up: 5% of 1010 cents is 50.5 and becomes 50, 5% of 1030
  // cents is 51.5 and becomes 52.
  m.def("_advisor_grid", in_module(ns, &velloran::advisor_grid), nb::arg().none(),
        "Internal, for the paper table: the advisor's grid at a balance of an int of cents, "
        "(goals, max losses) as lists of ints of cents: 5% to 100% and 10% to 100% of it, "
        "rounded to the cent with halves to even.");
  // `miss` is the chance that a spin loses: 24 of the 37 numbers bet leaves 13 / 37. The default
  // of `waits` is a C++ vector turned into a Python list when the function is defined, which needs
  // the vector converter included above. Only `balance` is required; the amounts that accept None
  // can be left out.
  m.def("_setting_refusal", in_module(ns, &velloran::setting_refusal), nb::kw_only(), "balance"_a,
        "goal"_a.none() = nb::none(), "max_loss"_a.none() = nb::none(),
        "base_unit"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(),
        "chips"_a.none() = nb::none(), "waits"_a = std::vector<std::int64_t>(),
        "spin_limit"_a = 100000, "miss"_a = 13.0 / 37.0, "biased"_a = false,
        "balance_name"_a = "balance", "goal_above_zero"_a = true,
        "max_minutes"_a.none() = nb::none(),
        "Internal, for the paper table: why no session could be played with a setting "
        "(amounts in whole cents), in the words every command and the page show, or None.");
  // At Level 1 a Velloran spin costs 8 units, so a base unit of 100 cents already needs 800 cents.
  // Amounts that are each acceptable alone can therefore still leave no spin to stake.
  m.def("_first_stake_refusal", in_module(ns, &velloran::first_stake_refusal), "unit"_a,
        "max_loss"_a.none() = nb::none(), "street_limit"_a.none() = nb::none(),
        "name"_a = "base unit", "bet"_a.none() = nb::none(),
        "Internal, for the paper table: why a session of this base unit (cents) can stake no "
        "spin, or None.");
  // Needs the final balances of one session, so a caller has to have solved that session before
  // asking.
  m.def("_target_refusal", in_module(ns, &velloran::target_refusal), "bankroll"_a, "target"_a,
        "sessions"_a, "final_balances"_a,
        "Internal, for the paper table: why `sessions` sessions from a bankroll (cents) cannot "
        "reach a target (cents), given one session's final balances, or None.");
  // A started spin does not count: 60 minutes at 70 seconds is 3600 / 70 = 51.4 and gives 51.0.
  // The result is a float, which checked_max_spins refuses, so it must be made an int before it is
  // passed as max_spins.
  m.def("_spins_in", in_module(ns, &velloran::spins_in), "minutes"_a, "seconds_per_spin"_a,
        "Internal, for the paper table: the whole table spins that `minutes` at the table hold "
        "at `seconds_per_spin` a spin, floor(minutes x 60 / seconds) as a float: the one "
        "conversion the commands and the page make.");
  // With a losing chance q, the first run of w losses in a row takes (q ** -w - 1) / (1 - q) spins
  // on average. At 13 / 37 that is about 53800 spins for 10 losses and 153000 for 11, so a limit
  // of 100000 falls between the two. spin_limit has no default here, unlike in _setting_refusal.
  m.def("_wait_refusal", in_module(ns, &velloran::wait_refusal), "wait"_a, "spin_limit"_a,
        "miss"_a = 13.0 / 37.0, "biased"_a = false,
        "Internal, for the paper table: why a waiting count lasts longer on average than the "
        "table's limit of spins, or None.");
}
