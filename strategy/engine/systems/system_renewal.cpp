#include "engine/systems/system_renewal.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velloran::systems {

namespace {

using exact::Kind;
using exact::Ticker;

/// A number as a mantissa and a binary exponent: the products of many chances
/// below stay exact in relative terms where a double would fall to zero.
struct Scaled {
  double m = 1;
  std::int64_t e = 0;

  static Scaled of(double x) {
    int exponent = 0;
    const double mantissa = std::frexp(x, &exponent);
    return {mantissa, exponent};
  }
  Scaled times(double x) const {
    Scaled out = of(m * x);
    out.e += e;
    return out;
  }
  /// this / other, as a double (0 where it falls below the smallest double).
  double over(const Scaled& other) const {
    const std::int64_t shift = std::max<std::int64_t>(e - other.e, -4000);
    return std::ldexp(m / other.m, static_cast<int>(shift));
  }
};

constexpr std::uint32_t kNone = ~std::uint32_t{0};
// The widest band of levels solved as a band (see banded_visits).
constexpr std::uint32_t kWidestBand = 64;

/// The place of the highest bit set in x > 0.
inline std::uint32_t highest_bit(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return 63 - static_cast<std::uint32_t>(__builtin_clzll(x));
#else
  std::uint32_t p = 0;
  while (x >>= 1) ++p;
  return p;
#endif
}

/// Sums of ranges no wider than `widest` of numbers set one at a time from the
/// first, each range's sum made of two stored sums of positive numbers (never a
/// difference, which would lose the relative precision of a small sum). A range
/// [j, i) lies within a span of 2^top places or across the border of two; within
/// one, the highest bit where j and i - 1 differ, p, puts j in the left half and
/// i - 1 in the right half of a span of 2^(p + 1) places: the range is the left
/// half's sum from j to its end and the right half's from its start to i - 1. So
/// each level p keeps, per place, its sum to the end of its left half or from the
/// start of its right half, and the top level both per place: the work per number
/// set is the levels, per range two reads.
class RangeSums {
 public:
  RangeSums(std::size_t n, std::uint32_t widest) : top_(top_of(widest)) {
    // A range reaches back fewer than 2^top places from the last set: each level
    // keeps the last 2^(top + 1) places, in a ring.
    places_ = places_for(n, top_);
    levels_.assign(places_ * (top_ + 2), 0.0);
  }
  static std::uint64_t bytes(std::size_t n, std::uint32_t widest) {
    const std::uint32_t top = top_of(widest);
    return places_for(n, top) * (top + 2) * sizeof(double);
  }

  /// Sets the number at place x, every place below it being set.
  void set(std::size_t x, double value) {
    level(0)[x & (places_ - 1)] = value;
    for (std::uint32_t p = 1; p < top_; ++p) {
      const std::size_t half = std::size_t{1} << p, at = x & (2 * half - 1);
      double* sums = level(p);
      if (at >= half) {
        sums[x & (places_ - 1)] = at == half ? value : sums[(x - 1) & (places_ - 1)] + value;
      } else if (at == half - 1) {
        backwards(sums, x, half);  // the left half is complete
      }
    }
    if (top_ == 0) return;
    const std::size_t span = std::size_t{1} << top_, at = x & (span - 1);
    double* from_start = level(top_);
    from_start[x & (places_ - 1)] = at == 0 ? value : from_start[(x - 1) & (places_ - 1)] + value;
    if (at == span - 1) backwards(level(top_ + 1), x, span);
  }

  void release() { std::vector<double>().swap(levels_); }

  /// The sum of places j to i - 1, with 0 < i - j <= widest and every one set.
  double sum(std::size_t j, std::size_t i) const {
    const std::size_t last = i - 1, jj = j & (places_ - 1), ll = last & (places_ - 1);
    if (j == last) return level(0)[jj];
    if ((j >> top_) != (last >> top_)) return level(top_ + 1)[jj] + level(top_)[ll];
    const double* sums = level(highest_bit(j ^ last));
    return sums[jj] + sums[ll];
  }

