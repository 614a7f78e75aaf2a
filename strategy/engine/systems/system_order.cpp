// Eliminating a state x of a chain sends every edge into x on to x's
// successors: the states that lead into x and those x leads to become linked,
// and the work of the whole solve grows with the number of such links. A state
// with few neighbours left makes few, so the states go in the order of the
// fewest neighbours (minimum degree), the neighbours kept as in the approximate
// minimum degree ordering of sparse direct solvers: each state's row (the state
// and its successors, who all share it as a neighbour set) is an "element"; an
// eliminated state's elements merge into one element holding its remaining
// neighbours, so the graph never grows past its start, and each neighbour's
// degree is bounded from the sizes of its elements beyond the new one.
#include "engine/systems/system_order.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velloran::systems {

namespace {

/// A binary heap of states keyed by degree, whose keys change in place; among
/// equal degrees the state keyed last comes first, so the elimination stays
/// near where it just was.
class DegreeHeap {
 public:
  explicit DegreeHeap(std::uint32_t m) : key_(m, 0), place_(m, 0) { heap_.reserve(m); }

  void push(std::uint32_t v, std::uint64_t degree) {
    key_[v] = key(degree);
    place_[v] = static_cast<std::uint32_t>(heap_.size());
    heap_.push_back(v);
    up(place_[v]);
  }
  void change(std::uint32_t v, std::uint64_t degree) {
    const std::uint64_t before = key_[v];
    key_[v] = key(degree);
    if (key_[v] < before) {
      up(place_[v]);
    } else {
      down(place_[v]);
    }
  }
  std::uint32_t pop() {
    const std::uint32_t top = heap_[0];
    heap_[0] = heap_.back();
    place_[heap_[0]] = 0;
    heap_.pop_back();
    if (!heap_.empty()) down(0);
    return top;
  }
  void remove(std::uint32_t v) {
    const std::uint32_t i = place_[v];
    const std::uint32_t moved = heap_.back();
    heap_.pop_back();
    if (moved == v) return;
    heap_[i] = moved;
    place_[moved] = i;
    up(i);
    down(place_[moved]);
  }
  bool empty() const { return heap_.empty(); }

 private:
  // Degrees stay below 2^24 (the largest chain), the count of keys below 2^40.
  std::uint64_t key(std::uint64_t degree) { return degree << 40 | (kLatest - ++keyed_); }
  static constexpr std::uint64_t kLatest = (std::uint64_t{1} << 40) - 1;

  void up(std::uint32_t i) {
    const std::uint32_t v = heap_[i];
    while (i > 0) {
      const std::uint32_t parent = (i - 1) / 2;
      if (key_[heap_[parent]] <= key_[v]) break;
      heap_[i] = heap_[parent];
      place_[heap_[i]] = i;
      i = parent;
    }
    heap_[i] = v;
    place_[v] = i;
  }
  void down(std::uint32_t i) {
    const std::uint32_t v = heap_[i];
    const auto size = static_cast<std::uint32_t>(heap_.size());
    for (;;) {
      std::uint32_t child = 2 * i + 1;
      if (child >= size) break;
      if (child + 1 < size && key_[heap_[child + 1]] < key_[heap_[child]]) ++child;
      if (key_[heap_[child]] >= key_[v]) break;
      heap_[i] = heap_[child];
      place_[heap_[i]] = i;
      i = child;
    }
    heap_[i] = v;
    place_[v] = i;
  }

  std::uint64_t keyed_ = 0;
  std::vector<std::uint64_t> key_;
  std::vector<std::uint32_t> place_, heap_;
};

}  // namespace

