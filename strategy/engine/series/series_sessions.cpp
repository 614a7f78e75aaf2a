#include "engine/series/series_sessions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_capped.hpp"
#include "engine/exact/exact_rules.hpp"
#include "engine/exact/exact_table_time.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

std::int64_t cents(double amount) { return std::llround(amount * 100.0); }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

constexpr int kFurthestLevel = 2000;

// Bytes per state of the group being walked, counted generously: its slot in
// the table (two per state, and the old table while it grows) and its place in
// the queue (and the old queue while it grows).
constexpr std::uint64_t kBytesPerWalkedState = 96;
// A pending high in its ordered set.
constexpr std::uint64_t kBytesPerHigh = 64;

/// The states of one group (one running high) seen so far, by their distance
/// below the high and their Level: open addressing, grown between polls.
class GroupSeen {
 public:
  GroupSeen(Ticker& ticker, Reservation& reservation, std::uint64_t& other_bytes)
      : ticker_(ticker), reservation_(reservation), other_bytes_(other_bytes) {}

  void clear(std::int64_t high) {
    high_ = high;
    std::fill(slots_.begin(), slots_.end(), 0);
    ticker_.tick(slots_.size() / 8);
    count_ = 0;
  }

  /// True when the state is new to the group.
  bool insert(const State& state) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    return place(key(state));
  }

  /// Holds the memory of a group of up to `states` states.
  void hold(std::size_t states) {
    largest_ = std::max(largest_, states);
    reservation_.hold(largest_ * kBytesPerWalkedState + other_bytes_);
  }

 private:
  std::uint64_t key(const State& state) const {
    const std::int64_t depth = high_ - state.balance;
    if (depth < 0 || depth >= (std::int64_t{1} << 46) || state.level < -32768 ||
        state.level >= 32768) {
      throw TooLarge("a state of these settings lies outside what the series can follow");
    }
    // + 1: a key is never 0, which marks an empty slot.
    return ((static_cast<std::uint64_t>(depth) << 16) |
            static_cast<std::uint64_t>(state.level + 32768)) +
           1;
  }

  bool place(std::uint64_t k) {
    const std::size_t mask = slots_.size() - 1;
    std::uint64_t h = k * 0x9E3779B97F4A7C15ull;
    std::size_t slot = static_cast<std::size_t>(h ^ (h >> 29)) & mask;
    while (slots_[slot] != 0) {
      if (slots_[slot] == k) return false;
      slot = (slot + 1) & mask;
    }
    slots_[slot] = k;
    ++count_;
    return true;
  }

  void grow() {
    const std::size_t size = std::max<std::size_t>(slots_.size() * 2, 1024);
    hold(size / 2);
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.reserve(size);
    while (slots_.size() < size) {
      const std::size_t chunk = std::min<std::size_t>(size - slots_.size(), 1 << 16);
      slots_.insert(slots_.end(), chunk, 0);
      ticker_.tick(chunk);
    }
    count_ = 0;
    for (std::uint64_t k : old) {
      ticker_.tick();
      if (k != 0) place(k);
    }
  }

  Ticker& ticker_;
  Reservation& reservation_;
  std::uint64_t& other_bytes_;
  std::int64_t high_ = 0;
  std::size_t count_ = 0, largest_ = 0;
  std::vector<std::uint64_t> slots_;
};

}  // namespace

BankrollSignatures::BankrollSignatures(const Settings& settings, const char* what)
    : settings_(settings) {
  const SessionRules rules(settings);
  if (!rules.whole_cent_stakes()) {
    throw Unsolvable(std::string(what) +
                     " needs stakes in whole cents: with this base_unit a stake of the simulator "
                     "rules is not, and a session's outcomes would depend on the bankroll it "
                     "starts from");
  }
  goal_cents_ = cents(round2_fast(settings.goal));
  max_loss_cents_ = cents(round2_fast(settings.max_loss));
  // A stake is tested against the floor only below the goal line, so stakes
  // past goal + max loss never meet a boundary; live Levels below 1 stake less,
  // down to 0.00.
  const double largest = amount(goal_cents_ + max_loss_cents_ + 1);
  const int lowest = settings.rules == Rules::live ? -kFurthestLevel : 0;
  for (int level = settings.rules == Rules::live ? 1 : 0; level >= lowest; --level) {
    stakes_.push_back(rules.stake(level));
    if (rules.stake(level) == 0.0) break;
  }
  for (int level = settings.rules == Rules::live ? 2 : 1; level < kFurthestLevel; ++level) {
    if (!(rules.stake(level) <= largest)) break;
    stakes_.push_back(rules.stake(level));
  }
  if (stakes_.size() + 1 > Bits().size()) {
    throw Unsolvable(std::string(what) + " of these settings has too many stake levels to follow");
  }
}

BankrollSignatures::Bits BankrollSignatures::of(std::int64_t bankroll) const {
  // The session's own sums, formed as SessionRules forms them from this start.
  const double start = round2_fast(amount(bankroll));
  const double goal_line = start + round2_fast(settings_.goal);
  const double floor = start - round2_fast(settings_.max_loss);
  Bits bits;
  bits[0] = amount(bankroll + goal_cents_) < goal_line;
  for (std::size_t j = 0; j < stakes_.size(); ++j) {
    bits[1 + j] = amount(bankroll - max_loss_cents_ + cents(stakes_[j])) >= floor + stakes_[j];
  }
  return bits;
}

