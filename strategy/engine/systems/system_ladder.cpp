// Let the potential of a state (balance b, counter c) be b + S(c), S(c) the
// stakes of the counters below c (see system_sweep.cpp): a loss moves the
// counter one up and keeps it. In D'Alembert and Fibonacci on 24 numbers a win
// at a counter above the first lowers it (or keeps it and goes back to the first
// counter: D'Alembert's win at 2), while a win at the first counter raises it by
// one step and stays there. The first counter's states, one per potential, are
// a ladder climbed one rung per win; every other move keeps or lowers the
// potential, and within a potential climbs the counters.
//
// Eliminate the states (Gaussian elimination in the form of Grassmann, Taksar
// and Heyman, as system_chain.cpp does) potential by potential from the lowest
// up, within a potential from the highest counter down, its rung last. Once the
// potentials below p are gone, the only edge from a gone state to one left is
// the climb from rung p - 1 to rung p, so every edge a state left had into the
// gone ones now leads to rung p: the elimination makes no edge but to the
// lowest rung left. What each state needs is then one number:
//  - W(x), for a state x off the ladder, its chance of reaching rung p(x) through
//    the states gone before it. No path of those leads back to x, so x leaves
//    with chance 1: W(x) = sum over its edges of chance * (W(y) off the ladder,
//    1 on a rung) * G(p(y), p(x)), G(c, p) the part of an edge into rung c that
//    goes on to rung p;
//  - s(p), rung p's chance of coming back to itself the same way; it leaves
//    with d(p) = 1 - s(p) (s is at most the loss chance, so d keeps its
//    precision), and an edge into rung p goes on to rung p + 1 with
//    r(p) = (win chance) / d(p) when it goes (0 without a rung p + 1: the climb
//    ends the session at the goal). G(c, p) = r(c) r(c + 1) ... r(p - 1).
//
// The visits follow in the reverse order. A state off the ladder has no edge
// made into it: its visits are its inflow from the states above it. Rung p's
// are, over d(p), the flow from every state x still there when it went, along
// each edge of x that reached a rung c <= p: N(x) * chance * (W(y) or 1) *
// G(c, p), the session's start counting as a flow of 1 into its rung (a
// visit there before any spin). Those are summed per c in a Fenwick tree of positive numbers, each
// scaled by 1 / G(first of its block, c): the product of r is kept per block of
// potentials relative to the block's first, a block ending where it falls below
// 1e-200, and a sum reaches back over whole blocks while their product is not 0.
// The work and memory grow with the states, a logarithm for the tree.
#include "engine/systems/system_ladder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace velloran::systems {

namespace {

using exact::Kind;

constexpr std::uint32_t kEnd = ~std::uint32_t{0};
// S(c) stays far inside 64 bits.
constexpr std::int64_t kLargestSum = std::int64_t{1} << 60;
// A block of potentials ends where the product of r within it falls below this.
constexpr double kSmallestProduct = 1e-200;
// Bytes per state and per potential held by the solve (its own vectors).
constexpr std::uint64_t kBytesPerNode = 48;
constexpr std::uint64_t kBytesPerPotential = 48;

/// The product of r over the potentials, per block relative to the block's first.
class Products {
 public:
  explicit Products(std::size_t potentials)
      : within_(potentials + 1, 1.0), block_of_(potentials + 1, 0), begin_{0} {}

  /// Closes potential p with its r: the product up to p + 1 follows.
  void close(std::size_t p, double r) {
    const double next = within_[p] * r;
    if (next < kSmallestProduct) {
      total_.push_back(next);  // the block's whole product (0 when some r is)
      begin_.push_back(p + 1);
      within_[p + 1] = 1.0;
    } else {
      within_[p + 1] = next;
    }
    block_of_[p + 1] = static_cast<std::uint32_t>(begin_.size() - 1);
  }