std::vector<std::uint32_t> minimum_degree_order(
    const std::vector<std::uint32_t>& begin, const std::vector<std::uint32_t>& successors,
    exact::Ticker& ticker, std::uint64_t* pattern_edges,
    const std::function<void(std::uint64_t)>& at_least) {
  const auto m = static_cast<std::uint32_t>(begin.size() - 1);
  const std::size_t most_elements = 2 * static_cast<std::size_t>(m);
  // Elements 0..m-1 are the rows; element m + k is made by the k-th elimination.
  std::vector<std::vector<std::uint32_t>> members(most_elements);
  std::vector<std::vector<std::uint32_t>> elements(m);  // per state, the elements holding it
  std::vector<std::uint8_t> alive(most_elements, 0), gone(m, 0);
  std::vector<std::uint32_t> mark(m, 0), seen(most_elements, 0), held(most_elements, 0);
  // Per element: its states counted with their weights; the part outside the new element.
  std::vector<std::uint64_t> weight_of(most_elements, 0), outside(most_elements, 0);
  // States whose elements are the same go together as one, the first holding the
  // weight of all (the others 0) and a list of the rest (`after`, ended by m).
  std::vector<std::uint32_t> weight(m, 1), after(m, m), last(m, 0);
  std::vector<std::uint64_t> degree(m, 0);
  std::uint32_t stamp = 0;
  std::uint64_t made_edges = 0;              // on the symmetric pattern, by the eliminations so far
  std::uint64_t next_told = kOrderEdgeStep;  // the bound at which `at_least` is told next
  for (std::uint32_t k = 0; k < m; ++k) {
    ticker.tick(begin[k + 1] - begin[k] + 1);
    ++stamp;
    last[k] = k;
    std::vector<std::uint32_t>& row = members[k];
    row.push_back(k);
    mark[k] = stamp;
    for (std::uint32_t i = begin[k]; i < begin[k + 1]; ++i) {
      const std::uint32_t w = successors[i];
      if (mark[w] != stamp) {
        mark[w] = stamp;
        row.push_back(w);
      }
    }
    alive[k] = 1;
    weight_of[k] = row.size();
    for (const std::uint32_t v : row) elements[v].push_back(k);
  }
  // The starting degrees: each state's neighbours through its elements, counted once.
  DegreeHeap heap(m);
  for (std::uint32_t v = 0; v < m; ++v) {
    ticker.tick(elements[v].size());
    ++stamp;
    mark[v] = stamp;
    std::uint64_t count = 0;
    for (const std::uint32_t e : elements[v]) {
      for (const std::uint32_t w : members[e]) {
        if (mark[w] != stamp) {
          mark[w] = stamp;
          ++count;
        }
      }
    }
    degree[v] = count;
    heap.push(v, count);
  }
  std::vector<std::uint32_t> order, merged;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
  order.reserve(m);
  std::uint64_t left = m;
  for (std::uint32_t step = 0; !heap.empty(); ++step) {
    const std::uint32_t p = heap.pop();
    gone[p] = 1;
    for (std::uint32_t v = p; v != m; v = after[v]) order.push_back(v);
    left -= weight[p];
    // The new element: p's neighbours left, its elements absorbed into it.
    ++stamp;
    mark[p] = stamp;
    merged.clear();
    std::uint64_t size = 0;
    for (const std::uint32_t e : elements[p]) {
      if (!alive[e]) continue;
      ticker.tick(members[e].size());
      for (const std::uint32_t w : members[e]) {
        if (!gone[w] && weight[w] != 0 && mark[w] != stamp) {
          mark[w] = stamp;
          merged.push_back(w);
          size += weight[w];
        }
      }
      alive[e] = 0;
      std::vector<std::uint32_t>().swap(members[e]);
    }
    std::vector<std::uint32_t>().swap(elements[p]);
    // p and the states that go with it, each linked to the neighbours left and
    // to those of them that go after it.
    made_edges += std::uint64_t{weight[p]} * size +
                  std::uint64_t{weight[p]} * (std::uint64_t{weight[p]} - 1) / 2;
    // The neighbours left are linked pairwise from now on (the new element is a
    // clique of the filled pattern), and each such link is counted once, when the
    // first of its two ends goes; links counted so far have an end gone. So the
    // count at the end is at least the count so far plus those links.
    const std::uint64_t bound = made_edges + size * (size - 1) / 2;  // 0 links when size is 0
    if (at_least && bound >= next_told) {
      at_least(bound);
      next_told = bound + kOrderEdgeStep;
    }
    const std::uint32_t made = m + step;
    members[made] = merged;
    alive[made] = 1;
    weight_of[made] = size;
    // |e \ L| for every other element of the new element's states.
    for (const std::uint32_t v : merged) {
      ticker.tick(elements[v].size());
      for (const std::uint32_t e : elements[v]) {
        if (!alive[e]) continue;
        if (seen[e] != step + 1) {
          seen[e] = step + 1;
          outside[e] = weight_of[e];
        }
        outside[e] -= weight[v];
      }
    }
    // Each state's degree: at most its old one plus the new element's, at most
    // the new element's plus every other element's part outside it, at most the
    // states left. An element wholly inside the new one is absorbed.
    keys.clear();
    for (const std::uint32_t v : merged) {
      std::vector<std::uint32_t>& list = elements[v];
      std::uint64_t beyond = 0, key = made;
      std::size_t kept = 0;
      for (const std::uint32_t e : list) {
        if (!alive[e]) continue;
        if (outside[e] == 0) {
          alive[e] = 0;
          std::vector<std::uint32_t>().swap(members[e]);
          continue;
        }
        beyond += outside[e];
        key += e;
        list[kept++] = e;
      }
      list.resize(kept);
      list.push_back(made);
      const std::uint64_t others = size - weight[v];
      degree[v] = std::min({degree[v] + others, others + beyond, left - weight[v]});
      keys.push_back({key * 0x9E3779B97F4A7C15ull ^ list.size(), v});
    }
    // States of the new element that lie in the same elements become one.
    std::sort(keys.begin(), keys.end());
    ticker.tick(keys.size());
    for (std::size_t a = 0; a < keys.size(); ++a) {
      const std::uint32_t v = keys[a].second;
      if (weight[v] == 0) continue;
      bool marked = false;
      for (std::size_t b = a + 1; b < keys.size() && keys[b].first == keys[a].first; ++b) {
        const std::uint32_t u = keys[b].second;
        if (weight[u] == 0 || elements[u].size() != elements[v].size()) continue;
        if (!marked) {
          ++stamp;
          for (const std::uint32_t e : elements[v]) held[e] = stamp;
          marked = true;
        }
        ticker.tick(elements[u].size());
        if (!std::all_of(elements[u].begin(), elements[u].end(),
                         [&](std::uint32_t e) { return held[e] == stamp; })) {
          continue;
        }
        // u goes with v from now on.
        weight[v] += weight[u];
        degree[v] -= std::min<std::uint64_t>(degree[v], weight[u]);
        weight[u] = 0;
        after[last[v]] = u;
        last[v] = last[u];
        std::vector<std::uint32_t>().swap(elements[u]);
        heap.remove(u);
      }
    }
    for (const std::uint32_t v : merged) {
      if (weight[v] != 0) heap.change(v, degree[v]);
    }
  }
  if (order.size() != m) throw std::logic_error("the elimination order lost a state");
  if (pattern_edges != nullptr) *pattern_edges = made_edges;
  return order;
}

}  // namespace velloran::systems

