#include "engine/exact/exact_odds.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/chain/ending_tally.hpp"
#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_cent_map.hpp"
#include "engine/exact/exact_chain.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_endings.hpp"
#include "engine/exact/exact_prescreen.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_through_entry.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/exact/exact_visits.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::exact {

using money::round2_fast;

namespace {

constexpr const char* kAdvice = "choose a larger base_unit or a smaller goal or max_loss";

/// A count in a few significant digits, for any size a double holds.
std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

}  // namespace

TooLarge more_states_than(std::uint64_t max_states) {
  return TooLarge("the chain of these settings has more than " + std::to_string(max_states) +
                  " states, the most the exact odds solve (some two seconds of work): " + kAdvice);
}

double estimated_states(const Settings& settings) {
  // The chain holds about one state per half stake of the goal (the running
  // highs) times one per stake of the loss limit (how far below the high a
  // session can be). Measured chains have 0.9 to 35 times this many states.
  const double stake = round2_fast(8.0 * settings.base_unit);
  if (!(stake > 0)) return 0;
  const double goal = std::max(round2_fast(settings.goal), 0.0);
  const double loss = std::max(round2_fast(settings.max_loss), 0.0);
  return (goal / stake + 1) * (loss / stake + 1);
}

double estimated_group_states(const Settings& settings) {
  const double stake = round2_fast(8.0 * settings.base_unit);
  if (!(stake > 0)) return 0;
  return std::max(round2_fast(settings.max_loss), 0.0) / stake + 1;
}

namespace {

/// Bytes per state of the group being solved, counted generously: the builder's
/// table and queue, the group, and the solve of its visits (exact_visits.cpp).
constexpr std::uint64_t kBytesPerGroupState = 160;
// A node of a hash map or tree, with its share of the buckets.
constexpr std::uint64_t kNodeBytes = 64;

/// Groups found and not yet solved, each with the chance of entering it, taken
/// in ascending order of their high: each after all the groups that lead into it.
class PendingGroups {
 public:
  bool empty() const { return highs_.empty(); }
  std::int64_t lowest() const { return highs_.top(); }
  std::size_t size() const { return highs_.size(); }

  void add(std::int64_t high, double chance) {
    if (chance_.add(high, chance)) highs_.push(high);
  }

  /// The lowest high and its chance, taken out.
  std::pair<std::int64_t, double> pop() {
    const std::int64_t high = highs_.top();
    highs_.pop();
    return {high, chance_.take(high)};
  }

 private:
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> highs_;
  CentMap chance_;
};

/// The states and work of the chain of `rules`, counted by building every
/// group without solving it, up to the first count past the work bound.
ChainCount count_by_building(const SessionRules& rules, GroupBuilder& builder, Ticker& ticker) {
  ChainCount count;
  PendingGroups pending;
  pending.add(rules.start().high, 0.0);
  Chain group;
  std::vector<double> visits;
  std::vector<std::uint32_t> scratch;
  const int entry_level = rules.start().level;
  while (!pending.empty() && count.work_at_least <= kWorkBound) {
    const std::int64_t high = pending.pop().first;
    const auto states =
        static_cast<double>(builder.build({high, high, entry_level}, kNoStateBound, 0, group));
    const bool cycles = !visits_through_entry(group, visits, scratch, ticker);
    count.states_at_least += states;
    count.work_at_least += states * (cycles ? kCycleWeight : 1.0);
    for (std::size_t v = 0; v < group.size(); ++v) {
      if (group.kind[v] == Kind::exit) pending.add(group.balance[v], 0.0);
    }
  }
  count.bounded = pending.empty();
  count.states_at_most = count.bounded ? count.states_at_least : HUGE_VAL;
  count.work_at_most = count.bounded ? count.work_at_least : HUGE_VAL;
  return count;
}

/// Each ending's chance, and each final balance's, in [0, 1] and summing to 1.
void settle_probabilities(Odds& odds) {
  settle_chances([&](auto&& f) {
    for (double* part : {&odds.goal, &odds.loss_limit, &odds.table_limit, &odds.endless}) f(*part);
  });
  settle_chances([&](auto&& f) {
    for (auto& ending : odds.final_balances) f(ending.second);
  });
}

/// Adds a solved group's visits, scaled by the group's inflow, to the odds.
class Totals {
 public:
  explicit Totals(const SessionRules& rules) : tally_(rules.initial_cents()) {}

