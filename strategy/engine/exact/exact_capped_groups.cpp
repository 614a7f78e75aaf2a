#include "engine/exact/exact_capped_groups.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_capped_pairs.hpp"
#include "engine/exact/exact_cents.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_endings.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

namespace {

// A pair's key within its group: its depth below the high, Level and waiting progress.
constexpr int kProgressBits = 20;
constexpr int kLevelBits = 12;
constexpr int kLevelOffset = 1 << (kLevelBits - 1);
constexpr std::int64_t kLargestDepth = std::int64_t{1} << (64 - kLevelBits - kProgressBits);
// A sink's key: its balance (offset to stay positive) and its kind.
constexpr std::int64_t kLargestBalance = std::int64_t{1} << 58;

// The work of building one pair, counted in pair steps (a step is about a
// nanosecond, a pair's build some fifteen).
constexpr double kPairWork = 16;

// Bytes held per pair of the group being worked on, and per sink, counted generously:
// the index, the pair's fields and edges, the chances stepped.
constexpr std::uint64_t kBytesPerPair = 96;
constexpr std::uint64_t kBytesPerSink = 48;
// Final balances at the cap are summed by depth in an array below this many cents.
constexpr std::int64_t kDenseDepths = std::int64_t{1} << 22;

/// A count in a few significant digits.
std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

TooLarge too_costly(std::uint64_t max_spins) {
  return TooLarge("a session capped at " + std::to_string(max_spins) +
                  " table spins steps more than the " + rough(kMaxCappedWork) +
                  " states the exact odds solve (counted before solving): choose a shorter "
                  "cap, a shorter wait or a larger base_unit");
}

/// An open-addressing index from 64-bit keys to 0-based numbers, cleared
/// between groups by the slots it filled.
class KeyIndex {
 public:
  /// The number of `key`, or `fresh` (then numbered so) when it is new.
  std::uint32_t find_or_add(std::uint64_t key, std::uint32_t fresh, bool& added) {
    if (slots_.empty() || (keys_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(key) & mask;
    while (slots_[slot].number != kEmpty) {
      if (slots_[slot].key == key) {
        added = false;
        return slots_[slot].number;
      }
      slot = (slot + 1) & mask;
    }
    slots_[slot] = {key, fresh};
    touched_.push_back(static_cast<std::uint32_t>(slot));
    ++keys_;
    added = true;
    return fresh;
  }

  /// The number of `key`, or kNone when it has none.
  std::uint32_t find(std::uint64_t key) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(key) & mask;
    while (slots_[slot].number != kEmpty) {
      if (slots_[slot].key == key) return slots_[slot].number;
      slot = (slot + 1) & mask;
    }
    return kNone;
  }

  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  void clear() {
    for (std::uint32_t slot : touched_) slots_[slot].number = kEmpty;
    touched_.clear();
    keys_ = 0;
  }

  std::size_t bytes() const { return slots_.size() * sizeof(Slot) + touched_.capacity() * 4; }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t number = kEmpty;
  };

  static std::size_t hash(std::uint64_t key) {
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key ^ (key >> 29));
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
    touched_.clear();
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.number == kEmpty) continue;
      std::size_t slot = hash(s.key) & mask;
      while (slots_[slot].number != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = s;
      touched_.push_back(static_cast<std::uint32_t>(slot));
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> touched_;
  std::size_t keys_ = 0;
};

/// Where an edge of a group ends when it leaves the group's pairs: a higher
/// group's entry (kind exit, balance its high) or an ending at a balance.
struct Sink {
  std::int64_t balance = 0;
  Kind kind = Kind::exit;
};

/// One group's pairs reachable within `reach` spins of its entry, numbered in
/// the order of the spin they are first reached at (pair 0 is the entry), with
/// each stepped pair's two successors (win, loss) among the pairs, or among the
/// sinks numbered after them.
class Group {
 public:
  Group(const PairRules& rules, Ticker& ticker) : rules_(rules), ticker_(ticker) {}