namespace velloran::systems {

namespace {

// Bytes per state of the order's own arrays (some 90, and what the allocator adds
// to its two lists), and per edge made (its place in two lists, which may double).
constexpr std::uint64_t kProductBytesPerState = 160;
constexpr std::uint64_t kListBytesPerEdge = 16;
constexpr std::uint64_t kEdgesPerHold = std::uint64_t{1} << 16;
// A list of successors at most this many times the eliminated state's is short.
constexpr std::size_t kShortRow = 4;

}  // namespace

// Eliminating x costs its edges in times its edges out (one multiply-add each),
// and that is also the most edges it can make: the symmetric degree above
// counts the two sides together and cannot tell a state that many lead into
// and that leads to one (cheap) from one that leads to many and many lead into.
// The chain has two edges a state, and the edges the eliminations make in this
// order are few, so the graph is kept exactly: per state its successors and
// predecessors (an eliminated state dropped from a list when the list is next
// looked through) with their live counts.
std::vector<std::uint32_t> fewest_products_order(const std::vector<std::uint32_t>& begin,
                                                 const std::vector<std::uint32_t>& successors,
                                                 exact::Ticker& ticker,
                                                 const std::function<void(std::uint64_t)>& hold,
                                                 std::uint64_t* edges) {
  const auto m = static_cast<std::uint32_t>(begin.size() - 1);
  std::vector<std::vector<std::uint32_t>> out(m), in(m);
  std::vector<std::uint32_t> ins(m, 0), outs(m, 0), mark(m, 0), place(m, 0);
  std::vector<std::uint8_t> gone(m, 0);
  std::uint64_t made = 0;
  std::vector<std::uint8_t> known;  // per pair of an elimination, whether it is an edge
  // The memory held covers `room` edges made and `pairs` bytes of `known`.
  std::uint64_t room = 0, pairs = 0;
  const auto hold_for = [&](std::uint64_t edges, std::uint64_t pair_bytes) {
    room = edges;
    pairs = pair_bytes;
    hold(m * kProductBytesPerState + room * kListBytesPerEdge + pairs);
  };
  hold_for(begin[m] + kEdgesPerHold, 0);
  const auto add = [&](std::uint32_t u, std::uint32_t w) {
    out[u].push_back(w);
    in[w].push_back(u);
    ++outs[u];
    ++ins[w];
    ++made;
  };
  std::uint32_t stamp = 0;
  for (std::uint32_t v = 0; v < m; ++v) {
    ticker.tick(begin[v + 1] - begin[v] + 1);
    ++stamp;
    mark[v] = stamp;  // a loop is no way out
    for (std::uint32_t i = begin[v]; i < begin[v + 1]; ++i) {
      const std::uint32_t w = successors[i];
      if (mark[w] != stamp) {
        mark[w] = stamp;
        add(v, w);
      }
    }
  }
  const auto cost = [&](std::uint32_t v) {
    return std::min<std::uint64_t>(std::uint64_t{ins[v]} * outs[v], (std::uint64_t{1} << 24) - 1);
  };
  DegreeHeap heap(m);
  for (std::uint32_t v = 0; v < m; ++v) heap.push(v, cost(v));
  // Drops the eliminated states from a list; where `found` is given, calls it
  // with the index of each state left that is marked with the stamp.
  const auto look_through = [&](std::vector<std::uint32_t>& list, auto found) {
    ticker.tick(list.size() + 1);
    std::size_t kept = 0;
    for (const std::uint32_t w : list) {
      if (gone[w]) continue;
      list[kept++] = w;
      if (mark[w] == stamp) found(w);
    }
    list.resize(kept);
  };
  const auto none = [](std::uint32_t) {};
  std::vector<std::uint32_t> order;
  order.reserve(m);
  while (!heap.empty()) {
    const std::uint32_t x = heap.pop();
    gone[x] = 1;
    order.push_back(x);
    look_through(in[x], none);
    look_through(out[x], none);
    const std::vector<std::uint32_t>& from = in[x];
    const std::vector<std::uint32_t>& to = out[x];
    const std::uint64_t rows = from.size(), cols = to.size();
    ticker.tick(rows * cols);
    // Which pairs u -> w (u leading into x, w after it) are edges already, in
    // `known`: found through the successors of every u, or through those of the
    // u whose lists are short and the predecessors of every w, whichever has
    // the fewer entries to look at.
    std::uint64_t all_rows = 0, short_rows = 0, columns = 0;
    for (const std::uint32_t u : from) {
      all_rows += out[u].size();
      if (out[u].size() <= kShortRow * cols) short_rows += out[u].size();
    }
    for (const std::uint32_t w : to) columns += in[w].size();
    const bool by_columns = short_rows + columns < all_rows;
    // Each pair may make an edge: the memory is held before.
    if (made + rows * cols > room || rows * cols > pairs) {
      hold_for(std::max(room, made + rows * cols + kEdgesPerHold), std::max(pairs, rows * cols));
    }
    known.assign(rows * cols, 0);
    ++stamp;
    for (std::size_t j = 0; j < cols; ++j) {
      mark[to[j]] = stamp;
      place[to[j]] = static_cast<std::uint32_t>(j);
      --ins[to[j]];
    }
    for (std::size_t i = 0; i < rows; ++i) {
      const std::uint32_t u = from[i];
      --outs[u];
      if (by_columns && out[u].size() > kShortRow * cols) continue;
      look_through(out[u], [&](std::uint32_t w) { known[i * cols + place[w]] = 1; });
    }
    if (by_columns) {
      ++stamp;
      for (std::size_t i = 0; i < rows; ++i) {
        if (out[from[i]].size() > kShortRow * cols) {
          mark[from[i]] = stamp;
          place[from[i]] = static_cast<std::uint32_t>(i);
        }
      }
      for (std::size_t j = 0; j < cols; ++j) {
        look_through(in[to[j]], [&](std::uint32_t u) { known[place[u] * cols + j] = 1; });
      }
    }
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < cols; ++j) {
        if (from[i] != to[j] && !known[i * cols + j]) add(from[i], to[j]);
      }
    }
    for (const std::uint32_t u : from) heap.change(u, cost(u));
    for (const std::uint32_t w : to) heap.change(w, cost(w));
    std::vector<std::uint32_t>().swap(in[x]);
    std::vector<std::uint32_t>().swap(out[x]);
  }
  if (edges != nullptr) *edges = made;
  return order;
}

}  // namespace velloran::systems
