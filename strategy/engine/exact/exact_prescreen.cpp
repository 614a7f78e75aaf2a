// States group by their running high, and every group but the first is entered
// at the fresh stake with the balance at its high. When every stake moves the
// balance by the same cents from any balance (SessionRules::shift_invariant),
// the moves inside a group depend only on a state's distance below the high and
// its level; whether it plays depends on the balance's distance above a floor
// per level. A group at a higher high therefore holds a copy of every state of
// a group below it, leaves it by the same rises and more, and has cycles if
// that one has. So, with the group at the lowest high and the one just below
// the goal line built, and a few between:
//  - the highs reached lie between those reached from the start by the rises
//    of the lowest group and those reached by the rises of the highest;
//  - each group's states lie between those of the sampled groups on either side.
// Summing over the highs gives a lower and an upper bound of the chain's states
// and work at the cost of a few groups, whatever the chain's size.
//
// A group need not be built whole for a bound from below. Every state found
// while building it is a state of it, every exit found a rise out of it, and a
// cycle among the states stepped (one avoiding the entry) a cycle of it; by the
// copy above, each is then true of every group at a higher high too. So the
// samples are first built to 2^15 states only: where one is cut short, the
// states it found bound from below those of every group from its high up, the
// rises found (with those of the samples below) reach highs that are surely
// reached, and a cycle found weighs those groups' states eight times. That
// proves most chains of large groups past the bound in some 10 MiB. Where it
// does not, and a win keeps the Level (the simulator's rules, and a live
// mode's other than Conservative), the samples cut short are counted whole in
// bits over their depths below the high, a Level at a time (sweep_group), and
// the bound from below is counted again from them. A sample so counted is the
// group built whole (the same states, rises and no cycle) where it keeps every
// rise, and is taken as it is below. A chain still not proven past is counted
// from its samples built whole, as the solve would hold them.
#include "engine/exact/exact_prescreen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numeric>
#include <vector>

#include "engine/chain/bits.hpp"
#include "engine/exact/exact_odds.hpp"
#include "engine/exact/exact_through_entry.hpp"

namespace velloran::exact {

namespace {

// Groups built between the lowest and the highest.
constexpr int kSamples = 8;
// The walk of the highs one cent at a time is taken up to this many cents of
// range, and this many steps; past either, the highs are bounded by their
// spacing alone.
constexpr std::int64_t kMostCents = std::int64_t{1} << 25;
constexpr double kMostSteps = 1 << 27;
// The states each sample is first built to, so that a chain of large groups is
// refused in little memory: a state stepped finds at most two new ones, so the
// builder then holds at most 2^16 states and exits (10 MiB of the budget at the
// 160 bytes a state of exact_odds.cpp), whatever the group's size.
constexpr std::uint64_t kCheapRoom = (std::uint64_t{1} << 15) - 1;
// The most rises a group cut short, or counted in bits, keeps: the smallest.
constexpr std::size_t kMostWholeRises = std::size_t{1} << 14;

struct Group {
  bool whole = true;
  double states = 0;
  bool cycles = false;
  std::vector<std::int64_t> rises;  // cents up from the high, ascending
};

/// Marks the states of `group` stepped so far: the first `stepped` that are no
/// exit, in the order found (all of them when the group is whole).
std::vector<char> stepped_states(const Chain& group, std::uint64_t stepped) {
  std::vector<char> in(group.size(), 0);
  std::uint64_t count = 0;
  for (std::size_t v = 0; v < group.size() && count < stepped; ++v) {
    if (group.kind[v] != Kind::exit) in[v] = 1, ++count;
  }
  return in;
}

/// True when the states of `group` stepped so far (the first `stepped` that are
/// no exit, in the order found) hold a cycle that avoids the entry, self-loops
/// aside: a cycle of the whole group, which then takes the general solve.
bool cycle_among_stepped(const Chain& group, std::uint64_t stepped, Ticker& ticker) {
  const std::size_t n = group.size();
  const std::vector<char> in = stepped_states(group, stepped);
  const auto count = static_cast<std::uint64_t>(std::count(in.begin(), in.end(), 1));
  // Kahn's algorithm on the stepped states, the edges into the entry left out.
  std::vector<std::uint32_t> waiting(n, 0), ready;
  const auto edges_of = [&](std::size_t v, auto&& f) {
    if (!in[v] || ends(group.kind[v])) return;
    for (std::uint32_t w : group.next[v]) {
      if (w != v && w != 0 && in[w]) f(w);
    }
  };
  for (std::size_t v = 0; v < n; ++v) edges_of(v, [&](std::uint32_t w) { ++waiting[w]; });
  for (std::size_t v = 0; v < n; ++v) {
    if (in[v] && waiting[v] == 0) ready.push_back(static_cast<std::uint32_t>(v));
  }
  ticker.tick(n);
  std::uint64_t taken = 0;
  while (!ready.empty()) {
    const std::uint32_t v = ready.back();
    ready.pop_back();
    ++taken;
    edges_of(v, [&](std::uint32_t w) {
      if (--waiting[w] == 0) ready.push_back(w);
    });
  }
  ticker.tick(n);
  return taken < count;
}

class Counter {
 public:
  Counter(GroupBuilder& builder, Ticker& ticker) : builder_(builder), ticker_(ticker) {}