  /// Walks the group at `high` out to `reach` spins. With `edges` false only the
  /// pairs and the sinks are found (their count, distances and the exits' highs).
  void build(std::int64_t high, std::uint64_t reach, bool edges) {
    high_ = high;
    edges_ = edges;
    balance_.clear();
    level_.clear();
    progress_.clear();
    kind_.clear();
    next_.clear();
    layer_end_.clear();
    sinks_.clear();
    sink_layer_.clear();
    staked_.clear();
    pairs_.clear();
    sink_index_.clear();
    max_depth_ = 0;
    const Pair entry{{high, high, rules_.start().state.level}, 0};
    add_pair(entry, Kind::play, pair_key(entry));
    std::size_t begin = 0;
    for (std::uint64_t d = 0;; ++d) {
      const std::size_t end = balance_.size();
      layer_end_.push_back(static_cast<std::uint32_t>(end));
      if (d == reach || begin == end) break;
      // The pairs first reached after d spins lead to those first reached after d + 1.
      for (std::size_t i = begin; i < end; ++i) {
        ticker_.tick(8);
        const Pair pair{{balance_[i], high_, level_[i]}, progress_[i]};
        const Kind kind = kind_[i];
        const Step step = rules_.needs_step(pair, kind) ? rules_.rules().step(pair.state) : Step{};
        const PairSpin spin = rules_.spin(pair, kind, step);
        const std::uint32_t win = target(spin.win);
        const std::uint32_t loss = target(spin.loss);
        if (edges_) {
          next_.push_back({win, loss});
          staked_.push_back(spin.staked);
        }
      }
      sink_layer_.push_back(static_cast<std::uint32_t>(sinks_.size()));
      begin = end;
    }
    // Sinks are numbered after the pairs; a stepped pair's chance of ending on
    // its spin is its ending weight.
    if (edges_) {
      const auto pairs = static_cast<std::uint32_t>(balance_.size());
      ending_weight_.assign(next_.size(), 0.0);
      for (std::size_t i = 0; i < next_.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
          std::uint32_t& to = next_[i][side];
          if (!(to & kSinkBit)) continue;
          to &= ~kSinkBit;
          if (sinks_[to].kind != Kind::exit) ending_weight_[i] += side == 0 ? kWin : kLoss;
          to += pairs;
        }
      }
    }
  }

  std::size_t size() const { return balance_.size(); }
  std::size_t stepped() const { return next_.size(); }
  std::size_t sink_count() const { return sinks_.size(); }
  /// Pairs first reached within `age` spins of the entry.
  std::size_t live(std::uint64_t age) const {
    return layer_end_[std::min<std::uint64_t>(age, layer_end_.size() - 1)];
  }
  /// The spins after the entry at which pairs are first reached: layer d ends at
  /// layer_end(d).
  std::size_t layers() const { return layer_end_.size(); }
  std::size_t layer_end(std::size_t d) const { return layer_end_[d]; }
  /// Sinks first reached after d + 1 spins end at sink_layer(d).
  std::size_t sink_layers() const { return sink_layer_.size(); }
  std::size_t sink_layer(std::size_t d) const { return sink_layer_[d]; }

  const Sink& sink(std::size_t k) const { return sinks_[k]; }
  const std::array<std::uint32_t, 2>* next() const { return next_.data(); }
  const double* ending_weight() const { return ending_weight_.data(); }
  std::int64_t balance(std::size_t i) const { return balance_[i]; }
  int level(std::size_t i) const { return level_[i]; }
  bool staked(std::size_t i) const { return staked_[i]; }
  std::int64_t high() const { return high_; }
  std::int64_t max_depth() const { return max_depth_; }

  std::uint64_t bytes() const {
    return static_cast<std::uint64_t>(balance_.capacity()) * kBytesPerPair +
           static_cast<std::uint64_t>(sinks_.capacity()) * kBytesPerSink + pairs_.bytes() +
           sink_index_.bytes();
  }

 private:
  static constexpr std::uint32_t kSinkBit = std::uint32_t{1} << 31;

