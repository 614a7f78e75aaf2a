// Fibonacci on even money: a loss moves the counter one up and keeps the
// potential (balance plus the stakes below the counter, see system_sweep.cpp),
// a win at a counter c >= 1 pays back exactly its last two losses and keeps it
// too, going back to counter c - 2 (or the first), and a win at the first
// counter raises it by a unit. So a potential is entered only at its first
// counter, from the first counter of the potential below (or the start), and
// its states are the counters a loss climbs through from there, up to the first
// whose stake cannot be placed (an ending). Those counters form the same chain
// at every potential, cut at the number that play: its visits from a unit
// entry, and its two ways out (the climb from the first counter, the ending at
// the top), are worked out once per length, by Gaussian elimination in the
// form of Grassmann, Taksar and Heyman (from the highest counter down, so every
// figure keeps its relative precision). The potentials are then taken from the
// start's up, each passing on its entry's chance of climbing, until the climb
// reaches the goal: no graph, work a few steps a potential.
#include "engine/systems/system_within.hpp"

#include <algorithm>
#include <vector>

#include "engine/exact/exact_odds.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;

/// The chain of the first `n` counters of a potential, entered at the first.
struct CounterChain {
  std::vector<double> visits;    // per counter, from a unit entry
  double spins = 0;              // their sum
  double climb = 0, ending = 0;  // the chances of leaving up, and at the top's ending
};

CounterChain solve_counters(const SystemRules& rules, std::int32_t n) {
  const std::int32_t first = rules.first_counter();
  const double win = rules.win_chance(), lose = 1.0 - win;
  // t[i][j]: the chance of going from counter first + i to first + j among the n;
  // out[i]: of leaving them (a climb from 0, the ending from n - 1).
  std::vector<std::vector<double>> t(n, std::vector<double>(n, 0.0));
  std::vector<double> out(n, 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    if (i + 1 < n) {
      t[i][i + 1] += lose;
    } else {
      out[i] += lose;
    }
    if (i == 0) {
      out[i] += win;
    } else {
      t[i][rules.after_win(first + i) - first] += win;
    }
  }
  // From the highest counter down: an edge into k goes on to k's other ways out.
  std::vector<double> leaving(n, 0.0);
  for (std::int32_t k = n - 1; k >= 0; --k) {
    double d = out[k];
    for (std::int32_t j = 0; j < k; ++j) d += t[k][j];
    leaving[k] = d;
    for (std::int32_t i = 0; i < k; ++i) {
      if (t[i][k] == 0.0) continue;
      const double f = t[i][k] / d;
      for (std::int32_t j = 0; j < k; ++j) t[i][j] += f * t[k][j];
      out[i] += f * out[k];
    }
  }
  CounterChain chain;
  chain.visits.assign(n, 0.0);
  for (std::int32_t k = 0; k < n; ++k) {
    double in = k == 0 ? 1.0 : 0.0;
    for (std::int32_t i = 0; i < k; ++i) in += chain.visits[i] * t[i][k];
    chain.visits[k] = in / leaving[k];
    chain.spins += chain.visits[k];
  }
  chain.climb = win * chain.visits[0];
  chain.ending = lose * chain.visits[n - 1];
  return chain;
}

}  // namespace

bool within_solve(const SystemRules& rules, exact::Ticker& ticker, std::uint64_t max_states,
                  PassCount& out, const EndingCall& end) {
  const std::int32_t first = rules.first_counter(), counters = rules.counters();
  if (counters <= first || rules.after_win(first) != first) return false;
  const std::int64_t step = rules.credit_cents(first) - rules.stake_cents(first);
  if (step <= 0) return false;
  // Every loss climbs a counter and keeps the potential; every other win keeps it
  // and goes to a lower counter.
  std::vector<std::int64_t> below(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t c = 0; c < counters; ++c) {
    below[c + 1] = below[c] + rules.stake_cents(c);
    if (below[c + 1] >= (std::int64_t{1} << 60)) return false;
  }
  for (std::int32_t c = first; c < counters; ++c) {
    if (rules.after_loss(c) != c + 1) return false;
    if (c == first) continue;
    const std::int32_t win = rules.after_win(c);
    if (win < first || win >= c) return false;
    if (rules.credit_cents(c) - rules.stake_cents(c) + below[win] - below[c] != 0) return false;
  }
  std::vector<CounterChain> chains(static_cast<std::size_t>(counters) + 1);
  std::vector<std::int64_t> largest(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t n = 1; n <= counters - first; ++n) {
    largest[n] = std::max(largest[n - 1], rules.stake_cents(first + n - 1));
  }
  double entry = 1.0;  // the chance of entering the potential in hand
  std::int64_t potential = rules.initial_cents() + below[first];
  for (;;) {
    ticker.tick();
    const SystemState at{potential - below[first], first};
    const Kind kind = rules.kind(at);
    if (kind != Kind::play) {
      // The entry itself ends: at the goal after a climb, or at a stake that
      // cannot be placed from the start.
      ++out.states;
      end(kind, at.balance, entry);
      break;
    }
    // The counters a loss climbs through from the entry, up to the first that ends.
    std::int32_t n = 1;
    while (first + n < counters &&
           rules.kind({potential - below[first + n], first + n}) == Kind::play) {
      ++n;
    }
    ticker.tick(static_cast<std::uint64_t>(n));
    CounterChain& chain = chains[n];
    if (chain.visits.empty()) chain = solve_counters(rules, n);
    out.states += static_cast<std::uint64_t>(n) + 1;
    if (out.states > max_states) throw exact::more_states_than(max_states);
    out.spins += entry * chain.spins;
    out.largest_stake_cents = std::max(out.largest_stake_cents, largest[n]);
    const SystemState top{potential - below[first + n], first + n};
    end(rules.kind(top), top.balance, entry * chain.ending);
    entry *= chain.climb;
    potential += step;
  }
  return true;
}

}  // namespace velloran::systems
