// The chain of a classic system's session, and its solve.
//
// Balances go up and down, so unlike Velloran's chain (whose running high
// never falls) this chain has no order that solves it group by group. Its
// strongly connected components are taken along the flow instead: a state on
// no cycle (every state of a Martingale on a bet that pays 2 to 1 or more)
// needs only its inflow; a larger component is solved exactly by eliminating
// its states one at a time (Gaussian elimination in the form of Grassmann,
// Taksar and Heyman): eliminating x sends every edge u -> x on to x's
// successors, u -> w gaining p(u,x) p(x,w) / d(x), where d(x), the chance of
// leaving x, is summed from x's outgoing chances (never 1 - p(x,x)). Only sums
// and products of positive numbers occur, so every figure keeps its relative
// precision. The visits then follow in reverse order, N(x) = sum over u of
// N(u) p(u,x) / d(x) with the edges x had when it went, and each ending's
// chance is the sum of N(v) times v's chance of ending there.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exact/exact_budget.hpp"
#include "exact/exact_endings.hpp"
#include "exact/exact_ticker.hpp"
#include "glue/round2_fast.hpp"
#include "systems/system_chain.hpp"
#include "systems/system_order.hpp"
#include "systems/system_rules.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;
using exact::Ticker;
using exact::TooLarge;

// Bytes per state counted generously: the table, the state, its edges and its visits.
constexpr std::uint64_t kBytesPerState = 128;
// Bytes per edge made by an elimination (kept until the visits are known): they are
// held in blocks counted whole as they are taken.
constexpr std::uint64_t kBytesPerEdge = 16;
// Bytes per member of a component for its solve's own vectors (index, row, marks).
constexpr std::uint64_t kBytesPerMember = 256;
// The memory held is grown in steps of this many edges (a block of edges).
constexpr std::uint64_t kEdgeStep = std::uint64_t{1} << 20;

constexpr int kCounterBits = 20;
constexpr std::int64_t kLargestBalance = std::int64_t{1} << (62 - kCounterBits);

struct Node {
  std::int64_t balance = 0;
  std::array<std::uint32_t, 2> next{};  // win, loss
  std::int32_t counter = 0;
  Kind kind = Kind::play;
};

std::size_t hash(std::uint64_t key) {
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key ^ (key >> 29));
}

/// Every state the session can reach from its start, each with its step.
class Walk {
 public:
  Walk(const SystemRules& rules, Ticker& ticker, exact::Reservation& reservation)
      : rules_(rules), ticker_(ticker), reservation_(reservation) {}

  std::vector<Node> nodes;

  void run(std::uint64_t max_states) {
    grow_table(1024);
    find_or_add(rules_.start());
    for (std::uint32_t index = 0; index < nodes.size(); ++index) {
      ticker_.tick(4);
      const SystemStep step = rules_.step({nodes[index].balance, nodes[index].counter});
      nodes[index].kind = step.kind;
      if (step.kind != Kind::play) continue;
      const std::uint32_t win = find_or_add(step.win);
      const std::uint32_t loss = find_or_add(step.loss);
      nodes[index].next = {win, loss};
      if (nodes.size() > max_states) throw exact::more_states_than(max_states);
    }
    slots_ = {};
  }

 private:
  std::uint64_t key(const SystemState& state) const {
    const std::int64_t depth = state.balance - rules_.initial_cents();
    if (depth <= -kLargestBalance || depth >= kLargestBalance || state.counter < 0 ||
        state.counter >= (1 << kCounterBits)) {
      throw TooLarge("a state of these settings lies outside what the exact odds can count");
    }
    return (static_cast<std::uint64_t>(depth + kLargestBalance) << kCounterBits) |
           static_cast<std::uint64_t>(state.counter);
  }

