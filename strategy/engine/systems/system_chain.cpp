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
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/chain/bits.hpp"
#include "engine/chain/ending_tally.hpp"
#include "engine/chain/strong_components.hpp"
#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_endings.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/round2_fast.hpp"
#include "engine/systems/system_chain.hpp"
#include "engine/systems/system_ladder.hpp"
#include "engine/systems/system_order.hpp"
#include "engine/systems/system_renewal.hpp"
#include "engine/systems/system_rules.hpp"
#include "engine/systems/system_runs.hpp"
#include "engine/systems/system_sweep.hpp"
#include "engine/systems/system_walk.hpp"
#include "engine/systems/system_within.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;
using exact::Ticker;
using exact::TooLarge;

// Bytes per edge made by an elimination (kept until the visits are known): they are
// held in blocks counted whole as they are taken.
constexpr std::uint64_t kBytesPerEdge = 16;
// Bytes per member of a component for its solve's own vectors (index, row, marks).
constexpr std::uint64_t kBytesPerMember = 256;
// A component's solve keeps its vectors for the next one's up to this many members.
constexpr std::size_t kKeptMembers = 4096;
// The memory held is grown in steps of this many edges (a block of edges).
constexpr std::uint64_t kEdgeStep = std::uint64_t{1} << 20;
// The elimination in the order of minimum degree is held for at least this
// share of the edges that order makes on the chain's symmetric pattern.
constexpr std::uint64_t kPatternShare = 8;

// The states whose elimination has started (see states_eliminated()).
std::atomic<std::uint64_t> eliminated_so_far{0};

/// A count in a few significant digits.
std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

/// How a component's states are ordered for its elimination (see ComponentSolve).
enum class Order { by_counter, minimum_degree, fewest_products };

struct Edge {
  std::uint32_t to;
  double p;
};

/// Appends an edge, its fields written in place: an edge made apart and copied in
/// whole is read back as one load from two smaller stores, which the processor
/// cannot forward, and each such append stalls.
void append(std::vector<Edge>& edges, std::uint32_t to, double p) {
  Edge& edge = edges.emplace_back();
  edge.to = to;
  edge.p = p;
}

/// The strongly connected components of the playing states, each a list of
/// members, in the order the chain flows through them: no state leads into a
/// component listed before its own.
struct Components {
  std::vector<std::uint32_t> comp;     // per state
  std::vector<std::uint32_t> members;  // grouped by component, components in flow order
  std::vector<std::uint32_t> begin;    // component c holds members[begin[c], begin[c + 1])
};