  /// The group entered at `entry`: its states, whether it has cycles beyond
  /// its entry, and the rises out of it; or, past `room` states, what the first
  /// `room` stepped show (`whole` false): the states found by then (stepped or
  /// waiting to be, more than `room`), cycles where the states stepped close
  /// one, and the rises found. Each is true of the whole group, and of every
  /// group at a higher high.
  ///
  /// With `entry_loss`, a loss at the entry leads there instead, and the rises
  /// are those out of the states beyond the entry only.
  Group group(const State& entry, std::uint64_t room = ~std::uint64_t{0},
              const State* entry_loss = nullptr) {
    Group g;
    try {
      g.states = static_cast<double>(builder_.build(entry, room, 0, chain_, entry_loss));
      g.cycles = !visits_through_entry(chain_, visits_, scratch_, ticker_);
    } catch (const TooLarge&) {
      if (builder_.states_built() <= room) throw;  // a state it cannot count
      g.whole = false;
      g.states = static_cast<double>(std::count_if(chain_.kind.begin(), chain_.kind.end(),
                                                   [](Kind k) { return k != Kind::exit; }));
      g.cycles = cycle_among_stepped(chain_, room, ticker_);
    }
    if (entry_loss == nullptr) {
      for (std::size_t v = 0; v < chain_.size(); ++v) {
        if (chain_.kind[v] == Kind::exit) g.rises.push_back(chain_.balance[v] - entry.high);
      }
    } else {
      const std::vector<char> in = stepped_states(chain_, g.whole ? chain_.size() : room);
      for (std::size_t v = 1; v < chain_.size(); ++v) {
        if (!in[v] || ends(chain_.kind[v])) continue;
        for (std::uint32_t w : chain_.next[v]) {
          if (chain_.kind[w] == Kind::exit) g.rises.push_back(chain_.balance[w] - entry.high);
        }
      }
    }
    std::sort(g.rises.begin(), g.rises.end());
    g.rises.erase(std::unique(g.rises.begin(), g.rises.end()), g.rises.end());
    if (!g.whole && g.rises.size() > kMostWholeRises) g.rises.resize(kMostWholeRises);
    return g;
  }

  /// True when a state of the group built last other than its entry is at `level`.
  bool level_beyond_entry(int level) const {
    for (std::size_t v = 1; v < chain_.size(); ++v) {
      if (chain_.kind[v] != Kind::exit && builder_.level(static_cast<std::uint32_t>(v)) == level) {
        return true;
      }
    }
    return false;
  }

