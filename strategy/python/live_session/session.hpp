// The state of one live session and the steps that make it up. One Session
// lives for one call of Velloran_Strategy; nothing survives between calls.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran::session {

namespace nb = nanobind;

/// The strategy's name, as the host's window, record and e-mail know it.
inline constexpr const char* kStrategyName = "Velloran";

/// The one casino whose tables the strategy refuses.
inline constexpr const char* kRefusedCasino = "Stake_us";

struct Session {
  // The call's pass-through values.
  nb::object casino, table, currency, base_unit, to_addr, version, live_stats;

  // Money: the host's own numbers, rounded to two decimals at set-up.
  nb::object initial_balance, initial_balance_1, balance, goal, max_loss;
  nb::object bet_amount;  // total stake of the next round over the eight streets
  nb::object max_street;  // the table's largest stake on one street

  nb::object start;  // clock reading at the start
  nb::object wait;   // losing streak to wait for before staking; 0 never waits
  nb::object mode;   // "Conservative" or anything else
  nb::object screen_width, screen_height;

  bool scan = true;
  long long level = 1;
  long long spin = 1;  // one more than the number of results settled
  bool first_round = true;

  // The session's own lists, handed to the host and the window each time.
  nb::list results, counter_streets, spins, balances;
  nb::object streets;  // the current bet; unset until the first round chooses one
  bool bet_on_zero = false;

  nb::object live_graph;  // only when live_stats is true

  bool shows_graph() const;
};

/// True for the refused casino: shows the error box and ends the process.
bool refuse_casino(nb::handle casino);

/// Everything from the clock reading to the statistics window, before the first round.
void set_up(Session& s, nb::handle number);

/// Lays the stake out in chips on the current streets.
void place_chips(const Session& s);

/// The last graph point, the outcome, the saved records, the e-mail and the window's loop.
void report(Session& s);

/// round(bet_amount_per_level(level) * base_unit, 2).
nb::object price(long long level, nb::handle base_unit);

/// Sends `update_graph("Velloran", spins, balances, stake)` then `keep_alive()`.
void update_graph(const Session& s, nb::handle stake);

}  // namespace velloran::session
