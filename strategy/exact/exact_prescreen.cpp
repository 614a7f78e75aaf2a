// States group by their running high, and a group is entered at the fresh
// stake with the balance at its high. When every stake is a whole number of
// cents, the moves inside a group depend only on the balance's distance below
// the high and on the level; the only bound that depends on the high itself is
// the loss floor, and a higher group lies further above it. So every later
// group holds a copy of the first group's states, and a way out of the first
// group to a high `rise` cents up leads from each group to the next one up.
// The chain therefore has at least
//   (groups at the first high + k rise below the goal line) x (first group's states),
// counted here with the session's own steps on a part of the first group.
#include "exact/exact_prescreen.hpp"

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

  std::unordered_set<std::uint64_t> seen;
  std::vector<State> queue{entry};
  std::uint64_t key = 0;
  if (!group_key(entry, entry.high, key)) return 0;
  seen.insert(key);
  std::int64_t rise = 0;  // the smallest way up seen so far, cents
  auto bound = [&] {
    const std::uint64_t groups = rise > 0 ? static_cast<std::uint64_t>(room / rise) + 1 : 1;
    return groups * seen.size();
  };
  const std::uint64_t budget = wanted / kShareOfWork + 1;
  for (std::size_t i = 0; i < queue.size() && seen.size() < budget; ++i) {
    ticker.tick(8);
    const Step step = rules.step(queue[i]);
    if (ends(step.kind)) continue;
    for (const State& next : {step.win, step.loss}) {
      if (next.high != entry.high) {
        const std::int64_t up = next.high - entry.high;
        if (up > 0 && (rise == 0 || up < rise)) rise = up;
        continue;
      }
      if (!group_key(next, entry.high, key)) return 0;
      if (seen.insert(key).second) queue.push_back(next);
    }
    if (bound() >= wanted) return bound();
  }
  return bound();
}

}  // namespace velloran::exact
