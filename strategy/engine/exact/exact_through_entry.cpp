// With the edges into the entry left out, such a group has no cycle but
// self-loops. Kahn's algorithm takes its states in topological order, the
// entry first: the visits f of each state, per visit of the entry, are its
// inflow divided by the chance of leaving it. The flow R back into the entry
// per visit makes the entry's own visits x = 1 + R x, so x = 1 / (1 - R), and
// every state's visits are f x.
#include "engine/exact/exact_through_entry.hpp"

namespace velloran::exact {

namespace {

double win_chance(const Chain& group, std::uint32_t v) {
  return group.kind[v] == Kind::frozen ? group.up.at(v) : kWin;
}

}  // namespace

bool visits_through_entry(const Chain& group, std::vector<double>& visits,
                          std::vector<std::uint32_t>& scratch, Ticker& ticker) {
  const std::size_t n = group.size();
  // scratch: edges still to come into each state, then the queue of ready states.
  std::vector<std::uint32_t>& waiting = scratch;
  waiting.assign(2 * n, 0);
  std::uint32_t* queue = waiting.data() + n;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (ends(group.kind[v])) continue;
    for (std::uint32_t w : group.next[v]) {
      if (w != v && w != 0) ++waiting[w];
    }
  }
  ticker.tick(n);
  visits.assign(n, 0.0);
  visits[0] = 1.0;
  double back = 0;  // flow back into the entry per visit of it
  std::size_t head = 0, tail = 0;
  queue[tail++] = 0;
  while (head < tail) {
    ticker.tick();
    const std::uint32_t v = queue[head++];
    if (ends(group.kind[v])) continue;
    const double win = win_chance(group, v);
    const std::uint32_t to_win = group.next[v][0], to_loss = group.next[v][1];
    const double stay = 1.0 - (to_win == v ? win : 0.0) - (to_loss == v ? 1.0 - win : 0.0);
    const double f = visits[v] / stay;
    visits[v] = f;
    const std::pair<std::uint32_t, double> edges[2] = {{to_win, win}, {to_loss, 1.0 - win}};
    for (const auto& [w, p] : edges) {
      if (w == v) continue;
      if (w == 0) {
        back += f * p;
        continue;
      }
      visits[w] += f * p;
      if (--waiting[w] == 0) queue[tail++] = w;
    }
  }
  if (tail != n) return false;
  const double entry_visits = 1.0 / (1.0 - back);
  for (double& f : visits) f *= entry_visits;
  ticker.tick(n);
  return true;
}

}  // namespace velloran::exact