  /// The number of the pair or sink a move leads to.
  std::uint32_t target(const PairMove& move) {
    const State& s = move.pair.state;
    if (s.high != high_) {
      // Every way up enters the higher group at its entry.
      if (s.high < high_ || s.balance != s.high || s.level != rules_.start().state.level ||
          move.pair.progress != 0) {
        throw std::logic_error("exact odds: a step left its group other than at a new high");
      }
      return add_sink(s.high, Kind::exit);
    }
    const std::uint64_t key = pair_key(move.pair);
    const std::uint32_t found = pairs_.find(key);
    if (found != KeyIndex::kNone) return found;
    // Pairs are looked up before their kind is worked out: a pair is reached
    // many times, and an ending is no pair.
    const Kind kind = move.carried ? move.kind : rules_.kind_of(s);
    if (ends(kind)) return add_sink(s.balance, kind);
    return add_pair(move.pair, kind, key);
  }

  std::uint64_t pair_key(const Pair& pair) const {
    const std::int64_t depth = high_ - pair.state.balance;
    const int level = pair.state.level + kLevelOffset;
    if (depth < 0 || depth >= kLargestDepth || level < 0 || level >= (1 << kLevelBits) ||
        pair.progress < 0 || pair.progress >= (1 << kProgressBits)) {
      throw TooLarge("a state of these settings lies outside what the exact odds can count");
    }
    return (static_cast<std::uint64_t>(depth) << (kLevelBits + kProgressBits)) |
           (static_cast<std::uint64_t>(level) << kProgressBits) |
           static_cast<std::uint64_t>(pair.progress);
  }

  std::uint32_t add_pair(const Pair& pair, Kind kind, std::uint64_t key) {
    const auto fresh = static_cast<std::uint32_t>(balance_.size());
    if (fresh >= kSinkBit) {
      throw TooLarge("a group of these settings has more pairs than the exact odds can count");
    }
    bool added = false;
    pairs_.find_or_add(key, fresh, added);
    balance_.push_back(pair.state.balance);
    level_.push_back(pair.state.level);
    progress_.push_back(pair.progress);
    kind_.push_back(kind);
    max_depth_ = std::max(max_depth_, high_ - pair.state.balance);
    return fresh;
  }

  /// The sink of an ending at `balance`, or (kind exit) of the entry of the
  /// group at that high, whose own kind is worked out once: it may end.
  std::uint32_t add_sink(std::int64_t balance, Kind kind) {
    if (balance <= -kLargestBalance || balance >= kLargestBalance) {
      throw TooLarge("a state of these settings lies outside what the exact odds can count");
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(balance + kLargestBalance) << 4) |
                              static_cast<std::uint64_t>(kind);
    bool added = false;
    const std::uint32_t number =
        sink_index_.find_or_add(key, static_cast<std::uint32_t>(sinks_.size()), added);
    if (added) {
      Sink sink{balance, kind};
      if (kind == Kind::exit) {
        const Kind entry = rules_.kind_of({balance, balance, rules_.start().state.level});
        if (ends(entry)) sink.kind = entry;
      }
      sinks_.push_back(sink);
    }
    return number | kSinkBit;
  }

  const PairRules& rules_;
  Ticker& ticker_;
  std::int64_t high_ = 0;
  bool edges_ = true;
  std::vector<std::int64_t> balance_;
  std::vector<int> level_, progress_;
  std::vector<Kind> kind_;
  std::vector<std::array<std::uint32_t, 2>> next_;
  std::vector<double> ending_weight_;
  std::vector<bool> staked_;
  std::vector<std::uint32_t> layer_end_, sink_layer_;
  std::vector<Sink> sinks_;
  KeyIndex pairs_, sink_index_;
  std::int64_t max_depth_ = 0;
};

/// The chance of entering each group not yet solved, spin by spin from its
/// first entry, taken in ascending order of the high: each after all the groups
/// that lead into it.
class Inflows {
 public:
  struct Series {
    std::uint64_t first = 0;     // the spin of the first entry
    std::vector<double> chance;  // chance[t - first]: entered at table spin t
  };