  std::uint32_t find_or_add(const SystemState& state) {
    const std::uint64_t k = key(state);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(k) & mask;
    while (slots_[slot] != 0) {
      const std::uint32_t index = slots_[slot] - 1;
      if (keys_[index] == k) return index;
      slot = (slot + 1) & mask;
    }
    const auto index = static_cast<std::uint32_t>(nodes.size());
    keys_.push_back(k);
    nodes.push_back({state.balance, {0, 0}, state.counter, Kind::play});
    slots_[slot] = index + 1;
    if (nodes.size() * 2 > slots_.size()) grow_table(slots_.size() * 2);
    return index;
  }

  void grow_table(std::size_t size) {
    reservation_.hold(size / 2 * kBytesPerState);
    nodes.reserve(size / 2 + 1);
    keys_.reserve(size / 2 + 1);
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t index = 0; index < keys_.size(); ++index) {
      ticker_.tick();
      std::size_t slot = hash(keys_[index]) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = index + 1;
    }
  }

  const SystemRules& rules_;
  Ticker& ticker_;
  exact::Reservation& reservation_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> slots_;
};

struct Edge {
  std::uint32_t to;
  double p;
};

/// The strongly connected components of the playing states, each a list of
/// members, in the order the chain flows through them: no state leads into a
/// component listed before its own.
struct Components {
  std::vector<std::uint32_t> comp;     // per state
  std::vector<std::uint32_t> members;  // grouped by component, components in flow order
  std::vector<std::uint32_t> begin;    // component c holds members[begin[c], begin[c + 1])
};

Components find_components(const std::vector<Node>& nodes, Ticker& ticker) {
  const std::size_t n = nodes.size();
  Components out;
  out.comp.assign(n, 0);
  std::vector<std::uint32_t> index(n, 0), low(n, 0), stack, closed;
  std::vector<std::uint8_t> on_stack(n, 0);
  struct Frame {
    std::uint32_t v;
    int edge;
  };
  std::vector<Frame> path;
  std::uint32_t counter = 1, components = 0;
  std::vector<std::uint32_t> ends;  // per component, its end in `closed`
  const auto open = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    on_stack[v] = 1;
    stack.push_back(v);
    path.push_back({v, 0});
  };
  open(0);
  while (!path.empty()) {
    ticker.tick();
    const std::uint32_t v = path.back().v;
    if (path.back().edge < 2) {
      const std::uint32_t w = nodes[v].next[path.back().edge++];
      if (nodes[w].kind != Kind::play) continue;
      if (index[w] == 0) {
        open(w);
      } else if (on_stack[w]) {
        low[v] = std::min(low[v], index[w]);
      }
      continue;
    }
    path.pop_back();
    if (!path.empty()) low[path.back().v] = std::min(low[path.back().v], low[v]);
    if (low[v] == index[v]) {
      std::uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        out.comp[w] = components;
        closed.push_back(w);
      } while (w != v);
      ends.push_back(static_cast<std::uint32_t>(closed.size()));
      ++components;
    }
  }
  // Tarjan's algorithm closes the components others lead into first: reversed,
  // the list follows the flow. Components are renumbered in that order.
  out.begin.push_back(0);
  out.members.reserve(closed.size());
  for (std::uint32_t c = components; c-- > 0;) {
    const std::uint32_t first = c == 0 ? 0 : ends[c - 1];
    for (std::uint32_t j = first; j < ends[c]; ++j) {
      out.members.push_back(closed[j]);
      out.comp[closed[j]] = components - 1 - c;
    }
    out.begin.push_back(static_cast<std::uint32_t>(out.members.size()));
  }
  return out;
}

