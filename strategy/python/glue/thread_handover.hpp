// Lets the host's other Python threads run during a long computation whose
// only calls are C-level host functions, which never reach the interpreter's
// own thread switch.
#pragma once

#include <nanobind/nanobind.h>

#include <chrono>

namespace velloran {

/// Hands the interpreter lock to a waiting thread at most once per two switch
/// intervals. A waiting thread asks for the lock only after one interval
/// (sys.getswitchinterval()) in which it has not changed hands; releasing it
/// more often resets that wait and starves the thread. Released less often,
/// the release finds the request pending, and the interpreter then passes the
/// lock to the waiting thread before this one takes it back.
class ThreadHandover {
 public:
  /// Releases and re-takes the lock when two switch intervals passed since the last release.
  void offer();

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point next_{};
};

}  // namespace velloran
