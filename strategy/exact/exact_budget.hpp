// One memory budget for every exact-odds solve of the process. Solves run
// without the interpreter lock, so several threads solve at once; each holds a
// reservation that it grows before it takes the memory, so that together they
// never hold more than the budget.
#pragma once

#include <cstdint>

#include "exact/exact_odds.hpp"

namespace velloran::exact {

/// A solve's share of the budget, given back when it ends.
class Reservation {
 public:
  explicit Reservation(const Poll& cancelled) : cancelled_(cancelled) {}
  ~Reservation();
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  /// Holds `bytes` from now on. Growing past what is free waits while another
  /// solve runs that may give memory back; throws TooLarge when this solve alone
  /// would pass the budget, or when every other holder waits too (one must
  /// yield), and Cancelled when the poll says stop while it waits.
  void hold(std::uint64_t bytes);

 private:
  const Poll& cancelled_;
  std::uint64_t held_ = 0;
};

/// Bytes held by all solves of the process now (for tests and benchmarks).
std::uint64_t memory_in_use();

}  // namespace velloran::exact