/// Rows of edges in blocks that never move, so that the memory they take is
/// their blocks (a vector that doubles would take up to three times its size
/// while it moves). Blocks grow with the edges kept, from a few hundred edges
/// to kEdgeStep, so a small component takes little.
class RowStore {
 public:
  /// Edges a row of `size` takes from a new block (0 when the block in use has room).
  std::uint64_t block_for(std::uint32_t size) const {
    if (size <= room_) return 0;
    return std::max<std::uint64_t>(size, std::clamp<std::uint64_t>(kept_, 256, kEdgeStep));
  }
  /// The next row, of `size` edges to be written; block_for(size) edges more are taken.
  Edge* add(std::uint32_t size) {
    if (size > room_) {
      const std::uint64_t block = block_for(size);
      blocks_.emplace_back(new Edge[block]);  // written before they are read
      free_ = blocks_.back().get();
      room_ = block;
      kept_ += block;
    }
    Edge* row = free_;
    free_ += size;
    room_ -= size;
    rows_.push_back(row);
    sizes_.push_back(size);
    return row;
  }
  const Edge* begin(std::uint32_t row) const { return rows_[row]; }
  const Edge* end(std::uint32_t row) const { return rows_[row] + sizes_[row]; }
  std::uint32_t size(std::uint32_t row) const { return sizes_[row]; }

 private:
  std::vector<std::unique_ptr<Edge[]>> blocks_;
  Edge* free_ = nullptr;
  std::uint64_t room_ = 0, kept_ = 0;
  std::vector<Edge*> rows_;
  std::vector<std::uint32_t> sizes_;
};

