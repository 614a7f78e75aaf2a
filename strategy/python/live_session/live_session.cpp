// Velloran_Strategy: one live session, from its set-up through the betting
// rounds to its report.
#include "python/live_session/live_session.hpp"

#include "python/glue/host_answers.hpp"
#include "python/glue/money.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/session.hpp"
#include "python/streets/street_bindings.hpp"

namespace velloran {

namespace {

using session::Session;

constexpr double kFocusClickPause = 0.01;
constexpr double kHistoryReadPause = 0.1;
constexpr int kHistoryLength = 13;

// The three loop tests, in order: the next stake fits above the loss floor,
// the goal is not reached yet, and the stake per street is within the table's limit.
bool may_stake(const Session& s) {
  nb::object floor_and_stake = py::add(py::subtract(s.initial_balance, s.max_loss), s.bet_amount);
  if (!py::compare(s.balance, floor_and_stake, Py_GE)) return false;
  if (!py::compare(s.balance, py::add(s.initial_balance, s.goal), Py_LT)) return false;
  nb::object per_street = money::round2(py::divide(s.bet_amount, nb::int_(8)));
  return py::compare(per_street, s.max_street, Py_LE);
}

void choose_streets(Session& s) {
  s.streets = bet_on_streets(s.counter_streets);
  s.bet_on_zero = holds_zero_trio(s.streets);
}

void focus_clicks(const Session& s) {
  nb::object x = py::divide(s.screen_width, nb::int_(2));
  nb::object y = py::divide(s.screen_height, nb::int_(2));
  host_op("Tablehand", "click_at")(x, y);
  pause(kFocusClickPause);
  host_op("Tablehand", "click_at")(x, y);
}

// The first round reads the table's last thirteen results, oldest first, and
// builds the counter and the first choice of streets from them.
void read_history(Session& s) {
  for (int position = kHistoryLength; position >= 1; --position) {
    nb::object result = host_op("Tablehand", "result_check")(s.casino, s.table, position);
    s.results.append(result);
    pause(kHistoryReadPause);
  }
  print_line(s.results);
  nb::object no_zero_trio = nb::bool_(s.bet_on_zero);
  for (nb::handle result : s.results) {
    count_streets(result, s.results, s.counter_streets, no_zero_trio);
  }
  print_line(s.counter_streets);
  choose_streets(s);
  print_line(s.streets);
  s.first_round = false;
}

// Steps of a round that can bet, up to the chips on the table.
void stake_round(Session& s) {
  s.spins.append(s.spin - 1);
  s.balances.append(s.balance);
  if (s.shows_graph()) session::update_graph(s, s.bet_amount);
  focus_clicks(s);
  if (s.first_round) read_history(s);

  if (s.scan && py::compare(s.wait, nb::int_(0), Py_GT)) {
    nb::object waited = wait_for_n_losses(s.casino, s.table, s.currency, s.initial_balance,
                                          s.balance, s.version, s.results, s.wait, s.streets,
                                          s.counter_streets, nb::bool_(s.bet_on_zero));
    auto [results, counter_streets, streets, bet_on_zero] = py::unpack<4>(waited);
    s.results = nb::borrow<nb::list>(results);
    s.counter_streets = nb::borrow<nb::list>(counter_streets);
    s.streets = streets;
    s.bet_on_zero = py::truth(bet_on_zero);
  }

  session::place_chips(s);
}

// The staked spin's result: win or loss, the level, the counter, the next
// streets and the next stake.
void settle(Session& s) {
  s.spin += 1;
  nb::object result = host_op("Tablehand", "result_check")(s.casino, s.table, 1);
  s.results.append(result);

  if (wins(result_from(result), s.streets)) {
    s.scan = true;
    nb::object payout =
        money::round2(py::divide(py::multiply(nb::int_(12), s.bet_amount), nb::int_(8)));
    s.balance = money::round2(py::add(s.balance, payout));
    const bool conservative = py::equal(s.mode, nb::str("Conservative"));
    if (py::compare(s.balance, s.initial_balance_1, Py_GE)) {
      if (conservative || py::compare(s.balance, s.initial_balance, Py_GT)) {
        s.initial_balance_1 = s.balance;
        s.level = 1;
      }
    }
    if (py::compare(s.balance, s.initial_balance_1, Py_LT) && conservative) s.level -= 1;
  } else {
    s.scan = false;
    s.level += 1;
  }

  count_streets(result, s.results, s.counter_streets, nb::bool_(s.bet_on_zero));
  choose_streets(s);
  print_line(s.streets);

  s.bet_amount = session::price(s.level, s.base_unit);
}

}  // namespace

nb::object Velloran_Strategy(nb::handle casino, nb::handle table, nb::handle currency,
                             nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                             nb::handle max_loss, nb::handle number, nb::handle to_addr,
                             nb::handle version, nb::handle liveStats) {
  money::require_session_money(base_unit, initial_balance, goal, max_loss);
  if (session::refuse_casino(casino)) return nb::none();

  Session s;
  s.casino = nb::borrow(casino);
  s.table = nb::borrow(table);
  s.currency = nb::borrow(currency);
  s.base_unit = nb::borrow(base_unit);
  s.initial_balance = nb::borrow(initial_balance);
  s.goal = nb::borrow(goal);
  s.max_loss = nb::borrow(max_loss);
  s.to_addr = nb::borrow(to_addr);
  s.version = nb::borrow(version);
  s.live_stats = nb::borrow(liveStats);
  session::set_up(s, number);

  // A stake once placed is settled before the loop tests run again, and a
  // round that cannot bet places and charges nothing.
  bool pending = false;
  while (pending || may_stake(s)) {
    check_interrupt();
    if (!pending) {
      if (!host::yes(host_op("Tablehand", "can_I_bet")(s.casino, s.table))) {
        continue;
      }
      stake_round(s);
      s.balance = money::round2(py::subtract(s.balance, money::round2(s.bet_amount)));
      pending = true;
    }
    if (host::yes(host_op("Tablehand", "bet_time_closed")(s.casino, s.table)) &&
        host::yes(host_op("Tablehand", "can_I_bet")(s.casino, s.table))) {
      settle(s);
      pending = false;
    }
  }

  session::report(s);
  return nb::none();
}

}  // namespace velloran
