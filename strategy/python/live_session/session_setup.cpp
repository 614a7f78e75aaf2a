// Set-up of a live session: argument checks, the refused casino, the saved
// form settings, the rounded money, the table's limits, the light-mode wait
// and the statistics window.
#include <string>

#include "python/glue/errors.hpp"
#include "python/glue/host_answers.hpp"
#include "python/glue/money.hpp"
#include "python/glue/namespace.hpp"
#include "python/glue/py_ops.hpp"
#include "python/live_session/session.hpp"
#include "python/streets/form_settings.hpp"
#include "python/streets/street_bindings.hpp"

namespace velloran::session {

namespace {

constexpr const char* kRefusalText = "This strategy doesn't work on Live88 tables yet. ";
constexpr const char* kSettingsFolder = "Orbanix_Roulette";
constexpr const char* kSettingsFile = "form_data.txt";

// The saved form settings: read once, empty the file, then re-read until the
// host has written it. Returns the pair (wait, mode).
nb::object settings_from_file() {
  nb::object os = global("os");
  nb::object user_data_path =
      os.attr("path").attr("join")(os.attr("getenv")("APPDATA"), kSettingsFolder);
  os.attr("makedirs")(user_data_path, nb::arg("exist_ok") = true);
  nb::object file_path = os.attr("path").attr("join")(user_data_path, kSettingsFile);

  nb::object data = read_data_from_file(file_path);
  // Emptying the file right after the first read marks these settings as used.
  global("open")(file_path, "w").attr("close")();
  while (data.is_none()) {
    check_interrupt();
    data = read_data_from_file(file_path);
  }

  // False, a blank, the empty text and null (a missing key) all mean "no wait".
  nb::object first = py::item(process_data(data), 0);
  const nb::object no_wait_values[] = {nb::bool_(false), nb::str(" "), nb::str(""), nb::none()};
  bool no_wait = false;
  for (const nb::object& empty : no_wait_values) no_wait = no_wait || py::equal(first, empty);
  nb::object wait =
      no_wait ? nb::object(nb::int_(0)) : global("int")(py::item(process_data(data), 0));
  nb::object mode = py::item(process_data(data), 1);
  return nb::make_tuple(wait, mode);
}

void wait_while_light(const Session& s) {
  bool mute_called = false;
  bool message_told = false;
  while (host::yes(host_op("Tablehand", "is_light")(s.casino, s.table))) {
    check_interrupt();
    if (!mute_called) {
      host_op("Tablehand", "mute")(s.casino, s.table);
      mute_called = true;
    }
    if (!message_told) {
      host_op("Tablehand", "speak_message")();
      pause(7);
      host_op("Tablehand", "speak_message")();
      message_told = true;
    }
  }
}

}  // namespace

bool refuse_casino(nb::handle casino) {
  if (!py::equal(casino, nb::str(kRefusedCasino))) return false;
  // A hidden root window that stays on top owns the modal box, so the box
  // shows above the host's own windows.
  nb::object root = global("tk").attr("Tk")();
  root.attr("withdraw")();
  root.attr("attributes")("-topmost", true);
  global("messagebox").attr("showerror")(kStrategyName, kRefusalText, nb::arg("parent") = root);
  pause(1);
  root.attr("destroy")();
  global("os").attr("_exit")(0);
  return true;
}

nb::object price(long long level, nb::handle base_unit) {
  return money::round2(py::multiply(bet_amount_per_level(nb::int_(level)), base_unit));
}

bool Session::shows_graph() const { return py::truth(live_stats); }

void update_graph(const Session& s, nb::handle stake) {
  s.live_graph.attr("update_graph")(kStrategyName, s.spins, s.balances, stake);
  s.live_graph.attr("keep_alive")();
}

void set_up(Session& s, nb::handle number_in) {
  s.start = global("time").attr("time")();

  nb::object number = nb::borrow(number_in);
  if (py::equal(number, nb::int_(0))) number = settings_from_file();
  s.wait = py::item(number, 0);
  s.mode = py::item(number, 1);

  auto size = py::unpack<2>(global("pyautogui").attr("size")());
  s.screen_width = size[0];
  s.screen_height = size[1];

  s.initial_balance = money::round2(s.initial_balance);
  s.initial_balance_1 = money::round2(s.initial_balance);
  s.balance = money::round2(s.initial_balance);
  s.max_loss = money::round2(s.max_loss);
  s.goal = money::round2(s.goal);

  for (int i = 0; i < 14; ++i) s.counter_streets.append(0);

  nb::object max_bets = host_op("Tablehand", "max_bets")(s.casino, s.table);
  s.max_street = py::item(max_bets, 3);

  s.bet_amount = price(s.level, s.base_unit);

  wait_while_light(s);

  if (s.shows_graph()) {
    s.live_graph = global("Live_Graph")
                       .attr("LiveGraph")("Live Stats", kStrategyName, "assets/Tablehand_logo.ico",
                                          s.initial_balance);
    nb::list first_spin, first_balance;
    first_spin.append(0);
    first_balance.append(s.initial_balance);
    s.live_graph.attr("update_graph")(kStrategyName, first_spin, first_balance, 0);
    s.live_graph.attr("keep_alive")();
  }
}

}  // namespace velloran::session
