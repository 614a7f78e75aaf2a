// The strongly connected components of a chain, found by Tarjan's algorithm
// without recursion (a chain of millions of states would overflow the stack).
// Velloran's chain and the classic systems' both split their chains with it;
// each reads its own graph through a callback, inlined, so neither loop pays
// for the other's form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/exact/exact_ticker.hpp"

namespace velloran::chain {

/// An edge left out of the search (to an ending, say).
inline constexpr std::uint32_t kNoEdge = ~std::uint32_t{0};

/// The components as Tarjan's algorithm closes them: no state leads into a
/// component closed after its own, so the list runs against the flow (sinks first).
struct Components {
  std::vector<std::uint32_t> comp;    // per state, its component in closing order
  std::vector<std::uint32_t> closed;  // the states as their components close, a component together
  std::vector<std::uint32_t> ends;    // component c holds closed[c == 0 ? 0 : ends[c - 1], ends[c])

  std::size_t count() const { return ends.size(); }
  std::uint32_t first(std::size_t c) const { return c == 0 ? 0 : ends[c - 1]; }
};

/// Does nothing with what it is told (a hook of strong_components() left unused).
struct Ignore {
  void operator()(std::uint32_t) const {}
};

/// The components of the states reached from `root` among `n` states. `edge(v, e)`
/// is v's e-th successor for e below `edges(v)`, or kNoEdge for an edge left out.
/// `closes_cycle(w)` is told of every edge into a state w on the search's path
/// other than w's own loop: without those edges the graph has no cycle.
/// `finished(v)` is told of each state as its search ends (depth-first post-order).
/// Polls `ticker` once per step. States not reached keep component 0 and are in no list.
template <class Count, class Edge, class ClosesCycle = Ignore, class Finished = Ignore>
Components strong_components(std::size_t n, std::uint32_t root, const Count& edges,
                             const Edge& edge, exact::Ticker& ticker,
                             const ClosesCycle& closes_cycle = {}, const Finished& finished = {}) {
  constexpr std::uint8_t kOnStack = 1, kOnPath = 2;
  Components out;
  out.comp.assign(n, 0);
  std::vector<std::uint32_t> index(n, 0), low(n, 0), stack;
  std::vector<std::uint8_t> flags(n, 0);
  struct Frame {
    std::uint32_t v;
    std::uint32_t edge;
  };
  std::vector<Frame> path;
  std::uint32_t counter = 1;
  const auto open = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    flags[v] = kOnStack | kOnPath;
    stack.push_back(v);
    path.push_back({v, 0});
  };
  open(root);
  while (!path.empty()) {
    ticker.tick();
    Frame& top = path.back();
    const std::uint32_t v = top.v;
    if (top.edge < static_cast<std::uint32_t>(edges(v))) {
      const std::uint32_t w = edge(v, static_cast<int>(top.edge++));
      if (w == kNoEdge) continue;
      if (index[w] == 0) {
        open(w);
      } else if (flags[w] & kOnStack) {
        low[v] = std::min(low[v], index[w]);
        if ((flags[w] & kOnPath) && w != v) closes_cycle(w);
      }
      continue;
    }
    path.pop_back();
    flags[v] &= static_cast<std::uint8_t>(~kOnPath);
    finished(v);
    if (!path.empty()) low[path.back().v] = std::min(low[path.back().v], low[v]);
    if (low[v] == index[v]) {
      const auto c = static_cast<std::uint32_t>(out.ends.size());
      std::uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        flags[w] &= static_cast<std::uint8_t>(~kOnStack);
        out.comp[w] = c;
        out.closed.push_back(w);
      } while (w != v);
      out.ends.push_back(static_cast<std::uint32_t>(out.closed.size()));
    }
  }
  return out;
}

}  // namespace velloran::chain
