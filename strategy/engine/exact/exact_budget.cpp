#include "engine/exact/exact_budget.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velloran::exact {

struct Claim {
  std::uint64_t ticket = 0;  // arrival order
  std::uint64_t held = 0;    // by all of its reservations
  bool waiting = false;      // for memory that others hold
  // Opened by a reservation made outside within_budget(): nothing starts its
  // work again, so where it would have to give way it is refused instead.
  bool owned_by_reservation = false;
};

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

struct Shared {
  std::mutex mutex;
  std::condition_variable freed;
  std::uint64_t used = 0, peak = 0;
  std::uint64_t budget = kMemoryBudget;
  std::uint64_t next_ticket = 0;
  std::vector<Claim*> claims;  // open claims, in arrival order
};

Shared& shared() {
  static Shared* state = new Shared;  // never destroyed: threads may outlive static teardown
  return *state;
}

thread_local Claim* this_thread_claim = nullptr;

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

/// Waits a poll interval for memory given back, then asks the caller whether
/// to stop (without the lock: the poll may wait for the interpreter).
void wait_a_little(std::unique_lock<std::mutex>& lock, const Poll& cancelled) {
  shared().freed.wait_for(lock, kPollInterval);
  lock.unlock();
  const bool stop = cancelled && cancelled();
  lock.lock();
  if (stop) throw Cancelled();
}

}  // namespace

namespace budget_detail {

Claim* open_claim() {
  if (this_thread_claim != nullptr) return nullptr;
  Shared& s = shared();
  auto* claim = new Claim;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    claim->ticket = s.next_ticket++;
    s.claims.push_back(claim);
  }
  this_thread_claim = claim;
  return claim;
}

void close_claim(Claim* claim) {
  Shared& s = shared();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.claims.erase(std::find(s.claims.begin(), s.claims.end(), claim));
  }
  this_thread_claim = nullptr;
  delete claim;
  s.freed.notify_all();
}

void await_turn(Claim* claim, const Poll& cancelled) {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Claims are kept in arrival order: the earlier ones stand before this one.
  while (s.claims.front() != claim) wait_a_little(lock, cancelled);
}

}  // namespace budget_detail

Reservation::Reservation(const Poll& cancelled) : cancelled_(cancelled), claim_(this_thread_claim) {
  if (claim_ == nullptr) {
    claim_ = budget_detail::open_claim();
    claim_->owned_by_reservation = true;
  }
}

Reservation::~Reservation() {
  Shared& s = shared();
  if (held_ > 0) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.used -= held_;
    claim_->held -= held_;
  }
  if (claim_->owned_by_reservation) {
    budget_detail::close_claim(claim_);
  } else if (held_ > 0) {
    s.freed.notify_all();
  }
}

void Reservation::hold(std::uint64_t bytes) {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  const std::uint64_t need = claim_->held - held_ + bytes;
  if (need > s.budget) {
    throw TooLarge("the exact odds of these settings need more than the " + mebibytes(s.budget) +
                   " of memory they may take: choose a larger base_unit or a smaller goal or "
                   "max_loss");
  }
  if (bytes > held_) {
    for (;;) {
      const std::uint64_t others = s.used - claim_->held;
      const bool earlier_waits = std::any_of(s.claims.begin(), s.claims.end(), [&](const Claim* c) {
        return c->ticket < claim_->ticket && c->waiting;
      });
      if (others + need <= s.budget && !earlier_waits) break;
      claim_->waiting = true;
      // When every claim holding memory waits, the latest of them that can
      // start again gives way; when none can, the latest of them is refused.
      const Claim *latest_holder = nullptr, *latest_restartable = nullptr;
      bool all_wait = true;
      for (const Claim* c : s.claims) {
        if (c->held == 0) continue;
        all_wait = all_wait && c->waiting;
        latest_holder = c;
        if (!c->owned_by_reservation) latest_restartable = c;
      }
      const Claim* gives_way = latest_restartable ? latest_restartable : latest_holder;
      if (all_wait && gives_way == claim_) {
        claim_->waiting = false;
        if (claim_->owned_by_reservation) {
          throw TooLarge(
              "the exact odds solved in other threads hold the memory this solve "
              "needs (" +
              mebibytes(s.budget) + " in all): solve fewer settings at once");
        }
        throw budget_detail::Yield{};
      }
      try {
        wait_a_little(lock, cancelled_);
      } catch (...) {
        claim_->waiting = false;
        throw;
      }
    }
    claim_->waiting = false;
  }
  s.used = s.used - held_ + bytes;
  claim_->held = need;
  s.peak = std::max(s.peak, s.used);
  const bool gave_back = bytes < held_;
  held_ = bytes;
  lock.unlock();
  if (gave_back) s.freed.notify_all();
}

std::uint64_t memory_in_use() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.used;
}

std::uint64_t take_peak_memory() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::uint64_t peak = s.peak;
  s.peak = s.used;
  return peak;
}

std::uint64_t memory_budget(std::uint64_t set_to) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (set_to != ~std::uint64_t{0}) s.budget = set_to == 0 ? kMemoryBudget : set_to;
  return s.budget;
}

}  // namespace velloran::exact