 private:
  GroupBuilder& builder_;
  Ticker& ticker_;
  Chain chain_;
  std::vector<double> visits_;
  std::vector<std::uint32_t> scratch_;
};

double weight(const Group& g) { return g.cycles ? kCycleWeight : 1.0; }

/// Marks the highs reached from `seeds`, as offsets from `low` below reached.size(),
/// taking at each high below the goal line (offset `goal`) the rises
/// `rises_at(offset)` (sets that grow with the high); a high at or above the goal
/// line ends the session and leads nowhere. Only highs `stride` apart from `low`
/// can be reached: once a run of them as long as a rise taken is reached, every
/// later one below the goal line is, and those above it are marked when
/// `beyond` (an upper bound), left (a lower bound) otherwise. False when that
/// would take more than kMostSteps steps.
template <typename Reached, typename RisesAt>
bool reach(Reached& reached, std::int64_t low, std::int64_t goal,
           const std::vector<std::int64_t>& seeds, std::int64_t stride, bool beyond,
           const RisesAt& rises_at, Ticker& ticker) {
  const auto size = static_cast<std::int64_t>(reached.size());
  for (std::int64_t seed : seeds) reached[seed - low] = 1;
  double steps = 0;
  std::int64_t run = 0;
  for (std::int64_t at = 0; at < goal; at += stride) {
    if (!reached[at]) {
      run = 0;
      continue;
    }
    const std::vector<std::int64_t>& rises = rises_at(at);
    run += stride;
    if (!rises.empty() && run >= rises.front()) {
      for (std::int64_t later = at; later < (beyond ? size : goal); later += stride) {
        reached[later] = 1;
      }
      return true;
    }
    ticker.tick(rises.size());
    steps += static_cast<double>(rises.size());
    if (steps > kMostSteps) return false;
    for (std::int64_t rise : rises) {
      if (rise >= size - at) break;
      reached[at + rise] = 1;
    }
  }
  return true;
}

/// The bits set in a word, on every compiler.
unsigned set_in(std::uint64_t w) {
  w -= (w >> 1) & 0x5555555555555555u;
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<unsigned>((w * 0x0101010101010101u) >> 56);
}

/// Bits over depths below a high, 64 a word.
class Bits {
 public:
  explicit Bits(std::size_t size = 0) : words_((size + 63) / 64, 0), size_(size) {}
  std::size_t size() const { return size_; }
  bool test(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
  void set(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
  void clear() { std::fill(words_.begin(), words_.end(), 0); }
  bool none() const {
    return std::all_of(words_.begin(), words_.end(), [](std::uint64_t w) { return w == 0; });
  }
  double count() const {
    double n = 0;
    for (std::uint64_t w : words_) n += static_cast<double>(set_in(w));
    return n;
  }
  /// Keeps the bits in [from, to] only.
  void keep(std::int64_t from, std::int64_t to) {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      const auto low = static_cast<std::int64_t>(i * 64);
      if (low + 63 < from || low > to) {
        words_[i] = 0;
        continue;
      }
      std::uint64_t mask = ~std::uint64_t{0};
      if (from > low) mask &= ~std::uint64_t{0} << (from - low);
      if (to < low + 63) mask &= ~std::uint64_t{0} >> (low + 63 - to);
      words_[i] &= mask;
    }
  }
  /// this |= other moved `by` bits down (by > 0) or up (by < 0); bits moved past
  /// either end are dropped. True when a bit was added.
  bool add_moved(const Bits& other, std::int64_t by) {
    bool grew = false;
    const auto n = static_cast<std::int64_t>(words_.size());
    const std::int64_t whole = (by >= 0 ? by : -by) / 64, part = (by >= 0 ? by : -by) % 64;
    for (std::int64_t i = 0; i < n; ++i) {
      // Bit j of the result is bit j + by of `other`.
      const std::int64_t from = by >= 0 ? i + whole : i - whole;
      std::uint64_t w = 0;
      if (by >= 0) {
        if (from < n) w = other.words_[from] >> part;
        if (part != 0 && from + 1 < n) w |= other.words_[from + 1] << (64 - part);
      } else {
        if (from >= 0 && from < n) w = other.words_[from] << part;
        if (part != 0 && from - 1 >= 0 && from - 1 < n) w |= other.words_[from - 1] >> (64 - part);
      }
      if (i == n - 1 && size_ % 64 != 0) w &= ~std::uint64_t{0} >> (64 - size_ % 64);
      grew = grew || (w & ~words_[i]) != 0;
      words_[i] |= w;
    }
    return grew;
  }
  /// Adds every bit moved down by every multiple of `by` (> 0), in one pass from
  /// the top: bits moved below 0 are dropped.
  void close_down(std::int64_t by) {
    const auto n = static_cast<std::int64_t>(words_.size());
    const std::int64_t whole = by / 64, part = by % 64;
    for (std::int64_t i = n - 1; i >= 0; --i) {
      // The words above are closed already; within a word, the doubling shifts.
      std::uint64_t w = words_[i];
      if (i + whole < n) w |= words_[i + whole] >> part;
      if (part != 0 && i + whole + 1 < n) w |= words_[i + whole + 1] << (64 - part);
      if (whole == 0) {
        for (std::int64_t shift = part; shift < 64; shift *= 2) w |= w >> shift;
      }
      words_[i] = w;
    }
  }
  /// Calls f(i) for every bit set in [from, to].
  template <typename F>
  void each(std::int64_t from, std::int64_t to, F&& f) const {
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(size_) - 1);
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i <= to;) {
      const std::uint64_t w = words_[static_cast<std::size_t>(i / 64)] >> (i % 64);
      if (w == 0) {
        i += 64 - i % 64;
        continue;
      }
      i += chain::lowest_bit(w);
      if (i <= to) f(i);
      ++i;
    }
  }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_;
};

// The most depths a group is counted over in bits, four sets of them at a time (4 MiB).
constexpr std::int64_t kMostSweptDepths = std::int64_t{1} << 23;
// The smallest rises a swept group keeps; a group of at most kMostWholeRises rises,
// all kept, is as good as built whole (the same states, rises and cycles).
constexpr std::size_t kSweptRises = 4096;

/// The states of the group at `high` counted a Level at a time, in bits over
/// their depths below the high, for rules under which a loss raises the Level
/// and a win below the high keeps it (the simulator's, and a live mode's other
/// than Conservative): so no cycle but through the entry. Each Level's stake
/// and win move every depth alike (shift-invariant stakes), and its states play
/// down to a depth: its states are those the losses of the Level below enter,
/// and every depth a win's step below those that play, above the high. The
/// stakes, wins and Levels are read from the rules at the deepest state that
/// plays, and the count is given up (false) where they are not as assumed or
/// the depths pass kMostSweptDepths. `hold(bytes)` is told before the bits are taken.
template <typename Hold>
bool sweep_group(const SessionRules& rules, std::int64_t high, Group& g, const Hold& hold,
                 Ticker& ticker) {
  const int entry_level = rules.start().level;
  const Step first = rules.step({high, high, entry_level});
  if (first.kind != Kind::play) return false;
  const std::int64_t depths = high - first.loss.balance + (high - rules.fits_from(entry_level)) + 2;
  if (depths <= 0 || depths > kMostSweptDepths) return false;
  // Each Level's moves, from the entry's up to the first where no state plays
  // (no Level above it is entered), read before any bits are taken.
  struct Moves {
    std::int64_t stake = 0, win = 0, plays_to = -1;
  };
  std::vector<Moves> moves;
  for (int level = entry_level; moves.empty() || moves.back().plays_to >= 0; ++level) {
    Moves m;
    const std::int64_t deepest = high - rules.fits_from(level);
    if (deepest >= 0) {
      const Step probe = rules.step({high - std::min(deepest, depths - 1), high, level});
      if (probe.kind == Kind::play) {
        m.plays_to = std::min(deepest, depths - 1);
        m.stake = high - m.plays_to - probe.loss.balance;
        m.win = probe.win.balance - (high - m.plays_to);
        if (probe.loss.level != level + 1 || probe.loss.high != high || m.stake <= 0 || m.win < 0 ||
            m.win >= depths || m.plays_to + m.stake >= depths) {
          return false;
        }
        if (m.plays_to > m.win && (probe.win.level != level || probe.win.high != high)) {
          return false;
        }
      } else if (probe.kind != Kind::loss_limit && probe.kind != Kind::table_limit) {
        return false;
      }
    }
    moves.push_back(m);
  }
  // Four sets of bits, and the rises every sample may keep.
  hold(4 * static_cast<std::uint64_t>((depths + 63) / 64) * 8 +
       (kSamples + 1) * kMostWholeRises * sizeof(std::int64_t));
  const auto size = static_cast<std::size_t>(depths);
  Bits entered(size), level_states(size), closure(size), rises(size);
  entered.set(0);
  double states = 0;
  for (std::size_t at_level = 0; at_level < moves.size() && !entered.none(); ++at_level) {
    ticker.tick(size / 64);
    const std::int64_t stake = moves[at_level].stake, win = moves[at_level].win,
                       plays_to = moves[at_level].plays_to;
    level_states = entered;
    if (plays_to >= 0 && win > 0) {
      // Every depth a run of wins steps to from a state that plays: those entered
      // moved down by every multiple of the win, above the high.
      closure.clear();
      closure.add_moved(level_states, 0);
      closure.keep(win + 1, plays_to);
      closure.close_down(win);
      closure.keep(1, depths - 1);  // a win to depth 0 is the entry again
      level_states.add_moved(closure, 0);
    }
    states += level_states.count();
    // A win from a depth above the win reaches the high (the entry again) or a new high.
    if (plays_to >= 0) {
      level_states.each(0, std::min(win - 1, plays_to),
                        [&](std::int64_t d) { rises.set(static_cast<std::size_t>(win - d)); });
    }
    entered.clear();
    if (plays_to >= 0) {
      closure.clear();
      closure.add_moved(level_states, 0);
      closure.keep(0, plays_to);
      entered.add_moved(closure, -stake);
    }
  }
  // The group as built whole, where its rises are few enough to keep them all.
  g.states = states;
  g.cycles = false;
  g.rises.clear();
  std::size_t found = 0;
  rises.each(1, depths - 1, [&](std::int64_t r) {
    if (++found <= kMostWholeRises) g.rises.push_back(r);
  });
  g.whole = found <= kMostWholeRises;
  if (!g.whole) g.rises.resize(kSweptRises);
  return true;
}

/// The samples on either side of a high (`at` the samples' highs, ascending):
/// its group's states, work and rises lie between theirs.
std::size_t above_of(const std::vector<std::int64_t>& at, std::int64_t high) {
  const auto k = std::upper_bound(at.begin(), at.end(), high - 1) - at.begin();
  return static_cast<std::size_t>(std::min<std::ptrdiff_t>(k, kSamples));
}
std::size_t below_of(const std::vector<std::int64_t>& at, std::int64_t high) {
  const std::size_t k = above_of(at, high);
  return k == 0 ? k : k - 1;
}

struct Least {
  double states = 0, work = 0;
};

/// The states and work, each at least, of the groups entered at the highs
/// `seeds` lead to from `low`, from samples at the highs `at` that may be cut
/// short. Every rise found at a sample is a rise of every group at or above
/// it, so the highs those rises reach from the seeds are reached, and each
/// group's states and cycles are at least those of the sample below it. The
/// highs are marked one cent at a time, a bit each, where they span at most
/// kMostCents; else each interval between samples counts the highs of the
/// lowest group's smallest rise found, from the lowest high.
Least least_from_samples(const std::vector<Group>& sample, const std::vector<std::int64_t>& at,
                         const std::vector<std::int64_t>& seeds, std::int64_t goal,
                         Ticker& ticker) {
  const std::int64_t low = seeds.front();
  // The rises found at or below each sample (the smallest kMostWholeRises).
  std::vector<std::vector<std::int64_t>> found(sample.size());
  std::int64_t stride = 0, largest = 0;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const std::vector<std::int64_t>& own = sample[k].rises;
    if (k == 0) {
      found[k] = own;
    } else {
      std::set_union(found[k - 1].begin(), found[k - 1].end(), own.begin(), own.end(),
                     std::back_inserter(found[k]));
    }
    found[k].erase(std::unique(found[k].begin(), found[k].end()), found[k].end());
    // The smallest reach the most highs; a few of them keep this small.
    if (found[k].size() > kMostWholeRises) found[k].resize(kMostWholeRises);
    for (std::int64_t rise : own) stride = std::gcd(stride, rise);
    if (!own.empty()) largest = std::max(largest, own.back());
    ticker.tick(found[k].size());
  }
  for (std::int64_t seed : seeds) stride = std::gcd(stride, seed - low);
  const std::int64_t span = std::max(goal + largest + 1, seeds.back() + 1) - low;
  if (stride == 0) stride = span;
  const auto add = [](Least& least, double groups, const Group& g) {
    least.states += groups * g.states;
    least.work += groups * g.states * weight(g);
  };
  Least least;
  if (span <= kMostCents) {
    std::vector<bool> reached(static_cast<std::size_t>(span));
    const auto fewer = [&](std::int64_t i) -> const std::vector<std::int64_t>& {
      return found[below_of(at, low + i)];
    };
    if (reach(reached, low, goal - low, seeds, stride, false, fewer, ticker)) {
      for (std::int64_t i = 0; i < span; ++i) {
        ticker.tick();
        if (!reached[static_cast<std::size_t>(i)]) continue;
        if (low + i >= goal) {
          least.states += 1, least.work += 1;
        } else {
          add(least, 1, sample[below_of(at, low + i)]);
        }
      }
      return least;
    }
  }
  const std::int64_t smallest = found[0].empty() ? 0 : found[0].front();
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const std::int64_t from = k == 0 ? low : at[k - 1] + 1, to = at[k] + 1;
    if (to <= from) continue;
    const double groups = smallest == 0
                              ? (k == 0 ? 1.0 : 0.0)
                              : std::floor(static_cast<double>(to - 1 - low) / smallest) -
                                    std::floor(static_cast<double>(from - 1 - low) / smallest);
    add(least, groups, sample[k == 0 ? 0 : k - 1]);
  }
  return least;
}

