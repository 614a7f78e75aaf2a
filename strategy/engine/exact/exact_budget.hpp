// One memory budget for every exact solve of the process. Solves run without
// the interpreter lock, so several threads solve at once. Each thread's solve
// is a claim on the budget, numbered in arrival order; its reservations grow
// before they take the memory, so that all claims together never hold more
// than the budget.
//
// A claim that would pass the budget on its own is refused at once. One that
// fits alone waits for the memory others hold: claims are served in arrival
// order (a later claim does not grow past an earlier one that waits). When
// every claim that holds memory waits, none would ever give any back: the
// latest of them gives all of its memory back, waits until every earlier claim
// has ended and starts its solve again. Waits poll the caller every 10 ms.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/exact/exact_odds.hpp"

namespace velloran::exact {

struct Claim;

namespace budget_detail {

/// Thrown through a solve whose claim must give its memory back and start over;
/// no std::exception, so that nothing but the claim's own start catches it.
struct Yield {};

Claim* open_claim();                                   // null when this thread already has one
void close_claim(Claim* claim);                        // given back, and no longer this thread's
void await_turn(Claim* claim, const Poll& cancelled);  // until every earlier claim ended

}  // namespace budget_detail

/// Runs `work` as this thread's claim on the budget (or within the claim that
/// already runs it), starting it again when the claim had to give way.
template <class Work>
auto within_budget(const Poll& cancelled, Work&& work) {
  Claim* claim = budget_detail::open_claim();
  if (claim == nullptr) return work();
  struct Close {
    Claim* claim;
    ~Close() { budget_detail::close_claim(claim); }
  } close{claim};
  for (;;) {
    try {
      return work();
    } catch (const budget_detail::Yield&) {
      budget_detail::await_turn(claim, cancelled);
    }
  }
}

/// A part of this thread's claim, given back when it ends. Made outside
/// within_budget(), it is a claim of its own that cannot start its work again:
/// where it would have to give way it is refused with TooLarge instead.
class Reservation {
 public:
  explicit Reservation(const Poll& cancelled);
  ~Reservation();
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  /// Holds `bytes` from now on. Throws TooLarge when the claim alone would pass
  /// the budget, Cancelled when the poll says stop while it waits.
  void hold(std::uint64_t bytes);
  std::uint64_t held() const { return held_; }

 private:
  const Poll& cancelled_;
  Claim* claim_;
  std::uint64_t held_ = 0;
};

/// Bytes held by all claims of the process now.
std::uint64_t memory_in_use();

/// The most bytes held at once since the last call, which starts the count
/// again from what is held now (for tests and benchmarks).
std::uint64_t take_peak_memory();

/// The budget (kMemoryBudget unless changed); a test may set a smaller one.
/// 0 restores kMemoryBudget. Returns the budget now in force.
std::uint64_t memory_budget(std::uint64_t set_to = ~std::uint64_t{0});

}  // namespace velloran::exact