/// The visits of one strongly connected component, given the chance that flows
/// into each member from outside: its states are eliminated one by one, a source
/// standing for the inflow staying to the end. States away from the start of the
/// progression go first, highest counter first: a progression climbs one step
/// per loss, so they lead mostly to lower counters and leave few new edges. The
/// others go from the highest balance down: each then keeps edges only to the
/// balances a single losing spin reaches below it, and to the one just above.
/// Progressions that step back on a win as well as up on a loss (D'Alembert,
/// Fibonacci) wander in two directions at once, a lattice of balances and
/// counters whose losses jump further the higher the counter; their states go
/// instead in an order of minimum degree chosen before the elimination
/// (system_order.cpp), which makes a small part of the edges either order above
/// would.
///
/// The elimination runs row by row: state k's edges are gathered from its own
/// and, in the order the states went, from those of each earlier state j it
/// reaches (its edge to j sent on through j's edges as they were when j went),
/// which gives every figure the elimination one state at a time gives. Row k
/// keeps its edges to later states (for the states after it) and its edges to
/// earlier ones, the edges into them as they went (for the visits).
class ComponentSolve {
 public:
  ComponentSolve(const std::vector<Node>& nodes, const std::vector<std::uint32_t>& members,
                 const Components& parts, double win, std::int32_t first_counter, bool wanders,
                 Ticker& ticker, exact::Reservation& reservation, std::uint64_t base_bytes)
      : ticker_(ticker), reservation_(reservation), base_bytes_(base_bytes) {
    const auto m = static_cast<std::uint32_t>(members.size());
    const std::uint32_t c = parts.comp[members[0]];
    order_ = members;
    if (wanders) {
      // The order of minimum degree, from the members as the walk of the
      // components lists them.
      reservation_.hold(base_bytes_ + m * (kBytesPerMember + kOrderBytesPerState));
      index_all();
      std::vector<std::uint32_t> begin(m + 1, 0), successors;
      successors.reserve(2 * static_cast<std::size_t>(m));
      for (std::uint32_t j = 0; j < m; ++j) {
        for (const std::uint32_t w : nodes[order_[j]].next) {
          if (nodes[w].kind == Kind::play && parts.comp[w] == c) successors.push_back(local_.at(w));
        }
        begin[j + 1] = static_cast<std::uint32_t>(successors.size());
      }
      const std::vector<std::uint32_t> went = minimum_degree_order(begin, successors, ticker_);
      for (std::uint32_t j = 0; j < m; ++j) order_[j] = members[went[j]];
    } else {
      std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Node& x = nodes[a];
        const Node& y = nodes[b];
        const bool x_first = x.counter == first_counter, y_first = y.counter == first_counter;
        if (x_first != y_first) return y_first;
        if (x.counter != y.counter) return x.counter > y.counter;
        return x_first ? x.balance > y.balance : x.balance < y.balance;
      });
    }
    index_all();
    // Each state's own edges within the component, and its chance of leaving it.
    reservation_.hold(base_bytes_ + m * kBytesPerMember);
    own_.reserve(3 * static_cast<std::size_t>(m));  // two per state, and the inflow
    start_.assign(m + 2, 0);
    leave_.assign(m, 0.0);
    const double chance[2] = {win, 1.0 - win};
    for (std::uint32_t j = 0; j < m; ++j) {
      const Node& v = nodes[order_[j]];
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t w = v.next[e];
        if (nodes[w].kind == Kind::play && parts.comp[w] == c) {
          own_.push_back({local_.at(w), chance[e]});
        } else {
          leave_[j] += chance[e];
        }
      }
      start_[j + 1] = static_cast<std::uint32_t>(own_.size());
    }
  }

  /// Fills `visits` for the members from the inflow held there.
  void solve(std::vector<double>& visits) {
    const auto m = static_cast<std::uint32_t>(order_.size());
    // The source's row: the inflow.
    for (std::uint32_t j = 0; j < m; ++j) {
      if (visits[order_[j]] > 0) own_.push_back({j, visits[order_[j]]});
    }
    start_[m + 1] = static_cast<std::uint32_t>(own_.size());
    // Row k as it is gathered: per state reached, the chance and the row it was last
    // reached in, side by side (one memory access per edge sent on).
    struct Entry {
      double p = 0;
      std::uint32_t row = 0;
    };
    std::vector<Entry> row(m);
    std::vector<double> d(m, 0.0);
    std::vector<std::uint32_t> earlier, later;
    std::vector<Edge> went_into;
    for (std::uint32_t k = 0; k <= m; ++k) {
      const std::uint32_t stamp = k + 1;
      earlier.clear();
      later.clear();
      const auto reach = [&](std::uint32_t to, double p) {
        Entry& entry = row[to];
        if (entry.row != stamp) {
          entry = {0.0, stamp};
          if (to < k) {
            earlier.push_back(to);
            std::push_heap(earlier.begin(), earlier.end(), std::greater<>());
          } else {
            later.push_back(to);
          }
        }
        entry.p += p;
      };
      for (std::uint32_t i = start_[k]; i < start_[k + 1]; ++i) {
        if (own_[i].to != k) reach(own_[i].to, own_[i].p);  // a loop is no way out
      }
      double leave = k < m ? leave_[k] : 0.0;
      // The earlier states reached, lowest first: each one's edge sent on.
      while (!earlier.empty()) {
        std::pop_heap(earlier.begin(), earlier.end(), std::greater<>());
        const std::uint32_t j = earlier.back();
        earlier.pop_back();
        const double p = row[j].p;
        went_into.push_back({j, p});
        const double f = p / d[j];
        leave += f * leave_[j];
        ticker_.tick(ahead_.size(j) + 1);
        for (const Edge* e = ahead_.begin(j); e != ahead_.end(j); ++e) {
          if (e->to != k) reach(e->to, f * e->p);
        }
      }
      Edge* into = take(back_, static_cast<std::uint32_t>(went_into.size()));
      std::copy(went_into.begin(), went_into.end(), into);
      went_into.clear();
      if (k < m) {
        // The chance of leaving k, summed from its edges out.
        leave_[k] = leave;
        double sum = leave;
        Edge* out = take(ahead_, static_cast<std::uint32_t>(later.size()));
        for (const std::uint32_t to : later) {
          *out++ = {to, row[to].p};
          sum += row[to].p;
        }
        d[k] = sum;
      }
    }
    // Back in reverse: N(x) = sum of N(u) p(u, x) / d(x) over the edges into x as
    // it went, from the source (N = 1: the inflow is on its edges) or from
    // states that went after it; each row's edges to earlier states pass its
    // visits down.
    std::vector<double> inflow(m, 0.0);
    for (std::uint32_t k = m + 1; k-- > 0;) {
      ticker_.tick(back_.size(k) + 1);
      const double n = k == m ? 1.0 : inflow[k] / d[k];
      if (k < m) visits[order_[k]] = n;
      for (const Edge* e = back_.begin(k); e != back_.end(k); ++e) inflow[e->to] += n * e->p;
    }
  }

 private:
  /// Each member's place in order_.
  void index_all() {
    local_.clear();
    local_.reserve(order_.size());
    for (std::uint32_t j = 0; j < order_.size(); ++j) local_.emplace(order_[j], j);
  }

  /// The next row of `store`, of `size` edges, the memory of a new block held first.
  Edge* take(RowStore& store, std::uint32_t size) {
    const std::uint64_t block = store.block_for(size);
    if (block > 0) {
      blocks_ += block;
      reservation_.hold(base_bytes_ + order_.size() * kBytesPerMember + blocks_ * kBytesPerEdge);
    }
    return store.add(size);
  }

  Ticker& ticker_;
  exact::Reservation& reservation_;
  std::uint64_t base_bytes_ = 0, blocks_ = 0;  // edges of the blocks taken
  std::vector<std::uint32_t> order_;           // members in the order they go; the source is m
  std::unordered_map<std::uint32_t, std::uint32_t> local_;
  std::vector<double> leave_;  // per state: its chance of leaving the component, after fills
  std::vector<std::uint32_t> start_;
  std::vector<Edge> own_;  // each state's own edges (by start_), then the source's
  RowStore ahead_;         // per state, its edges to later states as it went
  RowStore back_;          // per row, its edges to earlier states as they went
};

