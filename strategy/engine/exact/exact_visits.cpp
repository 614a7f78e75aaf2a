// Visits N solve N(v) = [v is the start] + sum over u of N(u) P(u -> v).
//
// A session can come back to an earlier state (a Conservative win lowers
// Level, a win back at the running high resets the stake), so the chain has
// cycles. Tarjan's algorithm splits it into strongly connected components,
// taken in topological order so that all inflow from earlier components is
// known. Inside a component, the targets of the depth-first search's back
// edges form a cut: without them the component has no cycle. Every other
// state's visits are then a linear form in the cut's unknown visits, built in
// one pass in reverse finishing order; the cut's own equations make a small
// dense system. Under the simulator rules every cycle passes through the state
// at the running high, so each cut is that one state and the whole solve takes
// linear time.
#include "engine/exact/exact_visits.hpp"

#include "engine/chain/strong_components.hpp"
#include "engine/exact/exact_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace velloran::exact {

namespace {

constexpr std::uint8_t kCut = 1;

// Beyond these a component is solved by iteration instead of linear forms.
constexpr std::size_t kLargestCut = 48;
constexpr std::size_t kLargestForms = std::size_t{1} << 25;  // doubles: 256 MiB

struct Edge {
  std::uint32_t to;
  double probability;
};

class Edges {
 public:
  explicit Edges(const Chain& chain) : chain_(chain) {}
  int count(std::uint32_t v) const { return ends(chain_.kind[v]) ? 0 : 2; }
  Edge edge(std::uint32_t v, int e) const {
    double win = kWin;
    if (chain_.kind[v] == Kind::frozen) win = chain_.up.at(v);
    return {chain_.next[v][e], e == 0 ? win : 1.0 - win};
  }

 private:
  const Chain& chain_;
};

/// Components of the chain and the cut of each: comp[v] (sinks first), members
/// of each component in finishing order, and kCut in flags for the cut states:
/// the targets of the search's back edges.
struct Components {
  std::vector<std::uint32_t> comp;
  std::vector<std::uint32_t> members;  // grouped by component, in finishing order
  std::vector<std::uint32_t> begin;    // component c holds members[begin[c], begin[c + 1])
  std::vector<std::uint8_t> flags;
};

/// The edges inside a component solved by iteration, gathered by target in
/// topological order, and each member's chance of leaving itself.
struct Sweeps {
  std::vector<std::uint32_t> start;  // member j's incoming edges: from[start[j], start[j + 1])
  std::vector<Edge> from;            // the source as its place in the component
  std::vector<double> stay;
};

Components find_components(const Chain& chain, const Edges& edges, Ticker& ticker) {
  const std::size_t n = chain.size();
  Components out;
  out.flags.assign(n, 0);
  std::vector<std::uint32_t> finished;
  finished.reserve(n);
  chain::Components found = chain::strong_components(
      n, 0, [&](std::uint32_t v) { return edges.count(v); },
      [&](std::uint32_t v, int e) { return edges.edge(v, e).to; }, ticker,
      [&](std::uint32_t w) { out.flags[w] |= kCut; },
      [&](std::uint32_t v) { finished.push_back(v); });
  out.comp = std::move(found.comp);
  const auto components = static_cast<std::uint32_t>(found.count());
  std::vector<std::uint32_t>().swap(found.closed);

  // Members grouped by component (a counting sort), each group in finishing order.
  out.begin.assign(components + 1, 0);
  for (std::uint32_t v : finished) ++out.begin[out.comp[v] + 1];
  for (std::uint32_t c = 0; c < components; ++c) out.begin[c + 1] += out.begin[c];
  std::vector<std::uint32_t> fill(out.begin.begin(), out.begin.end() - 1);  // next free place
  out.members.resize(finished.size());
  for (std::uint32_t v : finished) out.members[fill[out.comp[v]]++] = v;
  return out;
}

/// Solves a dense system a x = b in place (partial pivoting); x is left in b.
void solve_dense(std::vector<double>& a, std::vector<double>& b, std::size_t n, Ticker& ticker) {
  for (std::size_t col = 0; col < n; ++col) {
    ticker.tick(n * (n - col));
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) pivot = row;
    }
    if (pivot != col) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      std::swap(b[col], b[pivot]);
    }
    const double diagonal = a[col * n + col];
    for (std::size_t row = col + 1; row < n; ++row) {
      const double factor = a[row * n + col] / diagonal;
      if (factor == 0.0) continue;
      for (std::size_t k = col; k < n; ++k) a[row * n + k] -= factor * a[col * n + k];
      b[row] -= factor * b[col];
    }
  }
  for (std::size_t row = n; row-- > 0;) {
    double sum = b[row];
    for (std::size_t k = row + 1; k < n; ++k) sum -= a[row * n + k] * b[k];
    b[row] = sum / a[row * n + row];
  }
}