 private:
  static std::uint32_t top_of(std::uint32_t widest) {
    std::uint32_t top = 0;
    while ((std::uint64_t{1} << top) <= widest) ++top;
    return top;
  }
  static std::size_t places_for(std::size_t n, std::uint32_t top) {
    std::size_t places = 1;
    while (places < n && places < (std::size_t{2} << top)) places *= 2;
    return places;
  }
  double* level(std::uint32_t p) { return levels_.data() + p * places_; }
  const double* level(std::uint32_t p) const { return levels_.data() + p * places_; }
  /// Sums to the end of the span of `width` places that ends at x.
  void backwards(double* sums, std::size_t x, std::size_t width) {
    const double* value = level(0);
    const std::size_t mask = places_ - 1;
    sums[x & mask] = value[x & mask];
    for (std::size_t y = x; y-- > x + 1 - width;)
      sums[y & mask] = sums[(y + 1) & mask] + value[y & mask];
  }

  std::uint32_t top_ = 0;
  std::size_t places_ = 1;      // a power of two, at least 2^(top + 1) or every place
  std::vector<double> levels_;  // per level p, then the top level's from its start and to its end
};

/// The visits of the levels of a chain whose landings climb one level at most
/// (see renewal_visits), from the start's level.
void climbing_visits(std::size_t n, const std::vector<std::uint32_t>& from,
                     const std::vector<double>& up, const std::vector<double>& end,
                     const Landing* down, std::uint32_t start, std::uint32_t deepest,
                     Ticker& ticker, exact::Reservation& reservation, std::vector<double>& n_of) {
  // Bottom up: d, h and H per block (relative H in `rel`, each block's first H in `base`).
  std::vector<double> d(n, 0.0), rel(n, 1.0);
  std::vector<std::uint32_t> block(n, 0), block_start;
  std::vector<Scaled> base;
  base.push_back(Scaled::of(1.0));
  block_start.push_back(0);
  const auto ratio = [&](std::uint32_t j, std::uint32_t i) {  // H(i) / H(j), j <= i
    const double r = rel[i] / rel[j];
    if (block[i] == block[j]) return r;
    return base[block[i]].times(r).over(base[block[j]]);
  };
  // The part of a landing at j that ends on its climb to i, a sum of positive
  // terms H(l) / H(j) (1 - h(l)) over j <= l < i, taken from range sums of
  // H(l) (1 - h(l)) within a block (never as 1 less the chance of arriving, which
  // would lose the relative precision of a small part). Across blocks the climb
  // arrives with less than 1e-200 and the difference is exact. A range is never
  // wider than the deepest landing.
  reservation.hold(reservation.held() + RangeSums::bytes(n, deepest));
  RangeSums climb(n, deepest);
  const auto ending_part = [&](std::uint32_t j, std::uint32_t i) {
    if (block[i] != block[j]) return 1.0 - ratio(j, i);
    if (j == i) return 0.0;
    return climb.sum(j, i) / rel[j];
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    ticker.tick(from[i + 1] - from[i] + 1);
    double ending = end[i];
    for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
      if (down[k].to <= i) ending += down[k].p * ending_part(down[k].to, i);
    }
    const double leave = up[i] + ending;
    climb.set(i, rel[i] * (ending / leave));
    d[i] = leave;
    if (i + 1 == n) break;
    double next = rel[i] * (up[i] / leave);
    std::uint32_t b = block[i];
    if (next < 1e-200) {
      base.push_back(base[b].times(next));
      block_start.push_back(i + 1);
      next = 1.0;
      ++b;
    }
    rel[i + 1] = next;
    block[i + 1] = b;
  }
  block_start.push_back(static_cast<std::uint32_t>(n));

  climb.release();