  bool empty() const { return highs_.empty(); }
  std::int64_t lowest() const { return highs_.top(); }
  std::uint64_t doubles() const { return doubles_; }
  const std::unordered_map<std::int64_t, Series>& all() const { return series_; }

  void add(std::int64_t high, std::uint64_t t, double p) {
    const auto [place, fresh] = series_.try_emplace(high);
    Series& s = place->second;
    if (fresh) {
      highs_.push(high);
      s.first = t;
    } else if (t < s.first) {
      // An earlier entry through a group solved later: the series starts earlier.
      s.chance.insert(s.chance.begin(), static_cast<std::size_t>(s.first - t), 0.0);
      doubles_ += s.first - t;
      s.first = t;
    }
    const std::size_t at = static_cast<std::size_t>(t - s.first);
    if (at >= s.chance.size()) {
      doubles_ += at + 1 - s.chance.size();
      s.chance.resize(at + 1, 0.0);
    }
    s.chance[at] += p;
  }

  /// The series of `high`, made to hold every spin from `t` to `last`: what
  /// enters at spin u is added at slot(...)[u - first].
  Series& slot(std::int64_t high, std::uint64_t t, std::uint64_t last) {
    add(high, t, 0.0);
    Series& s = series_.find(high)->second;
    const auto length = static_cast<std::size_t>(last - s.first + 1);
    if (s.chance.size() < length) {
      doubles_ += length - s.chance.size();
      s.chance.resize(length, 0.0);
    }
    return s;
  }

  /// The lowest high and its series, taken out; the entries of nothing at its end left off.
  std::pair<std::int64_t, Series> pop() {
    const std::int64_t high = highs_.top();
    highs_.pop();
    const auto place = series_.find(high);
    Series s = std::move(place->second);
    series_.erase(place);
    doubles_ -= s.chance.size();
    while (s.chance.size() > 1 && s.chance.back() == 0.0) s.chance.pop_back();
    return {high, std::move(s)};
  }

 private:
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> highs_;
  std::unordered_map<std::int64_t, Series> series_;
  std::uint64_t doubles_ = 0;
};

/// Counts the work of the capped solve group by group, building each group's
/// pairs without their edges, in the memory of one group.
class WorkCount {
 public:
  WorkCount(const PairRules& rules, std::uint64_t max_spins, Ticker& ticker,
            Reservation& reservation)
      : rules_(rules), max_spins_(max_spins), reservation_(reservation), group_(rules, ticker) {}

  /// True when the whole chain is within kMaxCappedWork; else `limit_high` is
  /// the high of the group at which the work passes it.
  bool within(std::int64_t& limit_high) {
    double work = 0;
    const int entry_level = rules_.start().state.level;
    first_.try_emplace(rules_.start().state.high, 0);
    highs_.push(rules_.start().state.high);
    while (!highs_.empty()) {
      const std::int64_t high = highs_.top();
      highs_.pop();
      const std::uint64_t entered = first_[high];
      first_.erase(high);
      if (ends(rules_.kind_of({high, high, entry_level}))) continue;
      const std::uint64_t reach = max_spins_ - entered;
      group_.build(high, reach, false);
      largest_ = std::max(largest_, group_.bytes());
      reservation_.hold(largest_ + first_.size() * kBytesPerSink);
      // Each pair is built, then stepped from the spin it is first reached
      // at to the cap; each exit is emptied from then on.
      for (std::size_t d = 0; d < group_.layers(); ++d) {
        const double pairs =
            static_cast<double>(group_.layer_end(d) - (d == 0 ? 0 : group_.layer_end(d - 1)));
        work += pairs * (kPairWork + static_cast<double>(reach - d));
      }
      std::size_t k = 0;
      for (std::size_t d = 0; d < group_.sink_layers(); ++d) {
        for (; k < group_.sink_layer(d); ++k) {
          const Sink& sink = group_.sink(k);
          if (sink.kind != Kind::exit) continue;
          work += static_cast<double>(reach - d);
          const auto [place, fresh] = first_.try_emplace(sink.balance, entered + d + 1);
          if (fresh) highs_.push(sink.balance);
          place->second = std::min<std::uint64_t>(place->second, entered + d + 1);
        }
      }
      if (work > kMaxCappedWork) {
        limit_high = high;
        return false;
      }
    }
    return true;
  }