/// The lowest high whose balance reaches the goal line, as the session compares
/// them (the goal line within 2^40 cents).
std::int64_t lowest_goal_high(const SessionRules& rules) {
  const int level = rules.start().level;
  std::int64_t goal = rules.goal_line_cents() - 2;
  while (rules.step({goal, goal, level}).kind != Kind::goal) ++goal;
  return goal;
}

/// True when every stake but the first moves the balance by the same whole
/// cents from any balance the chain holds: each staked one lies within 2^-10
/// cents of whole cents, and balances stay below 2^38 cents, where a balance
/// less a stake is within 2^-10 cents of its exact value, so that it rounds to
/// the same whole cents less from every balance.
bool later_stakes_shift(const SessionRules& rules) {
  constexpr double kLargestCents = 0x1p38, kMargin = 0x1p-10;
  const std::int64_t floor_fit = rules.fits_from(0);
  for (std::int64_t cents : {rules.initial_cents(), rules.goal_line_cents(), floor_fit}) {
    if (!(std::fabs(static_cast<double>(cents)) < kLargestCents)) return false;
  }
  // No stake past the widest distance from the floor to the goal line is staked.
  const double widest =
      static_cast<double>(rules.goal_line_cents() - floor_fit) + rules.stake(0) * 100.0 + 2.0;
  for (int level = 1; level < 64; ++level) {
    const double scaled = rules.stake(level) * 100.0;
    if (!(scaled <= widest)) return true;
    if (!(std::fabs(scaled - std::nearbyint(scaled)) <= kMargin)) return false;
  }
  return false;
}