SessionsByBankroll::SessionsByBankroll(const Settings& settings, double wait, const Poll& cancelled,
                                       std::int64_t cap)
    : settings_(settings),
      wait_(wait),
      cancelled_(cancelled),
      cap_(cap),
      signatures_(settings, "a series"),
      outcomes_memory_(cancelled) {}

BankrollSignatures::Bits BankrollSignatures::met_by(std::int64_t bankroll,
                                                    const Poll& cancelled) const {
  Settings from_here = settings_;
  from_here.initial_balance = amount(bankroll);
  const SessionRules rules(from_here);
  const std::int64_t goal_line = bankroll + goal_cents_;
  const std::int64_t floor = bankroll - max_loss_cents_;
  const std::vector<double>& stakes = stakes_;
  Ticker ticker(cancelled);
  Bits met;
  // The walk holds one group of states at a time, as the session's own solve
  // does: a step keeps the running high or enters a higher group at its entry,
  // so groups are walked in ascending order of their high, each once.
  Reservation reservation(cancelled);
  std::uint64_t highs_bytes = 0;
  GroupSeen seen(ticker, reservation, highs_bytes);
  std::set<std::int64_t> highs{rules.start().high};
  const int entry_level = rules.start().level;
  std::vector<State> queue;
  while (!highs.empty()) {
    const std::int64_t high = *highs.begin();
    highs.erase(highs.begin());
    seen.clear(high);
    queue.clear();
    const State entry{high, high, entry_level};
    seen.insert(entry);
    queue.push_back(entry);
    for (std::size_t i = 0; i < queue.size(); ++i) {
      ticker.tick(8);
      const State state = queue[i];
      if (state.level == kEndlessLevel) continue;
      if (state.balance == goal_line) met[0] = true;
      const double stake = rules.stake(state.level);
      for (std::size_t j = 0; j < stakes.size(); ++j) {
        if (stakes[j] == stake && state.balance == floor + cents(stake)) met[1 + j] = true;
      }
      const Step step = rules.step(state);
      if (ends(step.kind)) continue;
      for (const State& next : {step.win, step.loss}) {
        if (next.high != high) {
          if (highs.insert(next.high).second) {
            highs_bytes = highs.size() * kBytesPerHigh;
            if (highs.size() % 1024 == 0) seen.hold(queue.capacity());
          }
        } else if (seen.insert(next)) {
          if (queue.size() == queue.capacity())
            seen.hold(std::max<std::size_t>(queue.size() * 2, 1024));
          queue.push_back(next);
        }
      }
    }
  }
  return met;
}

std::size_t SessionsByBankroll::kind_at(std::int64_t bankroll) {
  const Boundaries bits = signatures_.of(bankroll);
  auto same = [&](std::size_t k) {
    const Boundaries differ = bits ^ signature_of_[k];
    if (differ.none()) return true;
    // Only now is the walk worth its memory: most series never need it.
    if (!met_known_[k]) {
      met_by_[k] = signatures_.met_by(start_of_[k], cancelled_);
      met_known_[k] = true;
    }
    return (differ & met_by_[k]).none();
  };
  if (last_kind_ < kinds_.size() && same(last_kind_)) return last_kind_;
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    if (same(k)) return last_kind_ = k;
  }
  if (kinds_.size() >= kMaxSessionKinds) {
    throw TooLarge("the two-decimal sums of the goal line and loss floor round in more than " +
                   std::to_string(kMaxSessionKinds) +
                   " ways that matter over the bankrolls of this series, each a session of its "
                   "own: choose amounts in whole units or a shorter series");
  }
  Settings from_here = settings_;
  from_here.initial_balance = amount(bankroll);
  CappedOdds capped;
  if (cap_ >= 0) {
    // A session ended by its time limit too: the cap ends what would be endless.
    capped = solve_capped(from_here, wait_, static_cast<std::uint64_t>(cap_), cancelled_);
  } else {
    capped.odds = solve(from_here, cancelled_);
    capped.expected_table_spins = expected_table_spins(capped.odds, wait_);
  }
  const Odds& odds = capped.odds;
  if (odds.endless > 0) {
    throw Unsolvable(
        "a session of these settings can go on for ever at a stake of 0.00, so the next one "
        "never starts: choose a larger base_unit");
  }
  outcome_bytes_ += odds.final_balances.size() * sizeof(std::pair<std::int64_t, double>);
  outcomes_memory_.hold(outcome_bytes_);
  SessionOutcome outcome;
  outcome.table_spins = capped.expected_table_spins;
  outcome.states = odds.states;
  for (const auto& [balance, probability] : odds.final_balances) {
    outcome.offsets.emplace_back(cents(balance) - bankroll, probability);
  }
  kinds_.push_back(std::move(outcome));
  signature_of_.push_back(bits);
  met_by_.emplace_back();
  met_known_.push_back(false);
  start_of_.push_back(bankroll);
  return last_kind_ = kinds_.size() - 1;
}

std::uint64_t bytes_within_budget(double bytes, std::uint64_t beside, const std::string& holds,
                                  const char* change) {
  const std::uint64_t budget = memory_budget();
  const double all = bytes + static_cast<double>(beside);
  // Not below: a NaN of a reach that overflowed is refused too.
  if (!(all <= static_cast<double>(budget))) {
    char mib[80];
    std::snprintf(mib, sizeof mib, " (%.4g MiB of memory), more than the %.4g MiB", all / 1048576.0,
                  static_cast<double>(budget) / 1048576.0);
    throw TooLarge(holds + mib + " the exact odds may take: " + change);
  }
  return static_cast<std::uint64_t>(std::ceil(bytes));
}

}  // namespace velloran::exact