  void add(const Chain& group, const GroupBuilder& builder, const std::vector<double>& visits,
           double inflow, PendingGroups& pending) {
    // A wait comes before the session's first staked round and before every
    // staked round after a win: the wins into this group are its inflow. Those
    // inside the group are counted at the win.
    if (!ends(group.kind[0])) odds_.expected_waits += inflow;
    for (std::size_t v = 0; v < group.size(); ++v) {
      const double p = visits[v] * inflow;
      switch (group.kind[v]) {
        case Kind::play: {
          odds_.expected_spins += p;
          const std::uint32_t w = group.next[v][0];
          if (group.kind[w] != Kind::exit && !ends(group.kind[w])) odds_.expected_waits += p * kWin;
          if (p > 0) {
            odds_.highest_level =
                std::max(odds_.highest_level, builder.level(static_cast<std::uint32_t>(v)));
          }
          continue;
        }
        case Kind::frozen:
          continue;
        case Kind::exit:
          pending.add(group.balance[v], p);
          continue;
        default:
          break;
      }
      tally_.add(odds_, group.kind[v], group.balance[v], p);
    }
  }

  Odds& odds() { return odds_; }
  std::size_t endings() const { return tally_.balances().size(); }

  Odds finish(Ticker& ticker) {
    tally_.close(odds_, ticker);
    settle_probabilities(odds_);
    return odds_;
  }

  /// The odds of a session whose goal line the pending groups' highs reach:
  /// each of those groups is for it one state, the goal ending at its entry,
  /// added in the order its own solve adds them.
  Odds ended_at(PendingGroups pending, Ticker& ticker) const {
    Totals copy = *this;
    while (!pending.empty()) {
      const auto [high, inflow] = pending.pop();
      ticker.tick();
      const double p = 1.0 * inflow;
      copy.odds_.states += 1;
      copy.tally_.add(copy.odds_, Kind::goal, high, p);
    }
    return copy.finish(ticker);
  }