  /// G(c, p), c <= p: the part of an edge into rung c that reaches rung p.
  double reach(std::size_t c, std::size_t p) const {
    const std::uint32_t from = block_of_[c], to = block_of_[p];
    if (from == to) return within_[p] / within_[c];
    double g = total_[from] / within_[c];
    for (std::uint32_t b = from + 1; b < to && g != 0.0; ++b) g *= total_[b];
    return g * within_[p];
  }

  std::uint32_t block_of(std::size_t p) const { return block_of_[p]; }
  double within(std::size_t p) const { return within_[p]; }
  std::size_t begin(std::uint32_t block) const { return begin_[block]; }
  double total(std::uint32_t block) const { return total_[block]; }
  std::size_t blocks() const { return begin_.size(); }

 private:
  std::vector<double> within_;
  std::vector<std::uint32_t> block_of_;
  std::vector<std::size_t> begin_;
  std::vector<double> total_;  // per closed block
};

/// Per block of potentials, a Fenwick tree of positive numbers over its potentials.
class BlockSums {
 public:
  BlockSums(const Products& products, std::size_t potentials)
      : products_(products), tree_(potentials, 0.0) {
    for (std::uint32_t b = 0; b < products.blocks(); ++b) {
      end_.push_back(b + 1 < products.blocks() ? products.begin(b + 1) : potentials);
    }
  }

  /// Adds `flow`, into rung c, scaled by 1 / G(first of its block, c).
  void add(std::size_t c, double flow) {
    const std::uint32_t b = products_.block_of(c);
    const std::size_t first = products_.begin(b), size = end_[b] - first;
    const double scaled = flow / products_.within(c);
    for (std::size_t k = c - first + 1; k <= size; k += k & (~k + 1))
      tree_[first + k - 1] += scaled;
  }

  /// The sum over every c <= p of the flow into rung c times G(c, p).
  double reaching(std::size_t p) const {
    std::uint32_t b = products_.block_of(p);
    double factor = products_.within(p);
    double sum = factor * prefix(b, p - products_.begin(b) + 1);
    while (b-- > 0) {
      factor *= products_.total(b);
      if (factor == 0.0) break;
      sum += factor * prefix(b, end_[b] - products_.begin(b));
    }
    return sum;
  }

 private:
  double prefix(std::uint32_t b, std::size_t count) const {
    const std::size_t first = products_.begin(b);
    double sum = 0.0;
    for (std::size_t k = count; k > 0; k -= k & (~k + 1)) sum += tree_[first + k - 1];
    return sum;
  }

  const Products& products_;
  std::vector<double> tree_;
  std::vector<std::size_t> end_;
};

}  // namespace

LadderBounds ladder_bounds(const SystemRules& rules) {
  const std::int32_t first = rules.first_counter(), counters = rules.counters();
  const LadderBounds loose{counters, rules.lowest_cents()};
  if (counters <= first || rules.after_win(first) != first) return loose;
  const std::int64_t step = rules.credit_cents(first) - rules.stake_cents(first);
  if (step <= 0 || rules.after_loss(first) != first + 1) return loose;
  std::vector<std::int64_t> below(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t c = 0; c < counters; ++c) {
    below[c + 1] = below[c] + rules.stake_cents(c);
    if (below[c + 1] >= kLargestSum) return loose;
  }
  // Every move but the rung's climb keeps or lowers the potential.
  for (std::int32_t c = first + 1; c < counters; ++c) {
    const std::int32_t win = rules.after_win(c);
    if (rules.after_loss(c) != c + 1 || win < first || win > c) return loose;
    if (rules.credit_cents(c) - rules.stake_cents(c) + below[win] - below[c] > 0) return loose;
  }
  // The highest potential: a rung below the goal, climbed. A state's S(c) is at
  // most that less its balance, which is at least the lowest balance of the
  // counters it can hold (a stake that fits, lost): each bound narrows the other.
  const std::int64_t highest = rules.goal_cents() - 1 + below[first] + step;
  LadderBounds bounds = loose;
  for (int round = 0; round < 4; ++round) {
    std::int32_t c = first;
    while (c < bounds.counters && below[c + 1] + bounds.lowest_cents <= highest) ++c;
    bounds.counters = c;
    std::int64_t lowest = rules.initial_cents();
    for (std::int32_t k = 0; k <= c && k < counters; ++k) {
      lowest = std::min(lowest, rules.fits_from_cents(k) - rules.stake_cents(k));
    }
    bounds.lowest_cents = std::max(bounds.lowest_cents, lowest);
  }
  return bounds;
}

