// States group by their running high, and a group is entered at the fresh
// stake with the balance at its high. When every stake is a whole number of
// cents, the moves inside a group depend only on the balance's distance below
// the high and on the level; the only bound that depends on the high itself is
// the loss floor, and a higher group lies further above it. So every later
// group holds a copy of the first group's states, and a way out of the first
// group to a high `rise` cents up leads from each group to the next one up.
// Every high below the goal line that is a sum of the first group's rises is
// therefore reached, and a group holds a copy of every group below it: the
// chain has at least the sum over those highs of the states of a group counted
// at or below each, counted here with the session's own steps on a few groups.
#include "engine/exact/exact_prescreen.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velloran::exact {

namespace {

constexpr int kLevelBits = 12;
constexpr int kLevelOffset = 1 << (kLevelBits - 1);
constexpr std::int64_t kLargestDepth = std::int64_t{1} << (63 - kLevelBits);

// The part of the chain's work spent on the bound: at most this share of the bound.
constexpr std::uint64_t kShareOfWork = 16;

/// A state of the group with high `high` as one word: depth below the high, level.
bool group_key(const State& s, std::int64_t high, std::uint64_t& key) {
  const std::int64_t depth = high - s.balance;
  const int level = s.level + kLevelOffset;
  if (depth < 0 || depth >= kLargestDepth || level < 0 || level >= (1 << kLevelBits)) return false;
  key = (static_cast<std::uint64_t>(depth) << kLevelBits) | static_cast<std::uint64_t>(level);
  return true;
}

/// The states of the group at `high`, entered as `entry` is, counted up to `cap`;
/// the rises out of it, in cents, go to `rises` when given.
std::uint64_t group_states(const SessionRules& rules, const State& entry, std::int64_t room,
                           std::uint64_t cap, std::unordered_set<std::int64_t>* rises,
                           Ticker& ticker, bool& countable) {
  std::unordered_set<std::uint64_t> seen;
  std::vector<State> queue{entry};
  std::uint64_t key = 0;
  countable = group_key(entry, entry.high, key);
  if (!countable) return 0;
  seen.insert(key);
  for (std::size_t i = 0; i < queue.size() && seen.size() < cap; ++i) {
    ticker.tick(8);
    const Step step = rules.step(queue[i]);
    if (ends(step.kind)) continue;
    for (const State& next : {step.win, step.loss}) {
      if (next.high != entry.high) {
        const std::int64_t up = next.high - entry.high;
        if (rises && up > 0 && up <= room) rises->insert(up);
        continue;
      }
      countable = group_key(next, entry.high, key);
      if (!countable) return 0;
      if (seen.insert(key).second) queue.push_back(next);
    }
  }
  return seen.size();
}

}  // namespace

std::uint64_t states_at_least(const SessionRules& rules, std::uint64_t wanted, Ticker& ticker) {
  if (!rules.whole_cent_stakes()) return 0;
  // The first group entered at the fresh stake. At the start, a mode other than
  // Conservative keeps Level on a win back at the starting balance, which no
  // later group does: there, the group after the first win is taken.
  State entry = rules.start();
  if (!rules.resets_at_start()) {
    const Step first = rules.step(entry);
    if (first.kind != Kind::play || first.win.high <= entry.high) return 0;
    entry = first.win;
  }
  // Groups from here up keep at least 1 cent below the goal line, so that
  // the goal test reads them as the whole cents say.
  const std::int64_t room = rules.goal_line_cents() - 2 - entry.high;
  if (room < 0) return 0;

  // The highs reached by sums of the first group's rises, counted over as much
  // of the room as the work allows.
  const std::uint64_t budget = wanted / kShareOfWork + 1;
  std::unordered_set<std::int64_t> found;
  bool countable = true;
  const std::uint64_t first =
      group_states(rules, entry, room, budget / 2, &found, ticker, countable);
  if (!countable) return 0;
  const std::vector<std::int64_t> rises(found.begin(), found.end());
  std::int64_t covered = room;
  if (!rises.empty())
    covered = std::min<std::int64_t>(room, static_cast<std::int64_t>(budget * 8 / rises.size()));
  std::vector<char> reached(static_cast<std::size_t>(covered) + 1, 0);
  reached[0] = 1;
  for (std::int64_t high = 0; high <= covered; ++high) {
    if (!reached[high]) continue;
    ticker.tick(rises.size());
    for (std::int64_t rise : rises) {
      if (rise <= covered - high) reached[high + rise] = 1;
    }
  }
  // Higher groups have more room above the loss floor and hold more states:
  // a few groups further up, each counted, bound the groups above them.
  constexpr int kSamples = 8;
  std::uint64_t total = 0, size = first;
  std::int64_t from = 0;
  for (int sample = 1; sample <= kSamples; ++sample) {
    const std::int64_t to = sample == kSamples ? covered + 1 : covered * sample / kSamples;
    for (std::int64_t high = from; high < to; ++high) total += reached[high] ? size : 0;
    if (total >= wanted) return total;
    from = to;
    if (sample < kSamples) {
      const State higher{entry.balance + from, entry.high + from, entry.level};
      const std::uint64_t counted =
          group_states(rules, higher, room, budget / (2 * kSamples), nullptr, ticker, countable);
      if (countable) size = std::max(size, counted);
    }
  }
  return total;
}

}  // namespace velloran::exact
