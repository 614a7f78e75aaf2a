// End of a live session: the last graph point, the outcome, the saved
// balance history and record, the e-mailed report and the window's own loop.
#include "python/glue/money.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/session.hpp"

namespace velloran::session {

namespace {

// The address the session reports are sent from. The environment variable
// VELLORAN_FROM_ADDR overrides it; unset or empty, this default is used.
constexpr const char* kFromAddrVariable = "VELLORAN_FROM_ADDR";
constexpr const char* kDefaultFromAddr = "reports@velloran.example";

nb::object sender_address() {
  nb::object value = global("os").attr("environ").attr("get")(kFromAddrVariable);
  if (!py::truth(value)) return nb::str(kDefaultFromAddr);  // unset (None) or empty
  return value;
}

const char* outcome(const Session& s) {
  if (py::compare(s.balance, py::add(s.initial_balance, s.goal), Py_GE)) return "Won";
  nb::object floor_and_stake =
      py::add(py::subtract(s.initial_balance, s.max_loss), money::round2(s.bet_amount));
  if (py::compare(s.balance, floor_and_stake, Py_LT) &&
      py::compare(s.balance, s.initial_balance, Py_NE)) {
    return "Lost";
  }
  if (py::equal(s.balance, s.initial_balance)) return "Tied";
  return "Table Limit";
}

}  // namespace

void report(Session& s) {
  // The last point carries spin itself, one more than the results settled.
  s.spins.append(s.spin);
  s.balances.append(s.balance);
  if (s.shows_graph()) update_graph(s, nb::int_(0));

  nb::str result(outcome(s));

  nb::object end = global("time").attr("time")();
  nb::object seconds = global("int")(py::subtract(end, s.start));
  nb::object total_time = host_op("Tablehand", "format_time")(seconds);

  nb::object formatted_date = global("datetime").attr("now")().attr("strftime")("%d/%m/%Y");

  host_op("Tablehand", "save_balance")(s.spins);
  host_op("Tablehand", "save_balance")(s.balances);

  nb::list record;
  record.append(formatted_date);
  record.append(s.casino);
  record.append(kStrategyName);
  record.append(s.base_unit);
  record.append(s.initial_balance);
  record.append(s.goal);
  record.append(s.balance);
  record.append(result);
  record.append(total_time);
  host_op("Tablehand", "save_data")(record);

  host_op("Tablehand", "send_email")(s.casino, s.table, s.to_addr, result, s.currency, s.base_unit,
                                     s.initial_balance, s.balance, s.goal, total_time,
                                     kStrategyName, nb::arg("from_addr") = sender_address());

  if (s.shows_graph()) s.live_graph.attr("run")();
}

}  // namespace velloran::session