bool ladder_visits(const std::vector<Node>& nodes, const SystemRules& rules, exact::Ticker& ticker,
                   exact::Reservation& reservation, std::vector<double>& visits) {
  const std::int32_t first = rules.first_counter(), counters = rules.counters();
  if (nodes.empty() || nodes[0].kind != Kind::play || nodes[0].counter != first) return false;
  // The rung's climb, the step of the potentials.
  const std::int64_t step = rules.credit_cents(first) - rules.stake_cents(first);
  if (step <= 0) return false;
  std::vector<std::int64_t> below(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t c = 0; c < counters; ++c) {
    below[c + 1] = below[c] + rules.stake_cents(c);
    if (below[c + 1] >= kLargestSum) return false;
  }
  const std::size_t count = nodes.size();
  const auto potential = [&](const Node& v) { return v.balance + below[v.counter]; };
  std::int64_t lowest = potential(nodes[0]), highest = lowest;
  for (const Node& v : nodes) {
    ticker.tick();
    if (v.kind != Kind::play) continue;
    const std::int64_t at = potential(v);
    if ((at - lowest) % step != 0) return false;
    lowest = std::min(lowest, at);
    highest = std::max(highest, at);
  }
  const auto potentials = static_cast<std::uint64_t>((highest - lowest) / step) + 1;
  if (potentials > 4 * static_cast<std::uint64_t>(count)) return false;
  reservation.hold(reservation.held() + count * kBytesPerNode + potentials * kBytesPerPotential);
  const auto levels = static_cast<std::size_t>(potentials);

  // The states that play, placed by potential from the lowest, each potential's
  // by counter from the highest (its rung last): every pass below reads them in
  // their places, and a state's successors lie a few potentials before it. Two
  // stable counting sorts, by counter and then by potential, read the states in
  // turn.
  std::vector<std::uint32_t> place(count, kEnd), begin(levels + 1, 0);
  std::vector<std::uint32_t> by_counter(static_cast<std::size_t>(counters) + 1, 0);
  std::vector<std::uint32_t> rung_node(levels, kEnd);
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    const Node& node = nodes[v];
    if (node.kind != Kind::play) continue;
    place[v] = static_cast<std::uint32_t>((potential(node) - lowest) / step);
    ++begin[place[v] + 1];
    ++by_counter[static_cast<std::size_t>(counters - 1 - node.counter) + 1];
    if (node.counter == first) rung_node[place[v]] = v;
  }
  for (std::size_t p = 0; p < levels; ++p) begin[p + 1] += begin[p];
  for (std::size_t c = 0; c + 1 < by_counter.size(); ++c) by_counter[c + 1] += by_counter[c];
  const std::uint32_t played = begin[levels];
  std::vector<std::uint32_t> node_at(played);
  {
    std::vector<std::uint32_t> sorted(played);
    for (std::uint32_t v = 0; v < count; ++v) {
      if (place[v] != kEnd) sorted[by_counter[counters - 1 - nodes[v].counter]++] = v;
    }
    std::vector<std::uint32_t> filled(begin.begin(), begin.end() - 1);
    for (const std::uint32_t v : sorted) {
      ticker.tick();
      node_at[filled[place[v]]++] = v;
    }
  }
  std::vector<std::uint32_t>().swap(by_counter);
  std::vector<std::uint32_t> level(played);
  std::vector<std::uint8_t> rung(played, 0);
  for (std::size_t p = 0; p < levels; ++p) {
    ticker.tick(begin[p + 1] - begin[p]);
    for (std::uint32_t i = begin[p]; i < begin[p + 1]; ++i) {
      place[node_at[i]] = i;
      level[i] = static_cast<std::uint32_t>(p);
    }
    if (rung_node[p] != kEnd) rung[place[rung_node[p]]] = 1;
  }
  std::vector<std::uint32_t>().swap(rung_node);
  // Each place's successors by place (kEnd for an ending), after a check that a
  // rung's win climbs to the rung one potential up and every other edge goes to
  // a lower potential, or within its own to a higher counter (placed before) or
  // to its rung.
  std::vector<std::array<std::uint32_t, 2>> next(played);
  for (std::uint32_t v = 0; v < count; ++v) {
    ticker.tick();
    const Node& node = nodes[v];
    const std::uint32_t i = place[v];
    if (i == kEnd) continue;
    for (int e = 0; e < 2; ++e) {
      next[i][e] = kEnd;
      if (node.leads & (kEnds << e)) continue;
      const std::uint32_t j = place[node.next[e]];
      const bool fits = rung[i] && e == 0 ? rung[j] && level[j] == level[i] + 1
                        : level[j] == level[i]
                            ? j != i && !(rung[i] && rung[j]) && (rung[j] || j < i)
                            : level[j] < level[i];
      if (!fits) return false;
      next[i][e] = j;
    }
  }
  const std::uint32_t start = place[0];
  std::vector<std::uint32_t>().swap(place);

  const double chance[2] = {rules.win_chance(), 1.0 - rules.win_chance()};
  // W per place off the ladder, then the visits; d per potential with a rung.
  std::vector<double> weight(played, 0.0), leaving(levels, 1.0);
  Products products(levels);
  for (std::size_t p = 0; p < levels; ++p) {
    double up = 0.0;
    for (std::uint32_t i = begin[p]; i < begin[p + 1]; ++i) {
      ticker.tick();
      double w = 0.0;
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t j = next[i][e];
        if (j == kEnd) continue;
        if (rung[i] && e == 0) {
          up = chance[0];  // the climb to the rung one potential up
          continue;
        }
        const double into = chance[e] * (rung[j] ? 1.0 : weight[j]);
        w += level[j] == p ? into : into * products.reach(level[j], p);
      }
      if (rung[i]) {
        leaving[p] = 1.0 - w;
      } else {
        weight[i] = w;
      }
    }
    const bool climbs = begin[p] < begin[p + 1] && rung[begin[p + 1] - 1] && up > 0.0;
    products.close(p, climbs ? up / leaving[p] : 0.0);
  }

  // The visits, in the reverse order; `weight` becomes them as it is read.
  std::vector<double> inflow(played, 0.0);
  BlockSums sums(products, levels);
  // The session starts on a rung: its one visit there flows on as any flow into that rung.
  sums.add(level[start], 1.0);
  for (std::size_t p = levels; p-- > 0;) {
    for (std::uint32_t i = begin[p + 1]; i-- > begin[p];) {
      ticker.tick();
      const double n = rung[i] ? sums.reaching(p) / leaving[p] : inflow[i];
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t j = next[i][e];
        if (j == kEnd || (rung[i] && e == 0)) continue;  // the climb: read by the rung above
        const double flow = n * chance[e];
        if (!rung[j]) inflow[j] += flow;
        if (level[j] < p) sums.add(level[j], flow * (rung[j] ? 1.0 : weight[j]));
      }
      weight[i] = n;  // read no more as W: every place that reads it came before
    }
  }
  visits.assign(count, 0.0);
  for (std::uint32_t i = 0; i < played; ++i) visits[node_at[i]] = weight[i];
  return true;
}

}  // namespace velloran::systems