  // Top down: landings summed per block, relative to the block's first H.
  const std::size_t blocks = base.size();
  std::vector<double> total(blocks, 0.0), tree(n + blocks, 0.0);
  // A landing from level u is read only by the levels below u, whose sums take no
  // node of the tree past u: its update stops there.
  const auto land = [&](std::uint32_t j, double w, std::uint32_t u) {
    const double v = w / rel[j];
    const std::uint32_t b = block[j];
    total[b] += v;
    const std::uint32_t first = block_start[b];
    const std::uint32_t size = std::min(block_start[b + 1], u) - first;
    double* t = tree.data() + first + b;  // 1-based within the block
    for (std::uint32_t k = j - first + 1; k <= size; k += k & (0u - k)) t[k] += v;
  };
  const auto landed = [&](std::uint32_t i) {  // H(i) * sum over j <= i of M(j) / H(j)
    const std::uint32_t b = block[i], first = block_start[b];
    const double* t = tree.data() + first + b;
    double sum = 0;
    for (std::uint32_t k = i - first + 1; k > 0; k -= k & (0u - k)) sum += t[k];
    sum *= rel[i];
    if (b == 0) return sum;  // no block below
    const Scaled here = base[b].times(rel[i]);
    for (std::uint32_t c = b; c-- > 0;) {
      const double r = here.over(base[c]);
      if (r == 0) break;  // lower blocks are smaller still
      sum += r * total[c];
    }
    return sum;
  };
  land(start, 1.0, static_cast<std::uint32_t>(n));
  for (std::uint32_t i = static_cast<std::uint32_t>(n); i-- > 0;) {
    ticker.tick(from[i + 1] - from[i] + 1);
    const double visits_here = landed(i) / d[i];
    n_of[i] = visits_here;
    for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
      if (down[k].to < i) land(down[k].to, visits_here * down[k].p, i);
    }
  }
}

/// The visits of the levels of a chain whose landings lie at most `deepest`
/// levels below and `highest` above their own (see level_visits): the levels are
/// eliminated from the lowest up, in the form of Grassmann, Taksar and Heyman.
/// Eliminating level i sends each edge j -> i on through i's edges, j -> k gaining
/// p(j, i) p(i, k) / d(i), d(i) summed from i's chances of leaving (its endings
/// and its edges to other levels, never 1 - p(i, i)). The levels left that lead
/// into i lie at most `deepest` above it and i leads at most `highest` above
/// itself, so every edge made stays within those bounds: each level's row is a
/// band of deepest + highest + 1 chances, and the work is the levels times
/// deepest times highest. An edge into i is never changed once i is gone, so
/// the visits follow from the top down from the rows as they stand: N(i) is the
/// source's chance into i plus N(j) p(j, i) over the levels above, over d(i).
void banded_visits(std::size_t n, const std::vector<std::uint32_t>& from,
                   const std::vector<double>& end, const Landing* down, std::uint32_t start,
                   std::uint32_t deepest, std::uint32_t highest, Ticker& ticker,
                   exact::Reservation& reservation, std::vector<double>& n_of) {
  const std::size_t width = std::size_t{deepest} + highest + 1;
  reservation.hold(reservation.held() + (n * width + 4 * n) * sizeof(double));
  // Row j's chance to level k at band[j * width + deepest + k - j].
  std::vector<double> band(n * width, 0.0), leave(end), d(n, 0.0), source(n, 0.0);
  const auto at = [&](std::size_t j, std::size_t k) -> double& {
    return band[j * width + deepest + k - j];
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
      if (down[k].to != i) at(i, down[k].to) += down[k].p;  // a loop is no way out
    }
  }
  source[start] = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t top = std::min(n - 1, i + highest), last = std::min(n - 1, i + deepest);
    ticker.tick((last - i + 1) * (top - i + 1));
    double sum = leave[i];
    for (std::size_t k = i + 1; k <= top; ++k) sum += at(i, k);
    d[i] = sum;
    if (source[i] > 0) {
      const double f = source[i] / sum;
      for (std::size_t k = i + 1; k <= top; ++k) source[k] += f * at(i, k);
    }
    for (std::size_t j = i + 1; j <= last; ++j) {
      const double into = at(j, i);
      if (into == 0) continue;
      const double f = into / sum;
      leave[j] += f * leave[i];
      for (std::size_t k = i + 1; k <= top; ++k) {
        if (k != j) at(j, k) += f * at(i, k);
      }
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    ticker.tick(deepest + 1);
    double inflow = source[i];
    const std::size_t last = std::min(n - 1, i + deepest);
    for (std::size_t j = i + 1; j <= last; ++j) inflow += n_of[j] * at(j, i);
    n_of[i] = inflow / d[i];
  }
}

}  // namespace

