/*
 * Checks the host's Python arguments, runs the simulation on plain C++ values, and builds the
 * Python answer from its tally. The argument readers raise a Python exception on bad input, so
 * velloran_simulate_live reaches the engine only with values that passed. Python objects are read
 * before the simulation starts and created after it ends, because the work in between runs without
 * the interpreter lock. A wheel and a recording take separate engine calls but share as_dict for
 * the summary; a recording also gets a result for each session.
 */
#include "python/engine_bindings/simulate_bindings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/exact/exact_rules.hpp"
#include "engine/simulate/live_simulation.hpp"
#include "python/engine_bindings/exact_arguments.hpp"
#include "python/glue/errors.hpp"

namespace velloran {

namespace {

using simulate::Outcome;

// Used when `sessions` is None and no recording is given; a recording then gets a single session.
constexpr long long kDefaultWheelSessions = 100'000;
// Bounds sessions times repetitions, because a recording's sessions are kept one by one and each
// becomes a Python dict.
constexpr long long kMostRecordedSessions = 1'000'000;
// A larger `threads` argument is lowered to this number, not refused.
constexpr int kMostThreads = 256;

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::won:
      return "Won";
    case Outcome::lost:
      return "Lost";
    case Outcome::tied:
      return "Tied";
    case Outcome::table_limit:
      return "Table Limit";
    case Outcome::endless:
      return "Endless";
    case Outcome::recording_ended:
      return "Recording ended";
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new Outcome lacks a name.
  return "";
}

// A whole number (not a bool) from `lowest` up, read as an unsigned 64-bit value.
unsigned long long whole(nb::handle value, const char* name, unsigned long long lowest) {
  // Taken before the type test because each message below quotes it.
  const std::string shown = nb::repr(value).c_str();
  // Python's bool is a subclass of int, so PyLong_Check alone would read True as 1.
  if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
    raise_error(PyExc_TypeError,
                std::string(name) + " must be an int, not " + type_name_of(value) + ": " + shown);
  }
  const unsigned long long count = PyLong_AsUnsignedLongLong(value.ptr());
  // The all-ones result means either an error or the valid value 2**64 - 1; only the pending
  // Python error tells them apart. A negative or too large int sets that error, which is replaced
  // by a ValueError naming the argument.
  if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    raise_error(PyExc_ValueError, std::string(name) + " must be from " + std::to_string(lowest) +
                                      " to 2**64 - 1, got " + shown);
  }
  // With `lowest` 1, an argument of 0 is refused here, while -1 has already been refused above.
  if (count < lowest) {
    raise_error(PyExc_ValueError, std::string(name) + " must be " + std::to_string(lowest) +
                                      " or more, got " + shown);
  }
  return count;
}

// "own" (the strategy's choice of streets) or "random" (a valid choice drawn afresh
// before every spin).
simulate::StreetChoice street_choice_of(nb::handle streets) {
  if (!PyUnicode_Check(streets.ptr())) {
    raise_error(PyExc_TypeError,
                "streets must be a str, \"own\" or \"random\", not " + type_name_of(streets));
  }
  const std::string name = nb::borrow<nb::str>(streets).c_str();
  if (name == "own") return simulate::StreetChoice::own;
  if (name == "random") return simulate::StreetChoice::random;
  raise_error(PyExc_ValueError, "streets must be \"own\" or \"random\", got " +
                                    std::string(nb::repr(streets).c_str()));
  return simulate::StreetChoice::own;
}

// Asks for the abstract Mapping type, since PyMapping_Check also accepts lists. A negative answer
// means that the instance check itself raised, and that exception is passed on.
bool is_mapping(nb::handle value) {
  const nb::object mapping = nb::module_::import_("collections.abc").attr("Mapping");
  const int answer = PyObject_IsInstance(value.ptr(), mapping.ptr());
  if (answer < 0) throw nb::python_error();
  return answer == 1;
}