/// Every playing state's expected visits, component by component along the flow:
/// a state on no cycle takes its inflow divided by its chance of moving on; a
/// larger component is solved by elimination. Each then passes its visits on.
std::vector<double> visits_of(const std::vector<Node>& nodes, double win,
                              std::int32_t first_counter, bool wanders, Ticker& ticker,
                              exact::Reservation& reservation) {
  const std::uint64_t base = nodes.size() * kBytesPerState;
  reservation.hold(base);
  const Components parts = find_components(nodes, ticker);
  std::vector<double> visits(nodes.size(), 0.0);
  visits[0] = 1.0;  // the inflow of the start
  const double chance[2] = {win, 1.0 - win};
  std::vector<std::uint32_t> members;
  for (std::size_t c = 0; c + 1 < parts.begin.size(); ++c) {
    const std::uint32_t first = parts.begin[c], last = parts.begin[c + 1];
    ticker.tick(last - first);
    if (last - first == 1) {
      const std::uint32_t v = parts.members[first];
      double leave = 0;
      for (int e = 0; e < 2; ++e) leave += nodes[v].next[e] == v ? 0.0 : chance[e];
      visits[v] /= leave;
    } else {
      members.assign(parts.members.begin() + first, parts.members.begin() + last);
      ComponentSolve(nodes, members, parts, win, first_counter, wanders, ticker, reservation, base)
          .solve(visits);
    }
    for (std::uint32_t j = first; j < last; ++j) {
      const std::uint32_t v = parts.members[j];
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t w = nodes[v].next[e];
        if (nodes[w].kind == Kind::play && parts.comp[w] != c) {
          visits[w] += visits[v] * chance[e];
        }
      }
    }
  }
  return visits;
}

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

