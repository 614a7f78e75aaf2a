/*
 * Copies the summed chances out of the cent map and sorts them with a bottom-up merge sort that
 * ticks as it goes. Order is decided on whole cents, and balances become doubles only afterwards.
 */
#include "engine/exact/exact_endings.hpp"

#include <algorithm>

namespace velloran::exact {

namespace {

using Ending = std::pair<std::int64_t, double>;

// Runs sorted at once before merging; small enough to sort between two polls.
constexpr std::size_t kRun = 4096;

/// Sorts by cents: runs, then merges of doubling width, polling between steps.
void sort_ticking(std::vector<Ending>& items, Ticker& ticker) {
  const auto by_cents = [](const Ending& a, const Ending& b) { return a.first < b.first; };
  const std::size_t n = items.size();
  for (std::size_t begin = 0; begin < n; begin += kRun) {
    // std::sort cannot tick midway, so the run's work is charged beforehand.
    ticker.tick(kRun * 8);
    std::sort(items.begin() + begin, items.begin() + std::min(n, begin + kRun), by_cents);
  }
  std::vector<Ending> merged(n);
  // With 10000 items the runs hold 4096, 4096 and 1808; the first pass merges two and copies the
  // third, the second joins 8192 with 1808.
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t begin = 0; begin < n; begin += 2 * width) {
      const std::size_t middle = std::min(n, begin + width), end = std::min(n, begin + 2 * width);
      std::size_t a = begin, b = middle, out = begin;
      while (a < middle || b < end) {
        ticker.tick();
        // The end tests come first, so neither index is read past its half.
        const bool take_a = b == end || (a < middle && items[a].first <= items[b].first);
        merged[out++] = take_a ? items[a++] : items[b++];
      }
    }
    // Each pass leaves its result in items, whichever buffer that was.
    items.swap(merged);
  }
}

}  // namespace

std::vector<std::pair<double, double>> Endings::ascending(Ticker& ticker) const {
  std::vector<Ending> items;
  items.reserve(by_cent_.size());
  by_cent_.for_each([&](std::int64_t cents, double probability) {
    ticker.tick();
    items.emplace_back(cents, probability);
  });
  sort_ticking(items, ticker);
  std::vector<std::pair<double, double>> out;
  out.reserve(items.size());
  for (const auto& [cents, probability] : items) {
    out.emplace_back(static_cast<double>(cents) / 100.0, probability);
  }
  return out;
}

}  // namespace velloran::exact