/// Bounds from below the work of a simulator chain whose first stake alone
/// moves the balance by one cent more from some balances than from others (a
/// stake within a thousandth of a cent of a half cent), up to the first count
/// past the work bound; an unbounded count when the bound is not passed (the
/// chain is then counted by building every group).
///
/// The first stake is staked only at a group's entry (at the high, where a win
/// reaches a new high or the high again), so a group is its entry and what its
/// entry's loss leads to, `down` cents below the high at the next Level, under
/// stakes that move the balance by the same cents from any balance. For either
/// value of `down`, the group built at a lower high with that loss holds, by
/// the copy of the shift-invariant count, a copy of every state of the group
/// at a higher high whose entry's loss falls as far, and its rises beyond the
/// entry are that group's rises. The highs are walked one cent at a time from
/// the start, each entry's own loss and rise taken from the rules, the rest
/// from the samples below: the highs marked are reached, and each has at least
/// the states of its sample.
ChainCount count_first_stake_ties(const SessionRules& rules, Counter& counter, Ticker& ticker) {
  const State start = rules.start();
  if (!rules.resets_at_start() || rules.whole_cent_stakes() || start.level != 0 ||
      !later_stakes_shift(rules)) {
    return ChainCount{};
  }
  const std::int64_t low = start.high, goal = lowest_goal_high(rules);
  if (low >= goal) return ChainCount{};
  const auto fewest = static_cast<std::int64_t>(std::floor(rules.stake(0) * 100.0));
  std::vector<std::int64_t> at(kSamples + 1);
  // sample[k][j]: the group at at[k] whose entry's loss falls fewest + j cents.
  std::vector<std::array<Group, 2>> sample(kSamples + 1);
  std::int64_t largest = 0;
  for (int k = 0; k <= kSamples; ++k) {
    at[k] = low + (goal - 1 - low) * k / kSamples;
    for (int j = 0; j < 2; ++j) {
      const State entry{at[k], at[k], 0}, loss{at[k] - fewest - j, at[k], 1};
      sample[k][j] = counter.group(entry, kCheapRoom, &loss);
      if (counter.level_beyond_entry(0)) return ChainCount{};
      if (!sample[k][j].rises.empty()) largest = std::max(largest, sample[k][j].rises.back());
    }
  }
  const State reset = rules.step({low, low, 0}).win;
  largest = std::max(largest, reset.high - low);
  // Past kMostCents of highs, or kMostSteps steps, the highs walked so far bound it.
  const std::int64_t span = std::min(goal + largest + 1 - low, kMostCents);
  std::vector<bool> reached(static_cast<std::size_t>(span));
  reached[0] = true;
  const auto mark = [&](std::int64_t high) {
    if (high - low < span) reached[static_cast<std::size_t>(high - low)] = true;
  };
  ChainCount count;
  double steps = 0;
  for (std::int64_t high = low; high < goal && high - low < span; ++high) {
    ticker.tick();
    if (!reached[static_cast<std::size_t>(high - low)]) continue;
    const Step entry = rules.step({high, high, 0});
    if (entry.kind != Kind::play) {
      count.states_at_least += 1, count.work_at_least += 1;
      continue;
    }
    const std::int64_t down = high - entry.loss.balance;
    if (down != fewest && down != fewest + 1) return ChainCount{};
    const Group& g = sample[below_of(at, high)][static_cast<std::size_t>(down - fewest)];
    count.states_at_least += g.states;
    count.work_at_least += g.states * weight(g);
    if (count.work_at_least > kWorkBound) {
      count.bounded = true;
      count.states_at_most = count.work_at_most = HUGE_VAL;
      return count;
    }
    if (entry.win.high > high) mark(entry.win.high);
    steps += static_cast<double>(g.rises.size());
    if (steps > kMostSteps) break;
    ticker.tick(g.rises.size());
    for (std::int64_t rise : g.rises) mark(high + rise);
  }
  return ChainCount{};
}

}  // namespace

