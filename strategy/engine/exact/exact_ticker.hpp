// Keeps a long exact-odds computation answerable: about every 10 ms of work it
// asks the caller's poll whether to stop.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

class Ticker {
 public:
  explicit Ticker(const Poll& cancelled) : cancelled_(cancelled), last_(Clock::now()) {}

  /// Counts `work` small steps; throws Cancelled when the poll says stop.
  void tick(std::uint64_t work = 1) {
    pending_ += work;
    if (pending_ >= kStepsPerClockRead) {
      pending_ = 0;
      const auto now = Clock::now();
      if (now - last_ >= kPollInterval) {
        last_ = now;
        if (cancelled_ && cancelled_()) throw Cancelled();
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A step is a few nanoseconds to a few hundred; reading the clock every few
  // thousand of them costs nothing and still sees each 10 ms go by.
  static constexpr std::uint64_t kStepsPerClockRead = 2048;
  static constexpr std::chrono::milliseconds kPollInterval{10};

  const Poll& cancelled_;
  Clock::time_point last_;
  std::uint64_t pending_ = 0;
};

}  // namespace velloran::exact
