/*
 * Computes the odds of a session cut off after a given number of table spins by carrying a
 * probability distribution forward one spin at a time. ClassicWalk keeps two layers of playing
 * states: each state in now_ is split into its win and its loss, enter sends each result either
 * into next_ or into the tally of endings, and the layers swap. Whatever still plays at the cap
 * becomes the time limit's share. solve_capped uses this walk for the classic systems and hands
 * Velloran's own progression to exact::solve_capped.
 */
#include "engine/systems/system_capped.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/chain/ending_tally.hpp"
#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_endings.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/systems/system_rules.hpp"

namespace velloran::systems {

namespace {

struct Key {
  std::int64_t balance;
  std::int32_t counter;
  bool operator==(const Key& other) const {
    return balance == other.balance && counter == other.counter;
  }
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    std::uint64_t h = static_cast<std::uint64_t>(key.balance) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint32_t>(key.counter) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

/// States and their chances in the order first reached: the same on every platform.
struct Layer {
  std::vector<Key> keys;
  std::vector<double> chances;
  std::unordered_map<Key, std::size_t, KeyHash> where;

  void add(const Key& key, double p) {
    // keys.size() is the index a new key is about to get, so both pushes must follow a fresh
    // insertion to keep the vectors and the map in step.
    const auto [place, fresh] = where.try_emplace(key, keys.size());
    if (fresh) {
      keys.push_back(key);
      chances.push_back(p);
    } else {
      chances[place->second] += p;
    }
  }
  void clear() {
    keys.clear();
    chances.clear();
    where.clear();
  }
};

constexpr std::uint64_t kBytesPerState = 96;

class ClassicWalk {
 public:
  ClassicWalk(const Settings& settings, std::uint64_t max_spins, const exact::Poll& cancelled)
      : rules_(settings), max_spins_(max_spins), ticker_(cancelled), reservation_(cancelled) {
    result_.capped.lengths.assign(max_spins + 1, 0.0);
  }

  CappedOdds run() {
    const SystemState start = rules_.start();
    // A start that has already ended is tallied with length 0 and leaves now_ empty, so the loop
    // never runs.
    enter(now_, {start.balance, start.counter}, 1.0, 0);
    const double win = rules_.win_chance(), loss = 1.0 - win;
    exact::CappedOdds& capped = result_.capped;
    double stepped = 0;
    for (std::uint64_t t = 0; t < max_spins_ && !now_.keys.empty(); ++t) {
      stepped += static_cast<double>(now_.keys.size());
      // Work done, this layer included, plus the work left if the layer keeps its size. With a cap
      // of 100, t = 9, 500 states stepped and 80 in the layer, that is 500 + 80 * 90 = 7700. It is
      // checked again at each spin, as layers grow or shrink.
      const double ahead =
          stepped + static_cast<double>(now_.keys.size()) * static_cast<double>(max_spins_ - t - 1);
      if (ahead > exact::kMaxWalkedWork) {
        throw exact::TooLarge("a session capped at " + std::to_string(max_spins_) +
                              " table spins steps more states than the exact odds solve: "
                              "choose a shorter cap or a larger base_unit");
      }
      next_.clear();
      for (std::size_t i = 0; i < now_.keys.size(); ++i) {
        ticker_.tick(2);
        const Key key = now_.keys[i];
        const double p = now_.chances[i];
        const SystemStep step = rules_.step({key.balance, key.counter});
        // Each spin adds the chance that the session is still playing, and these sum to the
        // expected number of spins.
        capped.expected_table_spins += p;
        capped.odds.expected_spins += p;
        if (p > 0) largest_stake_ = std::max(largest_stake_, step.stake);
        enter(next_, {step.win.balance, step.win.counter}, p * win, t + 1);
        enter(next_, {step.loss.balance, step.loss.counter}, p * loss, t + 1);
      }
      std::swap(now_, next_);
      largest_ = std::max(largest_, now_.keys.size());
      capped.odds.states = std::max<std::uint64_t>(capped.odds.states, now_.keys.size());
      // Both layers are counted at the largest size reached, because clearing a vector keeps its
      // capacity.
      reservation_.hold(static_cast<std::uint64_t>(2 * largest_ + tally_.balances().size()) *
                        kBytesPerState);
    }
    // Only states still playing after the last spin remain here. Their chance joins that of
    // sessions that ended on that very spin in the last entry of lengths.
    for (std::size_t i = 0; i < now_.keys.size(); ++i) {
      capped.time_limit += now_.chances[i];
      tally_.add_balance(now_.keys[i].balance, now_.chances[i]);
      capped.lengths[max_spins_] += now_.chances[i];
    }
    exact::Odds& odds = capped.odds;
    tally_.close(odds, ticker_);
    exact::settle_chances([&](auto&& f) {
      for (double* part :
           {&odds.goal, &odds.loss_limit, &odds.table_limit, &odds.endless, &capped.time_limit}) {
        f(*part);
      }
    });
    exact::settle_chances([&](auto&& f) {
      for (auto& ending : odds.final_balances) f(ending.second);
    });
    exact::settle_chances([&](auto&& f) {
      for (double& p : capped.lengths) f(p);
    });
    result_.largest_stake = static_cast<double>(largest_stake_) / 100.0;
    return result_;
  }

 private:
  void enter(Layer& into, const Key& key, double p, std::uint64_t t) {
    const exact::Kind kind = rules_.kind({key.balance, key.counter});
    if (kind == exact::Kind::play) {
      into.add(key, p);
      return;
    }
    tally_.add(result_.capped.odds, kind, key.balance, p);
    result_.capped.lengths[t] += p;
  }

  SystemRules rules_;
  std::uint64_t max_spins_;
  exact::Ticker ticker_;
  exact::Reservation reservation_;
  Layer now_, next_;
  std::size_t largest_ = 0;
  std::int64_t largest_stake_ = 0;
  // Built from rules_, so it must stay declared after it: members are initialised in declaration
  // order.
  chain::EndingTally<exact::Endings> tally_{rules_.initial_cents()};
  CappedOdds result_;
};

}  // namespace

CappedOdds solve_capped(const Settings& settings, double wait, std::uint64_t max_spins,
                        const exact::Poll& cancelled) {
  if (settings.system == System::velloran) {
    if (settings.bet.numbers != 24) {
      throw std::invalid_argument(
          "Velloran's progression stakes eight streets: its bet is 24 numbers");
    }
    CappedOdds result;
    result.capped = exact::solve_capped(settings.money, wait, max_spins, cancelled);
    return result;
  }
  // The walk is constructed inside the callback, so that its first allocation, the lengths, also
  // happens within the budget call.
  return exact::within_budget(cancelled,
                              [&] { return ClassicWalk(settings, max_spins, cancelled).run(); });
}

}  // namespace velloran::systems