 private:
  Odds odds_;
  chain::EndingTally<Endings> tally_;
};

/// Refuses, before any work, settings whose largest group alone would take
/// more than the memory budget, or whose rough estimate is well past the work
/// bound (measured chains have at least 0.9 times as many states).
void refuse_at_once(const Settings& settings) {
  const double group = estimated_group_states(settings);
  const std::uint64_t budget = memory_budget();
  if (group * static_cast<double>(kBytesPerGroupState) > static_cast<double>(budget)) {
    throw TooLarge("the chain of these settings would have about " +
                   rough(estimated_states(settings)) + " states in groups of about " +
                   rough(group) +
                   " that share one running high, each of which needs more than the " +
                   std::to_string(budget >> 20) +
                   " MiB of memory the exact odds may take: choose a larger base_unit or a "
                   "smaller max_loss");
  }
  const double estimate = estimated_states(settings);
  if (estimate > 2.0 * kWorkBound) {
    throw TooLarge("the chain of these settings would have about " + rough(estimate) +
                   " states, more than the " + rough(kWorkBound) +
                   " states of work the exact odds take on: " + kAdvice);
  }
}

/// Refuses settings whose chain's work, counted before any group is solved,
/// passes the work bound; `builder` holds the memory of the groups it counts.
void refuse_past_the_work(const SessionRules& rules, GroupBuilder& builder, Ticker& ticker,
                          const std::function<void(std::uint64_t)>& hold) {
  ChainCount count = count_chain(rules, builder, ticker, hold);
  if (!count.bounded) count = count_by_building(rules, builder, ticker);
  if (count.work_at_most <= kWorkBound) return;
  const bool certain = count.work_at_least > kWorkBound;
  throw TooLarge(
      "the chain of these settings needs " +
      (certain ? "at least " + rough(count.work_at_least) : "up to " + rough(count.work_at_most)) +
      " states of work (" + rough(count.states_at_least) +
      " states at least, counted before solving), more than the " + rough(kWorkBound) +
      " the exact odds take on (half a minute at most): " + kAdvice);
}

/// Bytes of the maps of pending groups and final balances, held with a group.
std::uint64_t map_bytes(std::size_t entries) { return entries * kNodeBytes; }

/// Refuses, before any group is solved, settings past the memory budget or the
/// work bound.
void refuse_what_is_too_large(const Settings& settings, const Poll& cancelled) {
  refuse_at_once(settings);
  Ticker ticker(cancelled);
  const SessionRules rules(settings);
  Reservation reservation(cancelled);
  std::size_t largest_group = 0;
  std::uint64_t counted_bytes = 0;  // what the count takes besides its groups
  const auto hold = [&] { reservation.hold(largest_group * kBytesPerGroupState + counted_bytes); };
  GroupBuilder builder(rules, ticker, [&](std::size_t group_states) {
    largest_group = std::max(largest_group, group_states);
    hold();
  });
  refuse_past_the_work(rules, builder, ticker, [&](std::uint64_t bytes) {
    counted_bytes = std::max(counted_bytes, bytes);
    hold();
  });
}

std::atomic<std::uint64_t> solved_so_far{0};

/// The highs up to which the group just built at `high` repeats, shifted: below
/// the first high at which one of its loss-limit states would stake, and below
/// the goal line (every balance of a group lies at or below its high).
std::int64_t copies_of(const Chain& group, const GroupBuilder& builder, const SessionRules& rules,
                       std::int64_t high) {
  std::int64_t below = rules.goal_from();
  for (std::size_t v = 0; v < group.size(); ++v) {
    if (group.kind[v] != Kind::loss_limit) continue;
    const std::int64_t short_by =
        rules.fits_from(builder.level(static_cast<std::uint32_t>(v))) - group.balance[v];
    below = std::min(below, high + short_by);
  }
  return below;
}

/// The balance of a goal line as the session computes it, in the settings' rounding.
double goal_line(const Settings& settings) {
  return round2_fast(settings.initial_balance) + round2_fast(settings.goal);
}

/// Solves the chain of `settings` and hands `at_line(k, odds)` the odds of the
/// session with goal line lines[k] (ascending, none above the chain's own) as
/// soon as the walk reaches it: just before the first group whose high reaches
/// that line. Returns the chain's own odds.
Odds walk(const Settings& settings, const std::vector<double>& lines,
          const std::function<void(std::size_t, Odds)>& at_line, const Poll& cancelled,
          std::uint64_t max_states) {
  refuse_what_is_too_large(settings, cancelled);
  Ticker ticker(cancelled);
  const SessionRules rules(settings);
  Totals totals(rules);
  Odds& odds = totals.odds();
  PendingGroups pending;
  pending.add(rules.start().high, 1.0);
  // Memory is held before it is taken: for the largest group so far and the maps.
  Reservation reservation(cancelled);
  std::size_t largest_group = 0;
  const auto hold_memory = [&](std::size_t group_states) {
    largest_group = std::max(largest_group, group_states);
    reservation.hold(largest_group * kBytesPerGroupState +
                     map_bytes(pending.size() + totals.endings()));
  };
  GroupBuilder builder(rules, ticker, hold_memory);
  Chain group;
  const int entry_level = rules.start().level;
  std::vector<double> visits, previous;
  std::vector<std::uint32_t> scratch;
  VisitsSolver solver;
  // With whole-cent moves, a group at a higher high is a copy of the last group
  // built, shifted, until the high lets one of its loss-limit states stake: the
  // groups entered below copies_below are those copies, with
  // the same visits where they came from the solve through the entry (which
  // depends on the group's shape alone).
  const bool shifts = rules.shift_invariant();
  bool copies = false;
  std::int64_t copies_below = 0, group_high = 0;
  std::uint64_t built_states = 0;
  std::size_t next_line = 0;
  while (!pending.empty()) {
    // Groups are taken by rising high: every group below a line is solved when
    // the lowest pending high reaches it.
    while (next_line < lines.size() &&
           static_cast<double>(pending.lowest()) / 100.0 >= lines[next_line]) {
      at_line(next_line, totals.ended_at(pending, ticker));
      ++next_line;
    }
    const auto [high, inflow] = pending.pop();
    std::uint64_t group_states = built_states;
    if (copies && high < copies_below) {
      if (group_states > max_states - odds.states) throw more_states_than(max_states);
      ticker.tick(group.size());
      for (std::int64_t& balance : group.balance) balance += high - group_high;
    } else {
      group_states =
          builder.build({high, high, entry_level}, max_states - odds.states, max_states, group);
      hold_memory(group.size());
      built_states = group_states;
      // Most groups have no cycle but through their entry; the others take the
      // general solve, starting from the previous such group: with whole-cent
      // stakes, groups are copies of each other but near the loss floor. A group
      // of the last such group's shape has its cycles too.
      copies = !solver.repeats(group) && visits_through_entry(group, visits, scratch, ticker);
      if (!copies) {
        visits = solver.solve(group, previous, ticker);
        previous = visits;
      }
      // Only groups above the start's: a mode other than Conservative keeps Level
      // on a win back at the starting balance, which no later group does.
      copies = copies && shifts && (rules.resets_at_start() || high > rules.initial_cents());
      if (copies) copies_below = copies_of(group, builder, rules, high);
    }
    group_high = high;
    odds.states += group_states;
    solved_so_far.fetch_add(group_states, std::memory_order_relaxed);
    totals.add(group, builder, visits, inflow, pending);
  }
  Odds whole = totals.finish(ticker);
  // Lines the chain never reaches end as the chain does.
  for (; next_line < lines.size(); ++next_line) at_line(next_line, whole);
  return whole;
}

/// solve_goals() within the claim of its thread on the memory budget.
std::vector<GoalOdds> solve_goals_in_claim(const Settings& settings,
                                           const std::vector<double>& goals, const Poll& cancelled,
                                           std::uint64_t max_states) {
  std::vector<GoalOdds> answers(goals.size());
  // Goals by rising line; the unsolved ones are walked again in the chain of
  // the largest of them as long as one is left whose estimate is within reach.
  std::vector<std::size_t> order(goals.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  const auto with_goal = [&](std::size_t k) {
    Settings one = settings;
    one.goal = goals[k];
    return one;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return goal_line(with_goal(a)) < goal_line(with_goal(b));
  });
  // A goal whose own chain is refused is left unsolved.
  std::vector<std::size_t> left;
  for (std::size_t k : order) {
    try {
      refuse_what_is_too_large(with_goal(k), cancelled);
      left.push_back(k);
    } catch (const TooLarge&) {
    }
  }
  while (!left.empty()) {
    std::vector<double> lines;
    for (std::size_t k : left) lines.push_back(goal_line(with_goal(k)));
    std::vector<bool> reached(left.size(), false);
    const auto at_line = [&](std::size_t i, Odds odds) {
      reached[i] = true;
      // Past a bound given, that goal's own chain is refused.
      if (odds.states <= max_states) answers[left[i]] = {true, std::move(odds)};
    };
    try {
      walk(with_goal(left.back()), lines, at_line, cancelled, max_states);
    } catch (const TooLarge&) {
      // The largest goal's own chain is refused (past a bound given, or a state
      // the chain cannot count); the lines not reached yet are walked again in
      // the chain of the next largest.
    }
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i + 1 < left.size(); ++i) {
      if (!reached[i]) again.push_back(left[i]);
    }
    left.swap(again);
  }
  return answers;
}

}  // namespace

Odds solve(const Settings& settings, const Poll& cancelled, std::uint64_t max_states) {
  return within_budget(cancelled, [&] {
    return walk(settings, {}, [](std::size_t, const Odds&) {}, cancelled, max_states);
  });
}

std::uint64_t states_solved() { return solved_so_far.load(std::memory_order_relaxed); }

std::vector<GoalOdds> solve_goals(const Settings& settings, const std::vector<double>& goals,
                                  const Poll& cancelled, std::uint64_t max_states) {
  return within_budget(
      cancelled, [&] { return solve_goals_in_claim(settings, goals, cancelled, max_states); });
}

}  // namespace velloran::exact