 private:
  const PairRules& rules_;
  std::uint64_t max_spins_;
  Reservation& reservation_;
  Group group_;
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> highs_;
  std::unordered_map<std::int64_t, std::uint64_t> first_;  // the first spin a group is entered
  std::uint64_t largest_ = 0;
};

/// What the solved groups add up to: the endings, the time, and the pairs held
/// at each spin.
struct Totals {
  Odds odds;
  double time_limit = 0, table_spins = 0;
  double profit_cents = 0;
  Endings endings;
  std::vector<double> lengths;
  std::vector<std::uint64_t> held;  // pairs with a chance after t spins

  void end(std::int64_t balance, double p, std::uint64_t t, std::int64_t initial) {
    endings.add(balance, p);
    profit_cents += p * static_cast<double>(balance - initial);
    lengths[t] += p;
  }

  void count(Kind kind, double p) {
    switch (kind) {
      case Kind::goal:
        odds.goal += p;
        break;
      case Kind::loss_limit:
        odds.loss_limit += p;
        break;
      case Kind::table_limit:
        odds.table_limit += p;
        break;
      default:
        odds.endless += p;
        break;
    }
  }

  CappedOdds finish(Ticker& ticker) const {
    CappedOdds out;
    out.odds = odds;
    out.time_limit = time_limit;
    out.expected_table_spins = table_spins;
    out.lengths = lengths;
    Odds& o = out.odds;
    o.expected_profit = profit_cents / 100.0;
    o.final_balances = endings.ascending(ticker);
    o.states = 0;
    for (std::size_t t = 1; t < held.size(); ++t) o.states = std::max(o.states, held[t]);
    settle_chances([&](auto&& f) {
      for (double* part : {&o.goal, &o.loss_limit, &o.table_limit, &o.endless, &out.time_limit}) {
        f(*part);
      }
    });
    settle_chances([&](auto&& f) {
      for (auto& ending : o.final_balances) f(ending.second);
    });
    settle_chances([&](auto&& f) {
      for (double& p : out.lengths) f(p);
    });
    return out;
  }
};

class GroupedWalk {
 public:
  GroupedWalk(const Settings& settings, double wait, std::uint64_t max_spins, const Poll& cancelled)
      : rules_(settings, wait, max_spins),
        max_spins_(max_spins),
        initial_(rules_.rules().initial_cents()),
        ticker_(cancelled),
        reservation_(cancelled),
        group_(rules_, ticker_) {}

  CappedOdds run(const std::vector<double>& lines,
                 const std::function<void(std::size_t, CappedOdds)>& at_line) {
    std::int64_t limit_high = 0;
    const bool within = WorkCount(rules_, max_spins_, ticker_, reservation_).within(limit_high);
    // The lines whose own solve stays within the work: those that the groups
    // below the one that passes it reach.
    std::size_t solvable = lines.size();
    if (!within) {
      solvable = 0;
      while (solvable < lines.size() && amount_of(limit_high) >= lines[solvable]) ++solvable;
    }
    if (!within && solvable == 0) throw too_costly(max_spins_);
    hold();
    totals_.lengths.assign(max_spins_ + 1, 0.0);
    totals_.held.assign(max_spins_ + 1, 0);
    inflows_.add(rules_.start().state.high, 0, 1.0);
    std::size_t next_line = 0;
    while (!inflows_.empty()) {
      // A line the lowest pending high reaches: a session with that goal ends
      // at the entry of every group pending.
      while (next_line < solvable && amount_of(inflows_.lowest()) >= lines[next_line]) {
        at_line(next_line, ended_at_entries());
        ++next_line;
      }
      if (!within && inflows_.lowest() >= limit_high) throw too_costly(max_spins_);
      auto [high, series] = inflows_.pop();
      solve_group(high, series);
    }
    CappedOdds whole = totals_.finish(ticker_);
    for (; next_line < solvable; ++next_line) at_line(next_line, whole);
    return whole;
  }

