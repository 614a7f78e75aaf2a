// The exact functions' arguments as the host gives them: checked as the
// offline functions check them, then read into plain settings; and the solve
// of a session run without the interpreter lock.
#pragma once

#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "engine/exact/exact_odds.hpp"
#include "python/glue/errors.hpp"

namespace velloran::exact_args {

namespace nb = nanobind;

/// A checked money value as a double: ints of countable size convert exactly,
/// ints past a double's range read as infinity.
double as_double(nb::handle value);

/// The session settings of the four money arguments, a mode (None: the
/// simulator's rules) and a street limit (None: no limit), all checked.
exact::Settings checked_settings(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                                 nb::handle max_loss, nb::handle mode, nb::handle street_limit);

/// Checks a mode and a street limit alone, as checked_settings does.
void require_rules(nb::handle mode, nb::handle street_limit);

/// A waiting count, a whole number 0 or more (capped where its mean is infinite),
/// before whether the rules can wait is asked.
double wait_count(nb::handle wait);

/// A live session's waiting count, checked as the waiting phase checks it; a
/// count above 0 needs the live-session rules (the simulator never waits).
double checked_wait(nb::handle wait, const exact::Settings& settings);

/// Every poll of the caller that `unlocked` made so far, in all threads (the tests
/// of Ctrl-C count the polls a solve makes after the interrupt).
inline std::atomic<std::uint64_t> polls_made{0};

/// A cap in table spins: None (no cap, -1) or an int from 0 to kLargestCap.
long long checked_max_spins(nb::handle max_spins);

/// Runs `work` without the interpreter lock, handing it a poll that takes the
/// lock back about every 10 ms to let a pending Ctrl-C through. A chain past
/// the bound or settings it cannot solve (std::invalid_argument) become
/// ValueError, Ctrl-C its KeyboardInterrupt.
template <typename Work>
auto unlocked(const Work& work) {
  const exact::Poll interrupted = [] {
    polls_made.fetch_add(1, std::memory_order_relaxed);
    nb::gil_scoped_acquire lock;
    return PyErr_CheckSignals() != 0;
  };
  try {
    nb::gil_scoped_release released;
    return work(interrupted);
  } catch (const exact::Cancelled&) {
    throw nb::python_error();  // the KeyboardInterrupt (or other) that the poll left set
  } catch (const exact::TooLarge& e) {
    raise_error(PyExc_ValueError, e.what());
  } catch (const std::invalid_argument& e) {
    raise_error(PyExc_ValueError, e.what());
  }
}

}  // namespace velloran::exact_args
