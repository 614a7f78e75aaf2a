#include "systems/system_renewal.hpp"

#include <algorithm>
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

}  // namespace

bool renewal_visits(const std::vector<Node>& nodes, double win, std::int32_t first_counter,
                    Ticker& ticker, exact::Reservation& reservation, std::vector<double>& visits) {
  const double chance[2] = {win, 1.0 - win};
  const std::size_t count = nodes.size();
  // The levels, and each one's folded run: its edges to levels (by node) and its endings.
  std::vector<std::uint32_t> levels;
  for (std::uint32_t v = 0; v < count; ++v) {
    if (nodes[v].kind == Kind::play && nodes[v].counter == first_counter) levels.push_back(v);
  }
  if (levels.empty() || nodes[0].counter != first_counter) return false;
  struct Landing {
    std::uint32_t to;  // a node, later a level
    double p;
  };
  std::vector<std::uint32_t> begin;
  std::vector<Landing> landings;
  std::vector<double> ends(levels.size(), 0.0);
  begin.reserve(levels.size() + 1);
  // Each level's run past it (the states it passes, with the chance of reaching
  // each), kept to pass the visits on; a run that branches or does not climb in
  // counter is not of this form.
  std::vector<std::uint32_t> run_begin;
  std::vector<Landing> runs;
  run_begin.reserve(levels.size() + 1);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    begin.push_back(static_cast<std::uint32_t>(landings.size()));
    run_begin.push_back(static_cast<std::uint32_t>(runs.size()));
    std::uint32_t y = levels[i];
    double mass = 1.0;
    for (;;) {
      ticker.tick();
      const Node& node = nodes[y];
      std::uint32_t next = 0;
      double next_mass = 0;
      bool more = false;
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t t = node.next[e];
        const double p = mass * chance[e];
        if (nodes[t].kind != Kind::play) {
          ends[i] += p;
        } else if (nodes[t].counter == first_counter) {
          landings.push_back({t, p});
        } else {
          if (more || nodes[t].counter <= node.counter) return false;
          more = true;
          next = t;
          next_mass = p;
        }
      }
      if (!more) break;
      y = next;
      mass = next_mass;
      runs.push_back({y, mass});
    }
  }
  run_begin.push_back(static_cast<std::uint32_t>(runs.size()));
  begin.push_back(static_cast<std::uint32_t>(landings.size()));
  reservation.hold(count * kBytesPerState);
  // The step: the only rise of any fold; every landing a whole number of steps away.
  std::int64_t step = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    for (std::uint32_t k = begin[i]; k < begin[i + 1]; ++k) {
      const std::int64_t rise = nodes[landings[k].to].balance - nodes[levels[i]].balance;
      if (rise > 0 && (step == 0 || rise < step)) step = rise;
    }
  }
  if (step == 0) return false;  // no cycle through a climb: the general solve is quick
  std::int64_t lowest = nodes[levels[0]].balance, highest = lowest;
  for (const std::uint32_t v : levels) {
    lowest = std::min(lowest, nodes[v].balance);
    highest = std::max(highest, nodes[v].balance);
  }
  const std::size_t n = levels.size();
  if ((highest - lowest) % step != 0 ||
      static_cast<std::size_t>((highest - lowest) / step) + 1 != n) {
    return false;
  }
  const auto level_of = [&](std::uint32_t v) -> std::int64_t {
    const std::int64_t offset = nodes[v].balance - lowest;
    return offset % step == 0 ? offset / step : -1;
  };
  // Per level (in balance order): its node, up chance and landings at or below it.
  std::vector<std::uint32_t> from(n + 1, 0);
  std::vector<double> up(n, 0.0), end(n, 0.0);
  std::vector<Landing> down;
  down.reserve(landings.size());
  std::vector<std::uint32_t> where(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t level = level_of(levels[i]);
    if (level < 0) return false;
    where[static_cast<std::size_t>(level)] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t level = 0; level < n; ++level) {
    const std::uint32_t i = where[level];
    from[level] = static_cast<std::uint32_t>(down.size());
    end[level] = ends[i];
    for (std::uint32_t k = begin[i]; k < begin[i + 1]; ++k) {
      const std::int64_t to = level_of(landings[k].to);
      if (to < 0 || to > static_cast<std::int64_t>(level) + 1) return false;
      if (to == static_cast<std::int64_t>(level) + 1) {
        up[level] += landings[k].p;
      } else {
        down.push_back({static_cast<std::uint32_t>(to), landings[k].p});
      }
    }
  }
  from[n] = static_cast<std::uint32_t>(down.size());
  std::vector<Landing>().swap(landings);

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
  // terms H(l) / H(j) (1 - h(l)) over j <= l < i, taken from a segment tree of
  // H(l) (1 - h(l)) within a block (never as 1 less the chance of arriving, which
  // would lose the relative precision of a small part). Across blocks the climb
  // arrives with less than 1e-200 and the difference is exact.
  std::size_t width = 1;
  while (width < n) width *= 2;
  std::vector<double> climb(2 * width, 0.0);
  const auto ending_part = [&](std::uint32_t j, std::uint32_t i) {
    if (block[i] != block[j]) return 1.0 - ratio(j, i);
    double sum = 0;
    for (std::size_t l = j + width, r = i + width; l < r; l /= 2, r /= 2) {
      if (l & 1) sum += climb[l++];
      if (r & 1) sum += climb[--r];
    }
    return sum / rel[j];
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    ticker.tick(from[i + 1] - from[i] + 1);
    double ending = end[i];
    for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
      ending += down[k].p * ending_part(down[k].to, i);
    }
    const double leave = up[i] + ending;
    climb[i + width] = rel[i] * (ending / leave);
    for (std::size_t at = (i + width) / 2; at > 0; at /= 2) {
      climb[at] = climb[2 * at] + climb[2 * at + 1];
    }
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

  // Top down: landings summed per block, relative to the block's first H.
  const std::size_t blocks = base.size();
  std::vector<double> total(blocks, 0.0), tree(n + blocks, 0.0);
  const auto land = [&](std::uint32_t j, double w) {
    const double v = w / rel[j];
    const std::uint32_t b = block[j];
    total[b] += v;
    const std::uint32_t first = block_start[b], size = block_start[b + 1] - first;
    double* t = tree.data() + first + b;  // 1-based within the block
    for (std::uint32_t k = j - first + 1; k <= size; k += k & (0u - k)) t[k] += v;
  };
  const auto landed = [&](std::uint32_t i) {  // H(i) * sum over j <= i of M(j) / H(j)
    const std::uint32_t b = block[i], first = block_start[b];
    const double* t = tree.data() + first + b;
    double sum = 0;
    for (std::uint32_t k = i - first + 1; k > 0; k -= k & (0u - k)) sum += t[k];
    sum *= rel[i];
    const Scaled here = base[b].times(rel[i]);
    for (std::uint32_t c = b; c-- > 0;) {
      const double r = here.over(base[c]);
      if (r == 0) break;  // lower blocks are smaller still
      sum += r * total[c];
    }
    return sum;
  };
  const std::int64_t start_level = level_of(0);
  if (start_level < 0) return false;
  land(static_cast<std::uint32_t>(start_level), 1.0);
  std::vector<double> n_of(n, 0.0);
  for (std::uint32_t i = static_cast<std::uint32_t>(n); i-- > 0;) {
    ticker.tick(from[i + 1] - from[i] + 1);
    const double visits_here = landed(i) / d[i];
    n_of[i] = visits_here;
    for (std::uint32_t k = from[i]; k < from[i + 1]; ++k) {
      if (down[k].to < i) land(down[k].to, visits_here * down[k].p);
    }
  }
  // Each level's visits, passed along its run to the states past it.
  std::fill(visits.begin(), visits.end(), 0.0);
  for (std::size_t level = 0; level < n; ++level) {
    const std::uint32_t i = where[level];
    const double visits_here = n_of[level];
    visits[levels[i]] += visits_here;
    for (std::uint32_t k = run_begin[i]; k < run_begin[i + 1]; ++k) {
      visits[runs[k].to] += visits_here * runs[k].p;
    }
  }
  return true;
}

}  // namespace velloran::systems