 private:
  /// The totals of a session whose goal line every pending high reaches.
  CappedOdds ended_at_entries() {
    Totals copy = totals_;
    for (const auto& [high, series] : inflows_.all()) {
      for (std::size_t k = 0; k < series.chance.size(); ++k) {
        ticker_.tick();
        const double p = series.chance[k];
        copy.odds.goal += p;
        copy.end(high, p, series.first + k, initial_);
      }
    }
    return copy.finish(ticker_);
  }

  void hold() {
    const std::uint64_t group = group_.bytes() + (now_.capacity() * 3) * sizeof(double);
    largest_ = std::max(largest_, group);
    reservation_.hold(largest_ + inflows_.doubles() * sizeof(double) +
                      static_cast<std::uint64_t>(totals_.endings.size()) * 64 +
                      (max_spins_ + 1) * 4 * sizeof(double));
  }

  void solve_group(std::int64_t high, const Inflows::Series& in) {
    const std::uint64_t e = in.first, reach = max_spins_ - e;
    const Kind entry_kind = rules_.kind_of({high, high, rules_.start().state.level});
    if (ends(entry_kind)) {
      // Only the start can be an ending: every other entry that ends is one of a group's sinks.
      for (std::size_t k = 0; k < in.chance.size(); ++k) {
        totals_.count(entry_kind, in.chance[k]);
        totals_.end(high, in.chance[k], e + k, initial_);
      }
      return;
    }
    group_.build(high, reach, true);
    const std::size_t n = group_.size(), sinks = group_.sink_count();
    now_.assign(n + sinks, 0.0);
    next_.assign(n + sinks, 0.0);
    acc_.assign(group_.stepped(), 0.0);
    // Each exit's inflow series, made to hold every spin the exit can be taken at,
    // and each sink's first spin after the entry.
    exits_.clear();
    for (std::size_t d = 0, k = 0; d < group_.sink_layers(); ++d) {
      for (; k < group_.sink_layer(d); ++k) {
        const Sink& sink = group_.sink(k);
        if (sink.kind != Kind::exit) continue;
        Inflows::Series& series = inflows_.slot(sink.balance, e + d + 1, max_spins_);
        exits_.push_back({static_cast<std::uint32_t>(n + k), d + 1, nullptr, series.first});
      }
    }
    // Taken once no series grows any more.
    for (Exit& exit : exits_) {
      exit.chance =
          inflows_.slot(group_.sink(exit.at - n).balance, e + exit.age, max_spins_).chance.data();
    }
    std::size_t exits_live = 0;
    hold();
    const auto* edges = group_.next();
    const double* const ending_weight = group_.ending_weight();
    for (std::uint64_t t = e;; ++t) {
      const std::uint64_t age = t - e;
      if (age < in.chance.size()) now_[0] += in.chance[age];
      const std::size_t live = group_.live(age);
      if (t == max_spins_) {
        cap(live);
        break;
      }
      // The chance of each pair held now goes on to its win and its loss. An
      // ending's chance stays in its sink (in either vector) until the group is
      // done; what ends on this spin is summed by the pairs' ending weights.
      std::uint64_t held = 0;
      double* const from = now_.data();
      double* const to = next_.data();
      double* const acc = acc_.data();
      double ended = 0;
      for (std::size_t i = 0; i < live; ++i) {
        const double p = from[i];
        held += p != 0.0;
        acc[i] += p;
        ended += p * ending_weight[i];
        to[edges[i][0]] += p * kWin;
        to[edges[i][1]] += p * kLoss;
      }
      totals_.lengths[t + 1] += ended;
      ticker_.tick(live);
      if (t > 0) totals_.held[t] += held;
      // What leaves for higher groups after this spin enters them then.
      while (exits_live < exits_.size() && exits_[exits_live].age <= age + 1) ++exits_live;
      for (std::size_t j = 0; j < exits_live; ++j) {
        const Exit& exit = exits_[j];
        exit.chance[t + 1 - exit.first] += to[exit.at];
        to[exit.at] = 0.0;
      }
      std::fill(from, from + live, 0.0);
      now_.swap(next_);
      // Nothing held and no entry to come: the spins left change nothing.
      if (held == 0 && age + 1 >= in.chance.size()) break;
    }
    finish_group(sinks);
    hold();
  }