class ComponentSolver {
 public:
  ComponentSolver(const Edges& edges, const Components& parts, std::vector<double>& visits,
                  const std::vector<double>& guess, Ticker& ticker)
      : edges_(edges),
        parts_(parts),
        visits_(visits),
        guess_(guess),
        ticker_(ticker),
        place_(visits.size()) {}

  /// Turns the inflow held in visits for the members (in topological order)
  /// into visits. `sweeps` is the component's, filled when `known` is false.
  void solve(const std::vector<std::uint32_t>& order, Sweeps& sweeps, bool known) {
    std::size_t cut = 0;
    for (std::uint32_t v : order) cut += (parts_.flags[v] & kCut) != 0;
    if (cut <= kLargestCut && order.size() * (cut + 1) <= kLargestForms) {
      by_linear_forms(order, cut);
    } else {
      if (!known) gather(order, sweeps);
      by_iteration(order, sweeps);
    }
  }

 private:
  bool inside(std::uint32_t v, std::uint32_t w) const { return parts_.comp[v] == parts_.comp[w]; }

  double self_loop(std::uint32_t v) const {
    double p = 0;
    for (int e = 0; e < edges_.count(v); ++e) {
      const Edge edge = edges_.edge(v, e);
      if (edge.to == v) p += edge.probability;
    }
    return p;
  }

  void by_linear_forms(const std::vector<std::uint32_t>& order, std::size_t cut) {
    const std::size_t width = cut + 1;  // constant term, then one coefficient per cut state
    std::vector<double> forms(order.size() * width, 0.0), rows(cut * width, 0.0);
    std::size_t next_cut = 0;
    for (std::size_t j = 0; j < order.size(); ++j) {
      const std::uint32_t v = order[j];
      place_[v] = static_cast<std::uint32_t>(
          (parts_.flags[v] & kCut) ? next_cut++ : static_cast<std::uint32_t>(j));
      if (parts_.flags[v] & kCut) {
        forms[j * width + 1 + place_[v]] = 1.0;
      } else {
        forms[j * width] = visits_[v];
      }
    }
    for (std::size_t j = 0; j < order.size(); ++j) {
      ticker_.tick(2 * width);
      const std::uint32_t v = order[j];
      double* form = &forms[j * width];
      const bool v_cut = parts_.flags[v] & kCut;
      if (!v_cut) {
        const double stay = 1.0 - self_loop(v);
        for (std::size_t k = 0; k < width; ++k) form[k] /= stay;
      }
      for (int e = 0; e < edges_.count(v); ++e) {
        const Edge edge = edges_.edge(v, e);
        if (!inside(v, edge.to) || (edge.to == v && !v_cut)) continue;
        double* target = (parts_.flags[edge.to] & kCut) ? &rows[place_[edge.to] * width]
                                                        : &forms[place_[edge.to] * width];
        for (std::size_t k = 0; k < width; ++k) target[k] += edge.probability * form[k];
      }
    }
    // The cut's equations: x_f = inflow_f + rows_f . (1, x).
    std::vector<double> a(cut * cut, 0.0), x(cut, 0.0);
    for (std::size_t j = 0; j < order.size(); ++j) {
      const std::uint32_t v = order[j];
      if (!(parts_.flags[v] & kCut)) continue;
      const std::size_t f = place_[v];
      x[f] = visits_[v] + rows[f * width];
      for (std::size_t g = 0; g < cut; ++g) a[f * cut + g] = (f == g) - rows[f * width + 1 + g];
    }
    solve_dense(a, x, cut, ticker_);
    for (std::size_t j = 0; j < order.size(); ++j) {
      const double* form = &forms[j * width];
      double sum = form[0];
      for (std::size_t g = 0; g < cut; ++g) sum += form[1 + g] * x[g];
      visits_[order[j]] = sum;
    }
  }

