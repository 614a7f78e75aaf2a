#include "engine/exact/exact_capped.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_capped_groups.hpp"
#include "engine/exact/exact_capped_pairs.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_endings.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/round2_fast.hpp"

namespace velloran::exact {

using money::round2_fast;

namespace {

std::size_t hash(const Pair& pair) {
  std::uint64_t h = static_cast<std::uint64_t>(pair.state.balance) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(pair.state.high) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.state.level)) << 32 |
        static_cast<std::uint32_t>(pair.progress)) +
       0x94D049BB133111EBull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

// How far past the work the exact odds take on the loose estimate may go.
constexpr double kLooseEstimate = 1000;

// Bytes of one pair in a table, its share of the slots included, counted generously.
constexpr std::uint64_t kBytesPerPair = 64;

/// Pairs and their chances in the order they were first added: the same
/// settings step the same pairs in the same order on every platform.
class PairTable {
 public:
  std::size_t size() const { return pairs_.size(); }
  const Pair& pair(std::size_t i) const { return pairs_[i]; }
  double chance(std::size_t i) const { return chances_[i]; }
  Kind kind(std::size_t i) const { return kinds_[i]; }

  /// Adds `chance` to the pair's; true when the pair is new, its kind then to be set.
  bool add(const Pair& pair, double chance, std::size_t& index) {
    if (pairs_.size() * 2 >= slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(pair) & mask;
    while (slots_[slot] != 0) {
      const std::uint32_t i = slots_[slot] - 1;
      if (pairs_[i] == pair) {
        chances_[i] += chance;
        index = i;
        return false;
      }
      slot = (slot + 1) & mask;
    }
    index = pairs_.size();
    slots_[slot] = static_cast<std::uint32_t>(index + 1);
    pairs_.push_back(pair);
    chances_.push_back(chance);
    kinds_.push_back(Kind::play);
    return true;
  }

  void set_kind(std::size_t i, Kind kind) { kinds_[i] = kind; }

  void clear() {
    std::fill(slots_.begin(), slots_.end(), 0u);
    pairs_.clear();
    chances_.clear();
    kinds_.clear();
  }

  void swap(PairTable& other) {
    pairs_.swap(other.pairs_);
    chances_.swap(other.chances_);
    kinds_.swap(other.kinds_);
    slots_.swap(other.slots_);
  }

 private:
  void grow() {
    const std::size_t size = std::max<std::size_t>(slots_.size() * 2, 1024);
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      std::size_t slot = hash(pairs_[i]) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<Pair> pairs_;
  std::vector<double> chances_;
  std::vector<Kind> kinds_;           // play or frozen: a pair that ends is counted, not held
  std::vector<std::uint32_t> slots_;  // index + 1 of the pair there, 0 for none
};

/// A count in a few significant digits.
std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

TooLarge too_costly(std::uint64_t max_spins, double work) {
  return TooLarge("a session capped at " + std::to_string(max_spins) + " table spins steps about " +
                  rough(work) + " states, more than the " + rough(kMaxWalkedWork) +
                  " the exact odds solve: choose a shorter cap, a shorter wait or a larger "
                  "base_unit");
}

class CappedWalk {
 public:
  CappedWalk(const Settings& settings, double wait, std::uint64_t max_spins, const Poll& cancelled,
             double until_ended = 2.0, bool record = false)
      : until_ended_(until_ended),
        record_(record),
        pairs_(settings, wait, max_spins),
        rules_(pairs_.rules()),
        max_spins_(max_spins),
        ticker_(cancelled),
        reservation_(cancelled) {
    result_.lengths.assign(max_spins + 1, 0.0);
    if (record_) {
      ended_.resize(max_spins + 1);
      result_.running.resize(max_spins + 1);
    }
  }

  CappedOdds run() {
    // A session opens with a wait (none when `ready_` is 0).
    enter(pairs_.start(), 1.0, 0);
    for (std::uint64_t t = 0; t < max_spins_ && now_.size() > 0; ++t) {
      // The spins left cost at least as many steps as the pairs held now, each:
      // a cap past the work the exact odds take on is refused as soon as that shows.
      stepped_ += static_cast<double>(now_.size());
      const double left = until_ended_ <= 1.0 ? 0.0 : static_cast<double>(max_spins_ - t - 1);
      const double ahead = stepped_ + static_cast<double>(now_.size()) * left;
      if (ahead > kMaxWalkedWork) {
        if (until_ended_ <= 1.0) {
          throw TooLarge(
              "the length of these sessions takes more than " + rough(kMaxWalkedWork) +
              " steps of a state to work out (sessions this long, or that can be endless, "
              "have no quantiles here): give a cap in table spins or choose a larger base_unit");
        }
        throw too_costly(max_spins_, ahead);
      }
      if (until_ended_ <= 1.0) {
        // Stepping only until that share of sessions has ended: no cap ends them.
        double running = 0;
        for (std::size_t i = 0; i < now_.size(); ++i) running += now_.chance(i);
        if (1.0 - running >= until_ended_) {
          result_.lengths.resize(t + 1);
          result_.time_limit = running;
          return result_;
        }
      }
      next_.clear();
      for (std::size_t i = 0; i < now_.size(); ++i) {
        ticker_.tick(2);
        spin(i, t + 1);
      }
      now_.swap(next_);
      hold();
      if (record_) record_running(t + 1);
    }
    if (until_ended_ <= 1.0) {
      // The longest session stepped and still not that share ended: what runs on is told.
      for (std::size_t i = 0; i < now_.size(); ++i) result_.time_limit += now_.chance(i);
      return result_;
    }
    // Whatever still plays is ended by the cap, at its balance then.
    capping_ = true;
    for (std::size_t i = 0; i < now_.size(); ++i) {
      const double p = now_.chance(i);
      result_.time_limit += p;
      end_at(now_.pair(i).state.balance, p, max_spins_);
    }
    if (record_) {
      result_.ended.resize(ended_.size());
      for (std::size_t t = 0; t < ended_.size(); ++t) {
        result_.ended[t].assign(ended_[t].begin(), ended_[t].end());
      }
    }
    Odds& odds = result_.odds;
    odds.expected_profit = profit_cents_ / 100.0;
    odds.final_balances = endings_.ascending(ticker_);
    odds.states = states_;
    settle_chances([&](auto&& f) {
      for (double* part :
           {&odds.goal, &odds.loss_limit, &odds.table_limit, &odds.endless, &result_.time_limit}) {
        f(*part);
      }
    });
    settle_chances([&](auto&& f) {
      for (auto& ending : odds.final_balances) f(ending.second);
    });
    settle_chances([&](auto&& f) {
      for (double& p : result_.lengths) f(p);
    });
    return result_;
  }

 private:
  /// Steps pair i of `now_` through table spin number `t`.
  void spin(std::size_t i, std::uint64_t t) {
    const Pair pair = now_.pair(i);
    const double p = now_.chance(i);
    const Kind kind = now_.kind(i);
    result_.expected_table_spins += p;
    // Worked out again rather than held: a step is larger than a pair.
    const Step step = pairs_.needs_step(pair, kind) ? rules_.step(pair.state) : Step{};
    const PairSpin moves = pairs_.spin(pair, kind, step);
    if (moves.staked) {
      result_.odds.expected_spins += p;
      if (p > 0) {
        result_.odds.highest_level = std::max(result_.odds.highest_level, pair.state.level);
      }
    }
    move(moves.win, p * kWin, t);
    move(moves.loss, p * kLoss, t);
  }

  void move(const PairMove& to, double p, std::uint64_t t) {
    if (to.carried) {
      add(to.pair, p, to.kind);
    } else {
      enter(to.pair, p, t);
    }
  }

  /// Adds a pair whose kind is already known (the same state, or a Level lower
  /// at a stake of nothing) to the next spin's table.
  void add(const Pair& pair, double p, Kind kind) {
    std::size_t index = 0;
    if (next_.add(pair, p, index)) {
      next_.set_kind(index, kind);
    }
  }

  /// Adds the pair reached after `t` spins: it ends there, or plays on.
  void enter(const Pair& pair, double p, std::uint64_t t) {
    const Kind kind = pairs_.kind_of(pair.state);
    if (ends(kind)) {
      switch (kind) {
        case Kind::goal:
          result_.odds.goal += p;
          break;
        case Kind::loss_limit:
          result_.odds.loss_limit += p;
          break;
        case Kind::table_limit:
          result_.odds.table_limit += p;
          break;
        default:
          result_.odds.endless += p;
          break;
      }
      end_at(pair.state.balance, p, t);
      return;
    }
    // The start has no table yet.
    PairTable& into = t == 0 ? now_ : next_;
    std::size_t index = 0;
    if (into.add(pair, p, index)) {
      into.set_kind(index, kind);
    }
  }

  void end_at(std::int64_t balance, double p, std::uint64_t t) {
    endings_.add(balance, p);
    profit_cents_ += p * static_cast<double>(balance - rules_.initial_cents());
    result_.lengths[t] += p;
    // The cap's endings are the sessions still running at the last spin.
    if (record_ && !capping_) ended_[t][balance - rules_.initial_cents()] += p;
  }

  /// Records the profits of the sessions still playing after `t` spins.
  void record_running(std::uint64_t t) {
    std::map<std::int64_t, double> running;
    for (std::size_t i = 0; i < now_.size(); ++i) {
      ticker_.tick(1);
      running[now_.pair(i).state.balance - rules_.initial_cents()] += now_.chance(i);
    }
    result_.running[t].assign(running.begin(), running.end());
    recorded_ += running.size();
    reservation_.hold(static_cast<std::uint64_t>(2 * largest_ + endings_.size() + recorded_) *
                          kBytesPerPair +
                      static_cast<std::uint64_t>(result_.lengths.size()) * sizeof(double));
  }

  void hold() {
    largest_ = std::max(largest_, now_.size());
    states_ = std::max<std::uint64_t>(states_, now_.size());
    reservation_.hold(static_cast<std::uint64_t>(2 * largest_ + endings_.size()) * kBytesPerPair +
                      static_cast<std::uint64_t>(result_.lengths.size()) * sizeof(double));
  }

  double until_ended_;  // above 1: to the cap; else until that share has ended
  bool record_;         // the profits by spin, for session_spins()
  bool capping_ = false;
  std::uint64_t recorded_ = 0;  // (profit, chance) pairs recorded so far
  std::vector<std::map<std::int64_t, double>> ended_;
  PairRules pairs_;
  const SessionRules& rules_;
  std::uint64_t max_spins_;
  Ticker ticker_;
  Reservation reservation_;
  PairTable now_, next_;
  std::size_t largest_ = 0;
  std::uint64_t states_ = 0;
  double stepped_ = 0;
  Endings endings_;
  double profit_cents_ = 0;
  CappedOdds result_;
};

}  // namespace

double estimated_capped_work(const Settings& settings, double wait, std::uint64_t max_spins) {
  // A session holds at most the whole chain's states at each spin, and after t
  // spins about one per running high and depth below it that t spins cover;
  // each waits in one of its progress counts. The walk counts the true pairs as
  // it goes (a doubling stake reaches more depths).
  const double spins = static_cast<double>(max_spins);
  const double reach = std::min(estimated_states(settings) + 1.0, (spins + 1) * (spins + 1));
  const double progress = std::min(std::max(wait, 0.0), spins) + 1.0;
  return reach * progress * spins;
}

CappedOdds solve_capped(const Settings& settings, double wait, std::uint64_t max_spins,
                        const Poll& cancelled) {
  return within_budget(cancelled, [&] {
    return capped_by_groups(
        settings, wait, max_spins, {}, [](std::size_t, CappedOdds) {}, cancelled);
  });
}

std::vector<CappedGoal> solve_capped_goals(const Settings& settings,
                                           const std::vector<double>& goals, double wait,
                                           std::uint64_t max_spins, const Poll& cancelled) {
  std::vector<CappedGoal> answers(goals.size());
  if (goals.empty()) return answers;
  // Goals by rising line, walked in the chain of the largest.
  const auto line_of = [&](std::size_t k) {
    return round2_fast(settings.initial_balance) + round2_fast(goals[k]);
  };
  std::vector<std::size_t> order(goals.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return line_of(a) < line_of(b); });
  std::vector<double> lines;
  for (std::size_t k : order) lines.push_back(line_of(k));
  Settings largest = settings;
  largest.goal = goals[order.back()];
  const auto at_line = [&](std::size_t i, CappedOdds odds) {
    answers[order[i]] = {true, std::move(odds)};
  };
  return within_budget(cancelled, [&] {
    try {
      capped_by_groups(largest, wait, max_spins, lines, at_line, cancelled);
    } catch (const TooLarge&) {
      // The goals past the work are left to their own refusal.
    }
    return answers;
  });
}

CappedOdds session_spins(const Settings& settings, double wait, std::uint64_t max_spins,
                         const Poll& cancelled) {
  const double work = estimated_capped_work(settings, wait, max_spins);
  if (!(work <= kMaxWalkedWork * kLooseEstimate)) throw too_costly(max_spins, work);
  return within_budget(
      cancelled, [&] { return CappedWalk(settings, wait, max_spins, cancelled, 2.0, true).run(); });
}

CappedOdds session_lengths(const Settings& settings, double wait, const Poll& cancelled) {
  return within_budget(cancelled, [&] {
    return CappedWalk(settings, wait, kLongestSession, cancelled, kLongestShare).run();
  });
}

std::uint64_t length_quantile(const std::vector<double>& lengths, double share) {
  CompensatedSum ended;
  for (std::size_t t = 0; t < lengths.size(); ++t) {
    ended.add(lengths[t]);
    // A few ulps below the share count as reaching it: the sum is of rounded parts.
    if (ended.value() >= share * (1.0 - 1e-12)) return t;
  }
  return lengths.empty() ? 0 : lengths.size() - 1;
}

}  // namespace velloran::exact