bool level_visits(const LevelChain& chain, const double chance[2], Ticker& ticker,
                  exact::Reservation& reservation, std::vector<double>& n_of) {
  const std::size_t n = chain.up.size();
  const std::vector<std::uint32_t>& from = chain.from;
  const Landing* down = chain.down;
  if (chain.rising) {
    // No landing at or below its own level: each level's visits are its inflow,
    // passed up from the lowest level as the chain flows.
    std::vector<double>& inflow = n_of;
    inflow[chain.start] = 1.0;
    const double leave = chance[0] + chance[1];
    for (std::uint32_t i = 0; i < n; ++i) {
      ticker.tick(from[i + 1] - from[i] + 1);
      const double visits_here = inflow[i] / leave;
      inflow[i] = visits_here;
      for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
        inflow[down[k].to] += visits_here * down[k].p;
      }
    }
    return true;
  }
  if (!chain.climbs_one) {
    // Landings a few levels up and down (Paroli's three wins in a row, and each
    // loss on the way): a band of levels. Chains without a climb go to the general
    // solve, which is quick on them.
    if (chain.highest < 2 || chain.deepest + chain.highest > kWidestBand) return false;
    banded_visits(n, from, chain.end, down, chain.start, chain.deepest, chain.highest, ticker,
                  reservation, n_of);
    return true;
  }
  climbing_visits(n, from, chain.up, chain.end, down, chain.start, chain.deepest, ticker,
                  reservation, n_of);
  return true;
}

