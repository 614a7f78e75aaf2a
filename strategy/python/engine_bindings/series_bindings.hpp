// The exact series for the host: checked arguments, the solve without the
// interpreter lock, and the answer as a dict.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

namespace velloran {

namespace nb = nanobind;

/// The chances of ruin and of the target, the expected final bankroll, sessions
/// and spins at the table, and the final bankrolls of a series of sessions.
nb::object velloran_exact_series(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                 nb::handle max_loss, nb::handle sessions, nb::handle mode,
                                 nb::handle street_limit, nb::handle target, nb::handle wait,
                                 nb::handle max_spins);

/// The evening's opening and closing lines in the words of `bankroll --hours` (amounts
/// `target` and `needed` as the host shows them; `target` "" without one).
nb::object evening_words(double hours, double bankroll, const std::string& target, double ruin,
                         double target_chance, double expected_final, double expected_sessions,
                         double expected_hours, const std::string& needed, double needed_ruin,
                         double ruin_at_most, const std::string& currency);

/// A probability in % as every bankroll line shows it.
nb::object percent(double probability);

/// An evening of `spins` table spins from the bankroll (internal, for the paper
/// table): the chances of ruin and of the target, the expected final bankroll,
/// sessions and spins, and the final bankrolls in cents.
nb::object velloran_exact_evening(nb::handle base_unit, nb::handle bankroll, nb::handle goal,
                                  nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                  nb::handle wait, nb::handle spins, nb::handle target,
                                  nb::handle max_spins);

/// The smallest bankroll, in whole `unit` cents from the max loss up, whose evening
/// is ruined with at most `ruin` chance: the evening's dict with its 'bankroll' in cents.
nb::object velloran_exact_evening_bankroll(nb::handle base_unit, nb::handle goal,
                                           nb::handle max_loss, nb::handle mode,
                                           nb::handle street_limit, nb::handle wait,
                                           nb::handle spins, nb::handle target,
                                           nb::handle max_spins, nb::handle ruin, nb::handle unit);

}  // namespace velloran