ChainCount count_chain(const SessionRules& rules, GroupBuilder& builder, Ticker& ticker,
                       const std::function<void(std::uint64_t)>& hold) {
  ChainCount count;
  Counter counter(builder, ticker);
  const State start = rules.start();
  if (!rules.shift_invariant()) return count_first_stake_ties(rules, counter, ticker);
  const std::int64_t goal = lowest_goal_high(rules);

  // The highs groups are entered at first. A mode other than Conservative keeps
  // Level on a win back at the starting balance, which no later group does: its
  // first group is counted on its own, and the groups it leads to begin the rest.
  std::vector<std::int64_t> seeds{start.high};
  if (!rules.resets_at_start()) {
    const Group first = counter.group(start);
    count.states_at_least = count.states_at_most = first.states;
    count.work_at_least = count.work_at_most = first.states * weight(first);
    seeds.clear();
    for (std::int64_t rise : first.rises) seeds.push_back(start.high + rise);  // ascending
  }
  count.bounded = true;
  if (seeds.empty()) return count;
  const std::int64_t low = seeds.front();
  // Groups at or above the goal line are one state each, where the session ends.
  if (low >= goal) {
    count.states_at_least += static_cast<double>(seeds.size());
    count.states_at_most += static_cast<double>(seeds.size());
    count.work_at_least = count.states_at_least;
    count.work_at_most = count.states_at_most;
    return count;
  }
  // Sampled highs: the lowest, the highest below the goal line, and between.
  std::vector<std::int64_t> at(kSamples + 1);
  for (int k = 0; k <= kSamples; ++k) at[k] = low + (goal - 1 - low) * k / kSamples;
  // Each sample is first built to kCheapRoom states only. Where one has more,
  // what the cut samples show (their states, the rises and cycles found) is
  // true of them and of every group above, and may prove the work past the
  // bound in little memory. Otherwise the count below builds those samples
  // whole (as far as the bound lets it) and takes the others as they are.
  std::vector<Group> cut(kSamples + 1);
  bool all_whole = true;
  for (int k = 0; k <= kSamples; ++k) {
    if (k > 0 && at[k] == at[k - 1]) {
      cut[k] = cut[k - 1];
      continue;
    }
    cut[k] = counter.group({at[k], at[k], start.level}, kCheapRoom);
    all_whole = all_whole && cut[k].whole;
  }
  // Where that proves nothing, and a Level's win keeps it, the samples cut short
  // are counted whole in bits, and the bound from below is counted again.
  for (int pass = 0; pass < 2 && !all_whole; ++pass) {
    const Least least = least_from_samples(cut, at, seeds, goal, ticker);
    if (count.work_at_least + least.work > kWorkBound) {
      count.states_at_least += least.states;
      count.work_at_least += least.work;
      count.states_at_most = count.work_at_most = HUGE_VAL;
      return count;
    }
    bool swept = false;
    for (int k = 0; pass == 0 && k <= kSamples; ++k) {
      if (cut[k].whole) continue;
      if (k > 0 && at[k] == at[k - 1]) {
        cut[k] = cut[k - 1];
      } else if (sweep_group(rules, at[k], cut[k], hold, ticker)) {
        swept = true;
      }
    }
    if (!swept) break;
  }
  // The samples built from the lowest up. A chain of large groups is refused
  // once the groups built show that its work passes the bound, before the
  // larger ones above are built: the highs reached by the lowest group's
  // smallest rise from the lowest high give each interval between samples a
  // number of groups at least as large as the sample below it.
  const std::int64_t smallest = [&] {
    const Group lowest = cut[0].whole ? cut[0] : counter.group({low, low, start.level});
    return lowest.rises.empty() ? std::int64_t{0} : lowest.rises.front();
  }();
  const auto ladder = [&](std::int64_t from, std::int64_t to) {  // highs in [from, to)
    if (smallest == 0) return from <= low && low < to ? 1.0 : 0.0;
    if (to <= from) return 0.0;
    return std::floor(static_cast<double>(to - 1 - low) / smallest) -
           std::floor(static_cast<double>(from - 1 - low) / smallest);
  };
  std::vector<Group> sample(kSamples + 1);
  double partial = count.states_at_least;  // states, each counted once: below the work
  for (int k = 0; k <= kSamples; ++k) {
    if (k > 0 && at[k] == at[k - 1]) {
      sample[k] = sample[k - 1];
      continue;
    }
    const double left = std::max(kWorkBound - partial, 0.0);
    const auto room = static_cast<std::uint64_t>(left);
    if (cut[k].whole && cut[k].states <= static_cast<double>(room)) {
      sample[k] = cut[k];
    } else {
      sample[k] = counter.group({at[k], at[k], start.level}, room);
    }
    if (!sample[k].whole) {
      // A group past what is left of the bound: refused when a high at or
      // above it is reached; its groups are all at least as large.
      if (ladder(at[k], goal) < 1) return ChainCount{};
      count.work_at_least = partial + sample[k].states;
      count.states_at_least = count.work_at_least;  // states counted once each
      count.states_at_most = count.work_at_most = HUGE_VAL;
      return count;
    }
    if (k > 0) partial += ladder(at[k - 1] + 1, at[k] + 1) * sample[k - 1].states;
    if (partial > kWorkBound) {
      count.work_at_least = partial;
      count.states_at_least = partial;  // states counted once each
      count.states_at_most = count.work_at_most = HUGE_VAL;
      return count;
    }
  }
  const std::vector<std::int64_t>& most = sample.back().rises;
  const std::int64_t reach_above = most.empty() ? 1 : most.back() + 1;
  const std::int64_t span = std::max(goal + reach_above, seeds.back() + 1) - low;
  // Every high reached is a seed plus a sum of the highest group's rises.
  std::int64_t stride = 0;
  for (std::int64_t rise : most) stride = std::gcd(stride, rise);
  for (std::int64_t seed : seeds) stride = std::gcd(stride, seed - low);
  if (stride == 0) stride = span;

  double least_states = 0, most_states = 0, least_work = 0, most_work = 0;
  bool walked = false;
  if (span <= kMostCents) {
    std::vector<char> lower(static_cast<std::size_t>(span)), upper(lower.size());
    const auto fewer = [&](std::int64_t i) -> const std::vector<std::int64_t>& {
      return low + i >= goal ? sample.back().rises : sample[below_of(at, low + i)].rises;
    };
    const auto more = [&](std::int64_t i) -> const std::vector<std::int64_t>& {
      return low + i >= goal ? sample.back().rises : sample[above_of(at, low + i)].rises;
    };
    walked = reach(lower, low, goal - low, seeds, stride, false, fewer, ticker) &&
             reach(upper, low, goal - low, seeds, stride, true, more, ticker);
    for (std::int64_t i = 0; walked && i < span; ++i) {
      const std::int64_t high = low + i;
      if (high >= goal) {
        least_states += lower[i], most_states += upper[i];
        least_work += lower[i], most_work += upper[i];
        continue;
      }
      const Group& below = sample[below_of(at, high)];
      const Group& above = sample[above_of(at, high)];
      if (lower[i]) least_states += below.states, least_work += below.states * weight(below);
      if (upper[i]) most_states += above.states, most_work += above.states * weight(above);
    }
  }
  if (!walked) {
    // Too wide a range to walk: within each interval between samples, the
    // highs reached are at most one per stride, and at least one per smallest
    // rise of the lowest group from the lowest high.
    least_states = most_states = least_work = most_work = 0;
    for (int k = 0; k <= kSamples; ++k) {
      const std::int64_t from = k == 0 ? low : at[k - 1] + 1, to = at[k] + 1;
      if (to <= from) continue;
      const double upper = std::floor(static_cast<double>(to - from) / stride) + 1;
      const double lower = ladder(from, to);
      const Group& below = sample[k == 0 ? 0 : k - 1];
      const Group& above = sample[k];
      least_states += lower * below.states, least_work += lower * below.states * weight(below);
      most_states += upper * above.states, most_work += upper * above.states * weight(above);
      ticker.tick();
    }
    // Above the goal line: at most one group per stride the largest rise reaches.
    const double above = static_cast<double>(seeds.size()) *
                         (std::floor(static_cast<double>(reach_above) / stride) + 1);
    most_states += above, most_work += above;
  }
  count.states_at_least += least_states;
  count.states_at_most += most_states;
  count.work_at_least += least_work;
  count.work_at_most += most_work;
  return count;
}

}  // namespace velloran::exact