bool renewal_visits(const std::vector<Node>& nodes, const SystemRules& rules, Ticker& ticker,
                    exact::Reservation& reservation, std::vector<double>& visits) {
  const double chance[2] = {rules.win_chance(), 1.0 - rules.win_chance()};
  const std::int32_t first_counter = rules.first_counter();
  const std::int64_t lattice = rules.lattice_cents();
  const std::size_t count = nodes.size();
  if (lattice <= 0 || nodes[0].kind != Kind::play || nodes[0].counter != first_counter) {
    return false;
  }
  // The levels in ascending order of balance, placed on the lattice of the stakes.
  std::vector<std::uint32_t> levels;  // per level, its node
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    if (nodes[v].kind == Kind::play && nodes[v].counter == first_counter) levels.push_back(v);
  }
  std::int64_t lowest = nodes[0].balance, highest = lowest;
  for (const std::uint32_t v : levels) {
    lowest = std::min(lowest, nodes[v].balance);
    highest = std::max(highest, nodes[v].balance);
  }
  const auto places = static_cast<std::uint64_t>((highest - lowest) / lattice) + 1;
  if ((highest - lowest) % lattice != 0 || places > 2 * static_cast<std::uint64_t>(count)) {
    return false;  // levels far apart: not a chain of this form
  }
  reservation.hold(count * kBytesPerState + places * sizeof(std::uint32_t));
  const auto place_of = [&](std::int64_t balance) {
    return static_cast<std::size_t>((balance - lowest) / lattice);
  };
  const auto place = [&](std::uint32_t v) { return place_of(nodes[v].balance); };
  // What each edge of a counter that plays adds to the balance: its landing is
  // found from the balance, without a look at the state it leads to.
  std::vector<std::array<std::int64_t, 2>> moves(static_cast<std::size_t>(rules.counters()));
  for (std::int32_t c = 0; c < rules.counters(); ++c) {
    moves[static_cast<std::size_t>(c)] = {rules.credit_cents(c) - rules.stake_cents(c),
                                          -rules.stake_cents(c)};
  }
  std::vector<std::uint32_t> level_at(places, kNone);  // a place's level, or none
  for (const std::uint32_t v : levels) level_at[place(v)] = v;
  levels.clear();
  for (std::uint32_t& at : level_at) {
    ticker.tick();
    if (at == kNone) continue;
    const std::uint32_t v = at;
    at = static_cast<std::uint32_t>(levels.size());
    levels.push_back(v);
  }
  const std::size_t n = levels.size();
  const std::uint32_t start = level_at[place(0)];
  // Each level's folded run: its landings on levels (in the order its run meets
  // them) and its endings. A state reached from the level by losses holds, in
  // `visits`, its chance of being reached from it, and in `owner` the level (a
  // level holds its own). States are taken in the order the walk found them, so
  // every pass reads them in turn: a state of a run was found by the state before
  // it, and comes later. A run that branches, or meets another run or one found
  // before, is not of this form.
  std::vector<std::uint32_t> from(n + 1, 0), owner(count, kNone);
  const auto mass_of = [&](std::uint32_t v) {
    return nodes[v].counter == first_counter ? 1.0 : visits[v];
  };
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    const Node& node = nodes[v];
    if (node.kind != Kind::play) continue;
    if (node.counter == first_counter) {
      owner[v] = level_at[place_of(node.balance)];
    } else if (owner[v] == kNone) {
      return false;
    }
    const std::uint32_t i = owner[v];
    bool more = false;
    for (int e = 0; e < 2; ++e) {
      if (node.leads & (kEnds << e)) continue;
      if (node.leads & (kStartsOver << e)) {
        ++from[i + 1];
        continue;
      }
      const std::uint32_t t = node.next[e];
      if (more || t <= v || owner[t] != kNone) return false;
      more = true;
      owner[t] = i;
      visits[t] = mass_of(v) * chance[e];
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) from[i + 1] += from[i];
  std::vector<double> up(n, 0.0), end(n, 0.0);
  std::vector<Landing> down(from[n]);
  std::vector<std::uint32_t> filled(from.begin(), from.end() - 1);
  bool rising = true, skip_free = true, climbs = false;
  std::uint32_t deepest = 0, climb = 0;
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    const Node& node = nodes[v];
    if (node.kind != Kind::play) continue;
    const std::uint32_t i = owner[v];
    const double mass = mass_of(v);
    const auto& move = moves[static_cast<std::size_t>(node.counter)];
    for (int e = 0; e < 2; ++e) {
      const double p = mass * chance[e];
      if (node.leads & (kEnds << e)) {
        end[i] += p;
      } else if (node.leads & (kStartsOver << e)) {
        const std::uint32_t to = level_at[place_of(node.balance + move[e])];
        rising = rising && to > i;
        if (to < i) deepest = std::max(deepest, i - to);
        if (to > i) climb = std::max(climb, to - i);
        skip_free = skip_free && to <= i + 1;
        if (to == i + 1) {
          up[i] += p;
          climbs = true;
        }
        down[filled[i]++] = {to, p};
      }
    }
  }
  std::vector<std::uint32_t>().swap(filled);
  std::vector<std::uint32_t>().swap(level_at);
  std::vector<double> n_of(n, 0.0);
  const LevelChain chain{from,    up,   end, down.data(), start, rising, skip_free && climbs,
                         deepest, climb};
  if (!level_visits(chain, chance, ticker, reservation, n_of)) return false;
  // Each level's visits, passed along its run to the states past it.
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    if (owner[v] == kNone) continue;
    visits[v] = nodes[v].counter == first_counter ? n_of[owner[v]] : visits[v] * n_of[owner[v]];
  }
  return true;
}

}  // namespace velloran::systems