Components find_components(const std::vector<Node>& nodes, Ticker& ticker) {
  chain::Components found = chain::strong_components(
      nodes.size(), 0, [](std::uint32_t) { return 2; },
      [&](std::uint32_t v, int e) {
        // A state that plays tells from its own bits whether an edge ends.
        return nodes[v].leads & (kEnds << e) ? chain::kNoEdge : nodes[v].next[e];
      },
      ticker);
  // Tarjan's algorithm closes the components others lead into first: reversed,
  // the list follows the flow. Components are renumbered in that order.
  Components out;
  out.comp = std::move(found.comp);
  const std::size_t components = found.count();
  out.begin.push_back(0);
  out.members.reserve(found.closed.size());
  for (std::size_t c = components; c-- > 0;) {
    for (std::uint32_t j = found.first(c); j < found.ends[c]; ++j) {
      out.members.push_back(found.closed[j]);
      out.comp[found.closed[j]] = static_cast<std::uint32_t>(components - 1 - c);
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
      room_ = last_block_ = block;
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
  /// Edges of the blocks taken.
  std::uint64_t kept() const { return kept_; }
  /// Takes back the last row (none added since), its edges given back to its block.
  void drop_last() {
    free_ -= sizes_.back();
    room_ += sizes_.back();
    rows_.pop_back();
    sizes_.pop_back();
  }
  /// Forgets the rows. The last block is kept for the next component's rows where
  /// it is small (a chain of many small components takes one block, not one each).
  void clear() {
    rows_.clear();
    sizes_.clear();
    if (blocks_.empty()) return;
    if (last_block_ > kKeptBlock) {
      blocks_.clear();
      free_ = nullptr;
      room_ = kept_ = 0;
      return;
    }
    blocks_.erase(blocks_.begin(), blocks_.end() - 1);
    free_ = blocks_.back().get();
    room_ = kept_ = last_block_;
  }

 private:
  static constexpr std::uint64_t kKeptBlock = 4096;
  std::vector<std::unique_ptr<Edge[]>> blocks_;
  Edge* free_ = nullptr;
  std::uint64_t room_ = 0, kept_ = 0, last_block_ = 0;
  std::vector<Edge*> rows_;
  std::vector<std::uint32_t> sizes_;
};

using chain::lowest_bit;

/// The earlier states a row reaches, taken lowest first, in a heap: a row in the
/// order of the counters reaches few.
class PendingHeap {
 public:
  /// On `kept`, a vector kept from one component to the next.
  PendingHeap(std::uint32_t, std::vector<std::uint32_t>& kept) : heap_(kept) { heap_.clear(); }
  void add(std::uint32_t i) {
    heap_.push_back(i);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
  }
  bool empty() const { return heap_.empty(); }
  std::uint32_t take_lowest() {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    const std::uint32_t i = heap_.back();
    heap_.pop_back();
    return i;
  }

 private:
  std::vector<std::uint32_t>& heap_;
};

/// The earlier states a row reaches, taken lowest first: a bit per state and a
/// bit per word of them, so that taking the lowest costs a look at a few words
/// (a heap of them costs a logarithm per state, and an order that eliminates
/// few edges at a time reaches many states for few multiply-adds each).
class PendingBits {
 public:
  PendingBits(std::uint32_t m, std::vector<std::uint32_t>&)
      : words_(m / 64 + 1, 0), summary_(m / 4096 + 1, 0) {}

  void add(std::uint32_t i) {
    const std::uint32_t w = i >> 6;
    words_[w] |= std::uint64_t{1} << (i & 63);
    summary_[w >> 6] |= std::uint64_t{1} << (w & 63);
    first_ = std::min(first_, w >> 6);
    ++count_;
  }
  bool empty() const { return count_ == 0; }
  /// The lowest state held, taken out; only when not empty.
  std::uint32_t take_lowest() {
    while (summary_[first_] == 0) ++first_;
    const std::uint64_t s = summary_[first_];
    const std::uint32_t w = first_ * 64 + lowest_bit(s);
    std::uint64_t& word = words_[w];
    const std::uint32_t i = w * 64 + lowest_bit(word);
    word &= word - 1;
    if (word == 0) summary_[first_] = s & (s - 1);
    --count_;
    return i;
  }

 private:
  std::vector<std::uint64_t> words_, summary_;
  std::uint32_t first_ = 0;
  std::uint64_t count_ = 0;
};

/// What the solves of a chain's components keep from one component to the next:
/// a chain of many small components (Fibonacci on even money has one per
/// potential, a score of counters each) would spend more on making and freeing
/// these than on its eliminations. A solve holds the memory of its members as that
/// of the largest component the space has served.
struct SolveSpace {
  // Row k as it is gathered: per state reached, the chance and the row it was last
  // reached in, side by side (one memory access per edge sent on).
  struct Reach {
    double p = 0;
    std::uint32_t row = 0;
  };
  std::vector<std::uint32_t> order, start, later, heap;
  std::vector<double> leave, d, inflow;
  std::vector<Edge> own, went_into;
  std::vector<Reach> row;
  RowStore ahead, back;
  std::uint32_t largest = 0;  // members of the largest component served
  // The form of the last component solved by counter: its states' own edges and
  // chances of leaving before its elimination, and those chances after it.
  std::vector<std::uint32_t> form_start;
  std::vector<Edge> form_own;
  std::vector<double> form_leave, form_left;
  bool form_kept = false;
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
/// instead in an order chosen before the elimination (system_order.cpp), which
/// makes a small part of the edges either order above would: Fibonacci's in the
/// order of fewest multiply-adds (edges in times edges out, the graph kept
/// exactly), which on its chains needs a twentieth to a fiftieth of the
/// multiply-adds of minimum degree; D'Alembert's, whose eliminations make many
/// more edges, in the order of minimum degree, which costs less to choose.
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
                 const Components& parts, double win, std::int32_t first_counter, Order way,
                 Ticker& ticker, exact::Reservation& reservation, std::uint64_t base_bytes,
                 std::vector<std::uint32_t>& local, SolveSpace& space)
      : ticker_(ticker),
        reservation_(reservation),
        base_bytes_(base_bytes),
        space_(space),
        order_(space.order),
        local_(local),
        leave_(space.leave),
        start_(space.start),
        own_(space.own),
        ahead_(space.ahead),
        back_(space.back) {
    const auto m = static_cast<std::uint32_t>(members.size());
    const std::uint32_t c = parts.comp[members[0]];
    space_.largest = std::max(space_.largest, m);
    members_bytes_ = space_.largest * kBytesPerMember;
    own_.clear();
    blocks_ = ahead_.kept() + back_.kept();
    order_ = members;
    by_counter_ = way == Order::by_counter;
    if (way != Order::by_counter) {
      // The order of minimum degree or of fewest products, from the members as
      // the walk of the components lists them.
      reservation_.hold(base_bytes_ + members_bytes_ + m * kOrderBytesPerState);
      index_all();
      std::vector<std::uint32_t> begin(m + 1, 0), successors;
      successors.reserve(2 * static_cast<std::size_t>(m));
      for (std::uint32_t j = 0; j < m; ++j) {
        for (const std::uint32_t w : nodes[order_[j]].next) {
          if (nodes[w].kind == Kind::play && parts.comp[w] == c) successors.push_back(local_[w]);
        }
        begin[j + 1] = static_cast<std::uint32_t>(successors.size());
      }
      std::uint64_t edges = 0;
      // The order of minimum degree tells, as it goes, a count of edges its
      // order is proven to make at least (system_order.hpp); the elimination
      // will hold at least an eighth of that count (below). Once that alone
      // passes the budget the solve cannot fit, so it is refused there (the hold
      // throws), before the rest of the order is chosen and before any
      // elimination; until then only the order's own memory is held.
      const auto refuse_past_budget = [&](std::uint64_t made) {
        const std::uint64_t need =
            base_bytes_ + members_bytes_ + made / kPatternShare * kBytesPerEdge;
        if (need > exact::memory_budget()) reservation_.hold(need);
      };
      const std::vector<std::uint32_t> went =
          way == Order::minimum_degree
              ? minimum_degree_order(begin, successors, ticker_, &edges, refuse_past_budget)
              : fewest_products_order(
                    begin, successors, ticker_,
                    [&](std::uint64_t bytes) {
                      reservation_.hold(base_bytes_ + members_bytes_ + bytes);
                    },
                    &edges);
      for (std::uint32_t j = 0; j < m; ++j) order_[j] = members[went[j]];
      // The edges the elimination will keep, held before it starts: a claim past
      // the budget is refused here, not after most of the elimination's work.
      // The order of fewest products keeps the directed graph and counts them
      // exactly; on the symmetric pattern of the order of minimum degree, the
      // chains of D'Alembert keep 0.14 to 0.21 of its edges, so an eighth of them.
      expected_edges_ = way == Order::minimum_degree ? edges / kPatternShare : edges;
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
    const std::uint64_t need =
        base_bytes_ + members_bytes_ + std::max(blocks_, expected_edges_) * kBytesPerEdge;
    if (need != reservation_.held()) reservation_.hold(need);
    own_.reserve(3 * static_cast<std::size_t>(m));  // two per state, and the inflow
    start_.assign(m + 2, 0);
    leave_.assign(m, 0.0);
    const double chance[2] = {win, 1.0 - win};
    for (std::uint32_t j = 0; j < m; ++j) {
      const Node& v = nodes[order_[j]];
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t w = v.next[e];
        if (!(v.leads & (kEnds << e)) && parts.comp[w] == c) {
          append(own_, local_[w], chance[e]);
        } else {
          leave_[j] += chance[e];
        }
      }
      start_[j + 1] = static_cast<std::uint32_t>(own_.size());
    }
    // A component ordered by counter of the same form as the last one (the same
    // own edges and chances of leaving, state by state, as most potentials of
    // Fibonacci on even money have) is eliminated alike: its states' rows are the
    // last one's, and only the inflow's row is made again.
    same_form_ = by_counter_ && space_.form_kept && same_form(m);
    if (same_form_) {
      back_.drop_last();  // the last component's inflow row
    } else {
      ahead_.clear();
      back_.clear();
      space_.form_kept = false;
      if (by_counter_) {
        space_.form_start.assign(start_.begin(), start_.begin() + m + 1);
        space_.form_own.assign(own_.begin(), own_.end());
        space_.form_leave.assign(leave_.begin(), leave_.end());
      }
    }
    blocks_ = ahead_.kept() + back_.kept();
  }

  /// Fills `visits` for the members from the inflow held there.
  void solve(std::vector<double>& visits) {
    if (by_counter_) {
      solve_with<PendingHeap>(visits);
    } else {
      solve_with<PendingBits>(visits);
    }
  }

 private:
  template <class Pending>
  void solve_with(std::vector<double>& visits) {
    const auto m = static_cast<std::uint32_t>(order_.size());
    eliminated_so_far.fetch_add(m, std::memory_order_relaxed);
    // The source's row: the inflow.
    for (std::uint32_t j = 0; j < m; ++j) {
      if (visits[order_[j]] > 0) append(own_, j, visits[order_[j]]);
    }
    start_[m + 1] = static_cast<std::uint32_t>(own_.size());
    std::vector<SolveSpace::Reach>& row = space_.row;
    row.assign(m, {});
    std::vector<double>& d = space_.d;
    if (same_form_) {
      // The states' rows, d and chances of leaving as the last component left them.
      std::copy(space_.form_left.begin(), space_.form_left.end(), leave_.begin());
    } else {
      d.assign(m, 0.0);
    }
    std::vector<std::uint32_t>& later = space_.later;
    Pending earlier(m, space_.heap);
    std::vector<Edge>& went_into = space_.went_into;
    went_into.clear();
    for (std::uint32_t k = same_form_ ? m : 0; k <= m; ++k) {
      const std::uint32_t stamp = k + 1;
      later.clear();
      const auto reach = [&](std::uint32_t to, double p) {
        SolveSpace::Reach& entry = row[to];
        if (entry.row != stamp) {
          entry = {0.0, stamp};
          if (to < k) {
            earlier.add(to);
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
        const std::uint32_t j = earlier.take_lowest();
        const double p = row[j].p;
        append(went_into, j, p);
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
    if (by_counter_ && !same_form_) {
      space_.form_left.assign(leave_.begin(), leave_.end());
      space_.form_kept = true;
    }
    // Back in reverse: N(x) = sum of N(u) p(u, x) / d(x) over the edges into x as
    // it went, from the source (N = 1: the inflow is on its edges) or from
    // states that went after it; each row's edges to earlier states pass its
    // visits down.
    std::vector<double>& inflow = space_.inflow;
    inflow.assign(m, 0.0);
    for (std::uint32_t k = m + 1; k-- > 0;) {
      ticker_.tick(back_.size(k) + 1);
      const double n = k == m ? 1.0 : inflow[k] / d[k];
      if (k < m) visits[order_[k]] = n;
      for (const Edge* e = back_.begin(k); e != back_.end(k); ++e) inflow[e->to] += n * e->p;
    }
  }

  /// Whether the component's own edges and chances of leaving (its inflow's row
  /// not yet made) are the last component's.
  bool same_form(std::uint32_t m) const {
    const auto same_edge = [](const Edge& a, const Edge& b) { return a.to == b.to && a.p == b.p; };
    return space_.form_start.size() == m + 1 &&
           std::equal(start_.begin(), start_.begin() + m + 1, space_.form_start.begin()) &&
           std::equal(leave_.begin(), leave_.end(), space_.form_leave.begin(),
                      space_.form_leave.end()) &&
           std::equal(own_.begin(), own_.end(), space_.form_own.begin(), space_.form_own.end(),
                      same_edge);
  }

  /// Each member's place in order_.
  void index_all() {
    for (std::uint32_t j = 0; j < order_.size(); ++j) local_[order_[j]] = j;
  }

  /// The next row of `store`, of `size` edges, the memory of a new block held first.
  Edge* take(RowStore& store, std::uint32_t size) {
    const std::uint64_t block = store.block_for(size);
    if (block > 0) {
      blocks_ += block;
      reservation_.hold(base_bytes_ + members_bytes_ +
                        std::max(blocks_, expected_edges_) * kBytesPerEdge);
    }
    return store.add(size);
  }

  Ticker& ticker_;
  bool by_counter_ = false;
  bool same_form_ = false;  // eliminated as the last component was (see the constructor)
  exact::Reservation& reservation_;
  std::uint64_t base_bytes_ = 0, blocks_ = 0;  // edges of the blocks taken
  std::uint64_t members_bytes_ = 0;            // bytes held for the members' vectors
  std::uint64_t expected_edges_ = 0;           // the edges the elimination is held for at least
  SolveSpace& space_;
  std::vector<std::uint32_t>& order_;  // members in the order they go; the source is m
  std::vector<std::uint32_t>& local_;  // per state of the chain: its place in order_ (members only)
  std::vector<double>& leave_;  // per state: its chance of leaving the component, after fills
  std::vector<std::uint32_t>& start_;
  std::vector<Edge>& own_;  // each state's own edges (by start_), then the source's
  RowStore& ahead_;         // per state, its edges to later states as it went
  RowStore& back_;          // per row, its edges to earlier states as they went
};

/// Every playing state's expected visits, component by component along the flow:
/// a state on no cycle takes its inflow divided by its chance of moving on; a
/// larger component is solved by elimination. Each then passes its visits on.
std::vector<double> visits_of(const std::vector<Node>& nodes, double win,
                              std::int32_t first_counter, Order way, Ticker& ticker,
                              exact::Reservation& reservation) {
  const std::uint64_t base = nodes.size() * kBytesPerState;
  reservation.hold(base);
  const Components parts = find_components(nodes, ticker);
  std::vector<double> visits(nodes.size(), 0.0);
  visits[0] = 1.0;  // the inflow of the start
  const double chance[2] = {win, 1.0 - win};
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> local;  // per state, its place in its component; made when needed
  SolveSpace space;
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
      if (local.empty()) local.assign(nodes.size(), 0);
      ComponentSolve(nodes, members, parts, win, first_counter, way, ticker, reservation, base,
                     local, space)
          .solve(visits);
      // A large component's vectors are let go, not held through the rest.
      if (members.size() > kKeptMembers) space = SolveSpace{};
    }
    for (std::uint32_t j = first; j < last; ++j) {
      const std::uint32_t v = parts.members[j];
      for (int e = 0; e < 2; ++e) {
        const std::uint32_t w = nodes[v].next[e];
        if (!(nodes[v].leads & (kEnds << e)) && parts.comp[w] != c) {
          visits[w] += visits[v] * chance[e];
        }
      }
    }
  }
  return visits;
}
// The direct index of the final balances is used where it has at most this many
// places per state of the chain, besides a quarter million to start with (2.3 MiB at
// most, touched only where an ending comes: the sweep, which knows no states ahead,
// sums Fibonacci on a number's thousands of endings there, not in a hash table).
constexpr std::uint64_t kEndingPlacesPerState = 8;
constexpr std::uint64_t kEndingPlaces = std::uint64_t{1} << 18;

/// The final balances of a session: each ending's chance added to its cent, in
/// a direct index of the balances the rules allow where that is small beside
/// the chain, else in exact::Endings.
class FinalBalances {
 public:
  FinalBalances(const SystemRules& rules, std::size_t states, exact::Reservation& reservation) {
    lattice_ = rules.lattice_cents();
    if (lattice_ <= 0) return;
    // Every balance lies on the lattice of the stakes and credits through the start.
    const std::int64_t start = rules.initial_cents();
    low_ = start - (start - rules.lowest_cents() + lattice_ - 1) / lattice_ * lattice_;
    if (rules.highest_cents() < low_) return;
    const auto places = static_cast<std::uint64_t>((rules.highest_cents() - low_) / lattice_) + 1;
    if (places > kEndingPlacesPerState * static_cast<std::uint64_t>(states) + kEndingPlaces) {
      return;
    }
    reservation.hold(reservation.held() + places * (sizeof(double) + 1));
    // A place's chance is written when its first ending comes: the memory of places
    // without one is never touched.
    chance_.reset(new double[places]);
    seen_.assign(places, 0);
  }

  void add(std::int64_t cents, double probability) {
    const std::int64_t offset = cents - low_;
    if (seen_.empty() || offset < 0 || offset % lattice_ != 0 ||
        static_cast<std::uint64_t>(offset / lattice_) >= seen_.size()) {
      others_.add(cents, probability);
      return;
    }
    const auto at = static_cast<std::size_t>(offset / lattice_);
    if (seen_[at]) {
      chance_[at] += probability;
      return;
    }
    chance_[at] = probability;
    seen_[at] = 1;
    ++marked_;
  }

  std::vector<std::pair<double, double>> ascending(Ticker& ticker) const {
    std::vector<std::pair<double, double>> out = others_.ascending(ticker);
    if (seen_.empty()) return out;
    std::vector<std::pair<double, double>> direct;
    direct.reserve(marked_);
    const std::size_t places = seen_.size();
    for (std::size_t at = next_marked(seen_.data(), places, 0); at < places;
         at = next_marked(seen_.data(), places, at + 1)) {
      ticker.tick(4);
      const std::int64_t cents = low_ + static_cast<std::int64_t>(at) * lattice_;
      direct.emplace_back(static_cast<double>(cents) / 100.0, chance_[at]);
    }
    if (out.empty()) return direct;
    std::vector<std::pair<double, double>> both(out.size() + direct.size());
    std::merge(out.begin(), out.end(), direct.begin(), direct.end(), both.begin(),
               [](const auto& a, const auto& b) { return a.first < b.first; });
    return both;
  }

 private:
  std::int64_t low_ = 0, lattice_ = 0;
  std::unique_ptr<double[]> chance_;
  std::vector<std::uint8_t> seen_;
  std::size_t marked_ = 0;  // places with an ending
  exact::Endings others_;
};

/// What the session's endings come to, the final balances summed as FinalBalances does.
using EndingTally = chain::EndingTally<FinalBalances>;

/// The odds of a Martingale or flat session from its runs of losses (see
/// system_runs.hpp); false, with nothing filled, where its chain is not of that form.
bool solve_by_runs(const SystemRules& rules, Ticker& ticker, exact::Reservation& reservation,
                   std::uint64_t max_states, Odds& result) {
  RunChain runs(rules);
  if (!runs.walk(ticker, reservation, max_states) || !runs.solve(ticker, reservation)) {
    return false;
  }
  exact::Odds& odds = result.odds;
  odds.states = runs.states();
  EndingTally tally(rules.initial_cents(), rules, runs.states(), reservation);
  runs.finish(
      ticker, [&](double visits) { odds.expected_spins += visits; },
      [&](Kind kind, std::int64_t balance, double p) { tally.add(odds, kind, balance, p); });
  result.largest_stake = static_cast<double>(runs.largest_stake_cents()) / 100.0;
  tally.close(odds, ticker);
  return true;
}

/// The odds of a session whose chain `pass` solves in passes over its states, with
/// no graph (the sweep, the ladder, the potentials one by one); false, with nothing
/// filled, where `pass` finds the chain not of its form. The final balances are
/// summed as the endings come (the states are not known before), in a direct index
/// where it is small; the tally is made at the first ending, so a chain turned
/// away holds none of its memory.
template <class Pass>
bool solve_in_passes(const SystemRules& rules, Ticker& ticker, exact::Reservation& reservation,
                     Odds& result, Pass pass) {
  exact::Odds& odds = result.odds;
  std::optional<EndingTally> tally;
  const EndingCall end = [&](Kind kind, std::int64_t balance, double p) {
    if (!tally) tally.emplace(rules.initial_cents(), rules, 0, reservation);
    tally->add(odds, kind, balance, p);
  };
  PassCount counted;
  if (!pass(counted, end)) return false;
  if (!tally) tally.emplace(rules.initial_cents(), rules, 0, reservation);
  odds.states = counted.states;
  odds.expected_spins = counted.spins;
  result.largest_stake = static_cast<double>(counted.largest_stake_cents) / 100.0;
  tally->close(odds, ticker);
  return true;
}

}  // namespace

std::uint64_t states_eliminated() { return eliminated_so_far.load(std::memory_order_relaxed); }

Odds solve_classic(const Settings& settings, const exact::Poll& cancelled,
                   std::uint64_t max_states) {
  // A session crosses the range from the loss floor to the goal line at most a
  // unit per win of a flat stake, so the chain has about that many balances at
  // least: settings whose states alone pass the memory budget are refused
  // before any work.
  const double unit = unit_of(settings.money.base_unit);
  const double range = std::max(money::round2_fast(settings.money.goal), 0.0) +
                       std::max(money::round2_fast(settings.money.max_loss), 0.0);
  const std::uint64_t budget = exact::memory_budget();
  if (range / unit * static_cast<double>(sizeof(Node)) > static_cast<double>(budget)) {
    throw TooLarge("the chain of these settings would have more than " + rough(range / unit) +
                   " states, more than the " + std::to_string(budget >> 20) +
                   " MiB of memory the exact odds may take can hold: choose a larger base_unit "
                   "or a smaller goal or max_loss");
  }
  Ticker ticker(cancelled);
  exact::Reservation reservation(cancelled);
  const SystemRules rules(settings);
  Odds result;
  // A chain that climbs a ladder (on 24 numbers D'Alembert, Fibonacci, Martingale
  // and flat stakes: a win at the first counter climbs one rung, every other step
  // falls back) is solved rung by rung, with no graph.
  if (solve_in_passes(rules, ticker, reservation, result,
                      [&](PassCount& counted, const EndingCall& end) {
                        return ladder_solve(rules, ticker, reservation, max_states, counted, end);
                      })) {
    return result;
  }
  if ((settings.system == System::martingale || settings.system == System::flat) &&
      solve_by_runs(rules, ticker, reservation, max_states, result)) {
    return result;
  }
  Potential potential;
  const Proven proven = potential_of(rules, potential);
  if (proven == Proven::no_cycle) {
    solve_in_passes(
        rules, ticker, reservation, result, [&](PassCount& counted, const EndingCall& end) {
          counted = sweep_visits(rules, potential, ticker, reservation, max_states, end);
          return true;
        });
    return result;
  }
  if (proven == Proven::cycles_within_a_potential &&
      solve_in_passes(rules, ticker, reservation, result,
                      [&](PassCount& counted, const EndingCall& end) {
                        return within_solve(rules, ticker, max_states, counted, end);
                      })) {
    return result;
  }
  Walk walk(rules, ticker, reservation);
  walk.run(max_states);
  const std::vector<Node>& nodes = walk.nodes;

  exact::Odds& odds = result.odds;
  odds.states = nodes.size();
  std::vector<double> visits(nodes.size(), 0.0);
  if (nodes[0].kind == Kind::play) {
    // A component within one potential is a chain over the counters alone.
    const Order way = proven == Proven::cycles_within_a_potential ? Order::by_counter
                      : settings.system == System::fibonacci      ? Order::fewest_products
                      : settings.system == System::dalembert      ? Order::minimum_degree
                                                                  : Order::by_counter;
    if (!renewal_visits(nodes, rules, ticker, reservation, visits)) {
      visits =
          visits_of(nodes, rules.win_chance(), rules.first_counter(), way, ticker, reservation);
    }
  } else {
    visits[0] = 1.0;  // it ends before its first spin
  }

  EndingTally tally(rules.initial_cents(), rules, nodes.size(), reservation);
  const double chance[2] = {rules.win_chance(), 1.0 - rules.win_chance()};
  const auto end_at = [&](const Node& end, double p) { tally.add(odds, end.kind, end.balance, p); };
  if (nodes[0].kind != Kind::play) end_at(nodes[0], 1.0);
  std::int64_t largest_cents = 0;
  for (const Node& v : nodes) {
    ticker.tick();
    if (v.kind != Kind::play) continue;
    const double n = visits[&v - nodes.data()];
    odds.expected_spins += n;
    largest_cents = std::max(largest_cents, rules.stake_cents(v.counter));
    for (int e = 0; e < 2; ++e) {
      if (v.leads & (kEnds << e)) end_at(nodes[v.next[e]], n * chance[e]);
    }
  }
  result.largest_stake = static_cast<double>(largest_cents) / 100.0;
  tally.close(odds, ticker);
  return result;
}

}  // namespace velloran::systems