// The weights of a mapping by number (a collections.Counter of a recording, say),
// which must hold each of the numbers 0-36 and nothing else.
nb::list weights_by_number(nb::handle wheel) {
  const Py_ssize_t size = PyObject_Size(wheel.ptr());
  if (size < 0) throw nb::python_error();
  nb::list values;
  for (int n = 0; n < simulate::kNumbers; ++n) {
    const nb::int_ number(n);
    // Presence is asked before indexing because some mappings answer for an absent key: a Counter
    // gives 0 and a defaultdict inserts a value, so a missing number would pass as a weight.
    const int present = PySequence_Contains(wheel.ptr(), number.ptr());
    if (present < 0) throw nb::python_error();
    if (!present) {
      raise_error(PyExc_ValueError, "wheel, a mapping, must hold a weight for each number 0-36: " +
                                        std::to_string(n) + " is missing");
    }
    values.append(wheel[number]);
  }
  // The loop has found all 37 numbers by now, so a different size means further keys. A mapping of
  // 0-36 plus the key 37 has 38 keys and is refused here.
  if (size != simulate::kNumbers) {
    raise_error(PyExc_ValueError, "wheel, a mapping, must hold the numbers 0-36 only, got " +
                                      std::to_string(size) + " keys");
  }
  return values;
}

// 37 weights for the numbers 0-36: a sequence in number order, or a mapping by number.
// Any other iterable (a set, a generator, a mapping's keys) has no numbers to read the
// weights by, and a mapping read as a sequence would give its keys as weights.
std::array<double, simulate::kNumbers> wheel_of(nb::handle wheel) {
  std::array<double, simulate::kNumbers> weights;
  // No wheel means equal weights, 1.0 for each number. The weights are relative: they are returned
  // as given, without being scaled to add up to 1.
  weights.fill(1.0);
  if (wheel.is_none()) return weights;
  nb::list values;
  if (is_mapping(wheel)) {
    values = weights_by_number(wheel);
  } else if (PySequence_Check(wheel.ptr()) && !PyUnicode_Check(wheel.ptr()) &&
             !PyBytes_Check(wheel.ptr()) && !PyByteArray_Check(wheel.ptr())) {
    values = nb::list(wheel);
  } else {
    raise_error(PyExc_TypeError,
                "wheel must be 37 numbers: a sequence of the weights of the numbers 0-36 or a "
                "mapping from each number to its weight, not " +
                    type_name_of(wheel));
  }
  // Only a sequence can fail this, as weights_by_number returns exactly 37 values.
  if (values.size() != simulate::kNumbers) {
    raise_error(PyExc_ValueError,
                "wheel must hold 37 weights (numbers 0-36), got " + std::to_string(values.size()));
  }
  double total = 0;
  for (int n = 0; n < simulate::kNumbers; ++n) {
    nb::handle value = values[static_cast<std::size_t>(n)];
    if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))) {
      raise_error(PyExc_TypeError, "wheel weight of number " + std::to_string(n) +
                                       " must be an int or a float, not " + type_name_of(value));
    }
    const double weight = exact_args::as_double(value);
    // The finiteness test is what stops NaN, because NaN < 0 is false.
    if (!std::isfinite(weight) || weight < 0) {
      raise_error(PyExc_ValueError, "wheel weight of number " + std::to_string(n) +
                                        " must be finite and 0 or more, got " +
                                        nb::repr(value).c_str());
    }
    weights[static_cast<std::size_t>(n)] = weight;
    total += weight;
  }
  // Finite weights can still add up to infinity: two of 1e308 exceed the range of a double.
  // Weights that are all 0 are refused too, since they favour no number at all.
  if (!(total > 0) || !std::isfinite(total)) {
    raise_error(PyExc_ValueError, "wheel weights must add up to a finite number above 0");
  }
  return weights;
}

// Reads the spins into a list once, so an iterable that can be walked only once works too, then
// narrows each result to a byte after its range check. Order is kept, because a recording is
// replayed in it.
std::vector<std::uint8_t> recording_of(nb::handle spins) {
  // A mapping would give its keys and a set its own order: neither is a recording.
  if (PyUnicode_Check(spins.ptr()) || PyBytes_Check(spins.ptr()) || PyAnySet_Check(spins.ptr()) ||
      is_mapping(spins)) {
    raise_error(PyExc_TypeError,
                "spins must be a sequence of results 0-36, not " + type_name_of(spins));
  }
  const nb::list values = nb::list(spins);
  std::vector<std::uint8_t> results;
  results.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    nb::handle value = values[i];
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
      raise_error(PyExc_TypeError, "spins[" + std::to_string(i) + "] must be an int 0-36, not " +
                                       type_name_of(value));
    }
    const long result = PyLong_AsLong(value.ptr());
    // An int too large for a long comes back as -1 with an error set. Clearing the error lets the
    // range test below refuse it with the same message as any other result outside 0-36.
    if (result == -1 && PyErr_Occurred()) PyErr_Clear();
    if (result < 0 || result > 36) {
      raise_error(PyExc_ValueError,
                  "spins[" + std::to_string(i) + "] must be 0-36, got " + nb::repr(value).c_str());
    }
    results.push_back(static_cast<std::uint8_t>(result));
  }
  if (results.size() <= 13) {
    raise_error(PyExc_ValueError,
                "spins needs at least 14 results (the table's history of 13, then a spin), got " +
                    std::to_string(results.size()));
  }
  return results;
}