  /// The pairs still held at the cap end there, at their balance.
  void cap(std::size_t live) {
    std::uint64_t held = 0;
    const bool dense = group_.max_depth() < kDenseDepths;
    if (dense && by_depth_.size() < static_cast<std::size_t>(group_.max_depth()) + 1) {
      by_depth_.resize(static_cast<std::size_t>(group_.max_depth()) + 1, 0.0);
    }
    for (std::size_t i = 0; i < live; ++i) {
      const double p = now_[i];
      if (p == 0.0) continue;
      ++held;
      totals_.time_limit += p;
      totals_.lengths[max_spins_] += p;
      const std::int64_t balance = group_.balance(i);
      totals_.profit_cents += p * static_cast<double>(balance - initial_);
      if (!dense) {
        totals_.endings.add(balance, p);
        continue;
      }
      const auto depth = static_cast<std::size_t>(group_.high() - balance);
      if (by_depth_[depth] == 0.0) touched_.push_back(depth);
      by_depth_[depth] += p;
    }
    for (std::size_t depth : touched_) {
      totals_.endings.add(group_.high() - static_cast<std::int64_t>(depth), by_depth_[depth]);
      by_depth_[depth] = 0.0;
    }
    touched_.clear();
    if (max_spins_ > 0) totals_.held[max_spins_] += held;
  }

  /// Adds what the group's pairs and endings came to, over all its spins.
  void finish_group(std::size_t sinks) {
    const std::size_t n = group_.size();
    for (std::size_t i = 0; i < acc_.size(); ++i) {
      const double p = acc_[i];
      totals_.table_spins += p;
      if (!group_.staked(i)) continue;
      totals_.odds.expected_spins += p;
      if (p > 0) totals_.odds.highest_level = std::max(totals_.odds.highest_level, group_.level(i));
    }
    for (std::size_t k = 0; k < sinks; ++k) {
      const Sink& sink = group_.sink(k);
      if (sink.kind == Kind::exit) continue;
      // An ending's chance, summed in the sink of both vectors.
      const double p = now_[n + k] + next_[n + k];
      totals_.count(sink.kind, p);
      totals_.endings.add(sink.balance, p);
      totals_.profit_cents += p * static_cast<double>(sink.balance - initial_);
    }
  }

  PairRules rules_;
  std::uint64_t max_spins_;
  std::int64_t initial_;
  Ticker ticker_;
  Reservation reservation_;
  Group group_;
  Inflows inflows_;
  Totals totals_;
  /// A sink of the group being solved: its place among the chances, the spins
  /// after the entry it is first reached at, and for an exit its inflow series.
  struct Exit {
    std::uint32_t at;
    std::uint64_t age;
    double* chance;
    std::uint64_t first;
  };
  std::vector<Exit> exits_;
  std::vector<double> now_, next_, acc_, by_depth_;
  std::vector<std::size_t> touched_;
  std::uint64_t largest_ = 0;
};

}  // namespace

CappedOdds capped_by_groups(const Settings& settings, double wait, std::uint64_t max_spins,
                            const std::vector<double>& lines,
                            const std::function<void(std::size_t, CappedOdds)>& at_line,
                            const Poll& cancelled) {
  return GroupedWalk(settings, wait, max_spins, cancelled).run(lines, at_line);
}

}  // namespace velloran::exact