/// The visits of a chain whose progression starts over at every state with the
/// first counter (a renewal), and climbs from one such state to the next by one
/// step only, as Martingale on 24 numbers does: a win at the first stake gains
/// half a unit, and every other run of losses ended by a win or not ends lower.
///
/// The states with the first counter, the levels, sit on one lattice of that
/// step. Each level's run until the next level (or an ending) is folded into
/// chances: up one level, to a level at or below, or to an ending. The levels
/// are then eliminated from the lowest up, as the general solve would: an edge
/// into an eliminated level goes on to the level above it with the chance h of
/// climbing there, so after levels below i are gone an edge that landed on level
/// j <= i reaches i with H(i) / H(j), H the product of the h below. Each
/// level's chance of leaving is then its up chance, its endings and, per edge
/// down, the part that ends on the climb back: d(i) = up(i) + end(i) +
/// sum q (1 - H(i) / H(j)) (d(i) is at least the up chance, so the difference
/// costs no relative precision), and h(i) = up(i) / d(i). The visits follow from
/// the top down, N(i) = H(i) sum over landings at j <= i from levels above (and
/// the start) of N(u) q / H(j), over d(i): the landings are summed in a Fenwick
/// tree of positive numbers, so the work is the edges times a logarithm, not
/// the square of the levels. H is kept per block of levels relative to the
/// block's first, a block ending before H falls by 1e200 within it.
///
/// Returns false, touching nothing, where the chain is not of this form.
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

}  // namespace

Odds solve_classic(const Settings& settings, const exact::Poll& cancelled,
                   std::uint64_t max_states) {
  // A session crosses the range from the loss floor to the goal line at most a
  // unit per win of a flat stake, so the chain has about that many balances at
  // least: settings far past the bound are refused before any work.
  const double unit = unit_of(settings.money.base_unit);
  const double range = std::max(money::round2_fast(settings.money.goal), 0.0) +
                       std::max(money::round2_fast(settings.money.max_loss), 0.0);
  if (range / unit > 2.0 * static_cast<double>(max_states)) {
    throw TooLarge("the chain of these settings would have more than " +
                   std::to_string(2 * max_states) + " states, more than the " +
                   std::to_string(max_states) +
                   " the exact odds solve: choose a larger base_unit or a smaller goal or "
                   "max_loss");
  }
  Ticker ticker(cancelled);
  exact::Reservation reservation(cancelled);
  const SystemRules rules(settings);
  Walk walk(rules, ticker, reservation);
  walk.run(max_states);
  const std::vector<Node>& nodes = walk.nodes;

  Odds result;
  exact::Odds& odds = result.odds;
  odds.states = nodes.size();
  std::vector<double> visits(nodes.size(), 0.0);
  if (nodes[0].kind == Kind::play) {
    const bool two_ways =
        settings.system == System::dalembert || settings.system == System::fibonacci;
    if (!renewal_visits(nodes, rules.win_chance(), rules.first_counter(), ticker, reservation,
                        visits)) {
      visits = visits_of(nodes, rules.win_chance(), rules.first_counter(), two_ways, ticker,
                         reservation);
    }
  } else {
    visits[0] = 1.0;  // it ends before its first spin
  }

  exact::Endings endings;
  double profit_cents = 0;
  const double chance[2] = {rules.win_chance(), 1.0 - rules.win_chance()};
  const auto end_at = [&](const Node& end, double p) {
    switch (end.kind) {
      case Kind::goal:
        odds.goal += p;
        break;
      case Kind::table_limit:
        odds.table_limit += p;
        break;
      default:
        odds.loss_limit += p;
        break;
    }
    endings.add(end.balance, p);
    profit_cents += p * static_cast<double>(end.balance - rules.initial_cents());
  };
  if (nodes[0].kind != Kind::play) end_at(nodes[0], 1.0);
  std::int64_t largest_cents = 0;
  for (const Node& v : nodes) {
    ticker.tick();
    if (v.kind != Kind::play) continue;
    const double n = visits[&v - nodes.data()];
    odds.expected_spins += n;
    largest_cents = std::max(largest_cents, rules.stake_cents(v.counter));
    for (int e = 0; e < 2; ++e) {
      const Node& w = nodes[v.next[e]];
      if (w.kind != Kind::play) end_at(w, n * chance[e]);
    }
  }
  result.largest_stake = static_cast<double>(largest_cents) / 100.0;
  odds.expected_profit = profit_cents / 100.0;
  odds.final_balances = endings.ascending(ticker);
  return result;
}

}  // namespace velloran::systems