// Summarises the tally, whose final_cents maps a final balance to its number of sessions. Chances,
// profit and balances are divided by tally.complete(), but the spin averages by `played`, the sum
// of all outcome counts, including sessions that a recording's end cut short. An average without
// sessions is NaN, not a division by zero.
nb::object as_dict(const simulate::Tally& tally, std::int64_t initial_cents) {
  nb::dict out;
  const std::uint64_t complete = tally.complete();
  const double n = static_cast<double>(complete);
  std::uint64_t played = 0;
  for (auto count : tally.outcomes) played += count;

  // Sums in ascending order of balance: the same figures whatever order the
  // sessions ran in.
  std::vector<std::pair<std::int64_t, std::uint64_t>> finals(tally.final_cents.begin(),
                                                             tally.final_cents.end());
  std::sort(finals.begin(), finals.end());
  double sum = 0;
  for (const auto& [cents, count] : finals) {
    sum += static_cast<double>(count) * static_cast<double>(cents - initial_cents);
  }
  // Cents become money units here. From 10000 cents, one session ending at 5000 and three at 11000
  // give a sum of -5000 + 3000 = -2000, so the mean is -2000 / 4 / 100 = -5.
  const double mean = complete ? sum / n / 100.0 : NAN;
  double squares = 0;
  for (const auto& [cents, count] : finals) {
    const double d = static_cast<double>(cents - initial_cents) / 100.0 - mean;
    squares += static_cast<double>(count) * d * d;
  }
  // The standard error of the mean: the sample variance, with n - 1, divided by n. It needs two
  // sessions. In the example above the squares are 45² + 3 * 15² = 2700, and sqrt(2700 / 3 / 4) =
  // 15.
  const double error = complete > 1 ? std::sqrt(squares / (n - 1) / n) : NAN;
  const double won = static_cast<double>(tally.outcomes[static_cast<int>(Outcome::won)]);
  const double share = complete ? won / n : NAN;

  nb::list balances;
  for (const auto& [cents, count] : finals) {
    balances.append(
        nb::make_tuple(static_cast<double>(cents) / 100.0, static_cast<double>(count) / n));
  }
  out["sessions"] = complete;
  out["percentage"] = 100.0 * share;
  // The binomial standard error in percentage points: a share of 0.5 over 100 sessions gives 100 *
  // sqrt(0.25 / 100) = 5.
  out["percentage_standard_error"] = complete ? 100.0 * std::sqrt(share * (1 - share) / n) : NAN;
  out["won"] = tally.outcomes[static_cast<int>(Outcome::won)];
  out["lost"] = tally.outcomes[static_cast<int>(Outcome::lost)];
  out["tied"] = tally.outcomes[static_cast<int>(Outcome::tied)];
  out["table_limit"] = tally.outcomes[static_cast<int>(Outcome::table_limit)];
  out["endless"] = tally.outcomes[static_cast<int>(Outcome::endless)];
  out["recording_ended"] = tally.outcomes[static_cast<int>(Outcome::recording_ended)];
  out["expected_profit"] = mean;
  out["profit_standard_error"] = error;
  out["expected_spins"] = played ? static_cast<double>(tally.staked_spins) / played : NAN;
  out["expected_table_spins"] = played ? static_cast<double>(tally.table_spins) / played : NAN;
  out["choice_hits"] = tally.choice_hits;
  out["choice_spins"] = tally.choice_spins;
  out["final_balances"] = balances;
  return out;
}

}  // namespace

