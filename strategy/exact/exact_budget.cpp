#include "exact/exact_budget.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace velloran::exact {

namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable freed;
  std::uint64_t used = 0;
  int holders = 0;  // reservations holding more than nothing
  int waiting = 0;  // of those, the ones waiting for more
};

Shared& shared() {
  static Shared* state = new Shared;  // never destroyed: threads may outlive static teardown
  return *state;
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

Reservation::~Reservation() {
  if (held_ == 0) return;
  Shared& s = shared();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.used -= held_;
    --s.holders;
  }
  s.freed.notify_all();
}

void Reservation::hold(std::uint64_t bytes) {
  Shared& s = shared();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (bytes > kMemoryBudget) {
    throw TooLarge("the exact odds of these settings need more than the " +
                   mebibytes(kMemoryBudget) +
                   " of memory they may take: choose a larger base_unit or a smaller goal or "
                   "max_loss");
  }
  const bool was_holding = held_ > 0;
  if (bytes > held_) {
    while (s.used - held_ + bytes > kMemoryBudget) {
      // Others hold the memory. Wait while one of them runs; when all of them
      // wait for memory as well, nobody would ever give any back.
      const int others = s.holders - (was_holding ? 1 : 0);
      const int others_waiting = s.waiting;
      if (others - others_waiting <= 0) {
        throw TooLarge("the exact odds solved in other threads hold the memory this solve needs (" +
                       mebibytes(kMemoryBudget) + " in all): solve fewer settings at once");
      }
      if (was_holding) ++s.waiting;
      s.freed.wait_for(lock, std::chrono::milliseconds(10));
      if (was_holding) --s.waiting;
      lock.unlock();
      const bool stop = cancelled_ && cancelled_();
      lock.lock();
      if (stop) throw Cancelled();
    }
  }
  s.used = s.used - held_ + bytes;
  if (!was_holding && bytes > 0) ++s.holders;
  if (was_holding && bytes == 0) --s.holders;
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

}  // namespace velloran::exact