  void gather(const std::vector<std::uint32_t>& order, Sweeps& sweeps) {
    std::vector<std::uint32_t>& start = sweeps.start;
    start.assign(order.size() + 1, 0);
    for (std::size_t j = 0; j < order.size(); ++j) place_[order[j]] = static_cast<std::uint32_t>(j);
    for (std::uint32_t u : order) {
      for (int e = 0; e < edges_.count(u); ++e) {
        const Edge edge = edges_.edge(u, e);
        if (inside(u, edge.to) && edge.to != u) ++start[place_[edge.to] + 1];
      }
    }
    for (std::size_t j = 0; j < order.size(); ++j) start[j + 1] += start[j];
    sweeps.from.resize(start.back());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t u : order) {
      for (int e = 0; e < edges_.count(u); ++e) {
        const Edge edge = edges_.edge(u, e);
        if (inside(u, edge.to) && edge.to != u) {
          sweeps.from[fill[place_[edge.to]]++] = {place_[u], edge.probability};
        }
      }
    }
    sweeps.stay.resize(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) sweeps.stay[j] = 1.0 - self_loop(order[j]);
  }

  // Gauss-Seidel sweeps in topological order, for components whose cut is too
  // large for linear forms; run until the visits stop changing in the last bits.
  void by_iteration(const std::vector<std::uint32_t>& order, const Sweeps& sweeps) {
    const std::vector<std::uint32_t>& start = sweeps.start;
    const std::vector<Edge>& from = sweeps.from;
    const std::vector<double>& stay = sweeps.stay;
    std::vector<double> inflow(order.size()), x(order.size(), 0.0);
    for (std::size_t j = 0; j < order.size(); ++j) {
      if (order[j] < guess_.size()) x[j] = guess_[order[j]];
      inflow[j] = visits_[order[j]];
    }
    // Sweeps shrink the error by about the ratio r of successive changes, so
    // what is left after a change c is about c r / (1 - r).
    double previous = 0;
    for (int settled = 0; settled < 2;) {
      double change = 0, largest = 0;
      for (std::size_t j = 0; j < order.size(); ++j) {
        ticker_.tick(start[j + 1] - start[j] + 1);
        double sum = inflow[j];
        for (std::uint32_t k = start[j]; k < start[j + 1]; ++k) {
          sum += from[k].probability * x[from[k].to];
        }
        if (stay[j] != 1.0) sum /= stay[j];  // most states have no self-loop
        change = std::max(change, std::fabs(sum - x[j]));
        largest = std::max(largest, sum);
        x[j] = sum;
      }
      const double ratio = previous > 0 ? change / previous : 1.0;
      // Settled: no change, a left-over error far below a double's precision,
      // or changes that no longer shrink at the last bit of the values.
      const bool small = change <= 1e-19 * largest ||
                         (ratio < 1 && change * ratio / (1 - ratio) <= 1e-19 * largest) ||
                         (ratio >= 1 && change <= 4e-16 * largest);
      settled = small ? settled + 1 : 0;
      previous = change;
    }
    for (std::size_t j = 0; j < order.size(); ++j) visits_[order[j]] = x[j];
  }

  const Edges& edges_;
  const Components& parts_;
  std::vector<double>& visits_;
  const std::vector<double>& guess_;  // where the sweeps start, per state; 0 past its end
  Ticker& ticker_;
  std::vector<std::uint32_t> place_;  // per state: its cut number, or its place in its component
};

}  // namespace

struct VisitsSolver::Plan {
  Shape shape;
  Components parts;
  std::vector<Sweeps> sweeps;  // per component; filled for those solved by iteration
};

VisitsSolver::VisitsSolver() : plan_(std::make_unique<Plan>()) {}
VisitsSolver::~VisitsSolver() = default;

bool VisitsSolver::repeats(const Chain& chain) const { return plan_->shape.matches(chain); }

std::vector<double> VisitsSolver::solve(const Chain& chain, const std::vector<double>& guess,
                                        Ticker& ticker) {
  const Edges edges(chain);
  const bool known = plan_->shape.matches(chain);
  if (!known) {
    // Forgotten first, so that a Ctrl-C in the search leaves no stale plan.
    plan_->shape = Shape();
    plan_->parts = find_components(chain, edges, ticker);
    plan_->sweeps.assign(plan_->parts.begin.size() - 1, Sweeps());
  }
  const Components& parts = plan_->parts;
  std::vector<double> visits(chain.size(), 0.0);
  visits[0] = 1.0;
  ComponentSolver solver(edges, parts, visits, guess, ticker);
  std::vector<std::uint32_t> order;
  // Tarjan's algorithm closes components sinks first: walk them backwards.
  for (std::size_t c = parts.begin.size() - 1; c-- > 0;) {
    const std::uint32_t first = parts.begin[c], last = parts.begin[c + 1];
    if (last - first == 1) {
      const std::uint32_t v = parts.members[first];
      double stay = 1.0;
      for (int e = 0; e < edges.count(v); ++e) {
        const Edge edge = edges.edge(v, e);
        if (edge.to == v) stay -= edge.probability;
      }
      visits[v] /= stay;
    } else {
      // Reverse finishing order is topological once the back edges are left out.
      order.assign(parts.members.rbegin() + (parts.members.size() - last),
                   parts.members.rbegin() + (parts.members.size() - first));
      solver.solve(order, plan_->sweeps[c], known);
    }
    for (std::uint32_t j = first; j < last; ++j) {
      const std::uint32_t v = parts.members[j];
      for (int e = 0; e < edges.count(v); ++e) {
        const Edge edge = edges.edge(v, e);
        if (parts.comp[edge.to] != c) visits[edge.to] += visits[v] * edge.probability;
      }
    }
    ticker.tick(last - first);
  }
  if (!known) plan_->shape.keep(chain);
  return visits;
}

}  // namespace velloran::exact