nb::object velloran_simulate_live(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                                  nb::handle max_loss, nb::handle mode, nb::handle street_limit,
                                  nb::handle wait, nb::handle wheel, nb::handle spins,
                                  nb::handle sessions, nb::handle seed, nb::handle threads,
                                  nb::handle streets, nb::handle repetitions) {
  if (mode.is_none()) {
    raise_error(PyExc_TypeError,
                "mode must be a str: the simulation plays Velloran_Strategy's rules, with "
                "mode \"Conservative\" or another");
  }
  simulate::LiveSettings settings;
  // The money comes first because checked_wait judges the wait against it.
  settings.money =
      exact_args::checked_settings(base_unit, initial_balance, goal, max_loss, mode, street_limit);
  settings.wait = static_cast<std::int64_t>(exact_args::checked_wait(wait, settings.money));
  settings.streets = street_choice_of(streets);
  // Settled before either argument is converted. On a recording the wheel is therefore None, and
  // the equal weights that wheel_of returns go unused.
  if (!wheel.is_none() && !spins.is_none()) {
    raise_error(PyExc_ValueError, "give a wheel or a recording of spins, not both");
  }
  const bool recorded = !spins.is_none();
  const std::array<double, simulate::kNumbers> weights = wheel_of(wheel);
  const std::vector<std::uint8_t> results =
      recorded ? recording_of(spins) : std::vector<std::uint8_t>{};
  unsigned long long count =
      sessions.is_none() ? (recorded ? 1 : kDefaultWheelSessions) : whole(sessions, "sessions", 1);
  if (recorded && count > kMostRecordedSessions) {
    raise_error(PyExc_ValueError,
                "sessions on a recording must be at most " + std::to_string(kMostRecordedSessions));
  }
  // None is no default here, unlike for sessions, threads and repetitions: whole() refuses it as
  // not an int.
  const unsigned long long first_seed = whole(seed, "seed", 0);
  unsigned long long runs = 1;
  if (!repetitions.is_none()) {
    if (!recorded) {
      raise_error(PyExc_ValueError,
                  "repetitions replay a recording: on a wheel every session is drawn afresh; "
                  "give spins, or more sessions");
    }
    runs = whole(repetitions, "repetitions", 1);
    // `runs` is bounded before the product is formed. Both factors are then at most 1,000,000 and
    // the product fits 64 bits; otherwise 2 sessions times 2**63 repetitions would wrap to 0 and
    // pass. 1000 times 1000 is just allowed.
    if (runs > kMostRecordedSessions || count * runs > kMostRecordedSessions) {
      raise_error(PyExc_ValueError, "sessions x repetitions on a recording must be at most " +
                                        std::to_string(kMostRecordedSessions));
    }
  }
  int workers = 0;
  if (threads.is_none()) {
    // hardware_concurrency may answer 0 when the number is unknown, so at least one worker is
    // used.
    workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  } else {
    // The minimum is taken in 64 bits before the cast, so 5,000,000,000 becomes 256 instead of
    // overflowing an int. The argument is checked for a recording too, although only the wheel
    // simulation receives the workers.
    workers =
        static_cast<int>(std::min<unsigned long long>(whole(threads, "threads", 1), kMostThreads));
  }
  const std::int64_t initial_cents = exact::SessionRules(settings.money).initial_cents();

  if (!recorded) {
    // The lambda runs without the interpreter lock, so it must touch no Python object; what it
    // captures is C++ data converted above.
    const simulate::Tally tally = exact_args::unlocked([&](const exact::Poll& interrupted) {
      return simulate::simulate_wheel(settings, weights, count, first_seed, workers, interrupted);
    });
    return as_dict(tally, initial_cents);
  }
  // One tally goes through all the repetitions, so the summary covers them together, while
  // `played` keeps each run's sessions apart.
  simulate::Tally tally;
  const std::vector<std::vector<simulate::SessionResult>> played =
      exact_args::unlocked([&](const exact::Poll& interrupted) {
        std::vector<std::vector<simulate::SessionResult>> each_run;
        // Repetitions run one after another on the same results and seed; the run number is what
        // differs between the calls.
        for (unsigned long long run = 0; run < runs; ++run) {
          each_run.push_back(simulate::simulate_recording(settings, results, count, tally,
                                                          interrupted, first_seed, run));
        }
        return each_run;
      });
  nb::object out = as_dict(tally, initial_cents);
  nb::list each;
  // The dicts are built only now, with the lock held again. They form one flat list in run order,
  // where "repetition" counts from 0.
  for (std::size_t run = 0; run < played.size(); ++run) {
    for (const auto& session : played[run]) {
      nb::dict one;
      one["outcome"] = outcome_name(session.outcome);
      one["balance"] = static_cast<double>(session.final_cents) / 100.0;
      one["spins"] = session.table_spins;
      one["staked_spins"] = session.staked_spins;
      one["repetition"] = run;
      each.append(one);
    }
  }
  out["session_results"] = each;
  return out;
}

}  // namespace velloran
