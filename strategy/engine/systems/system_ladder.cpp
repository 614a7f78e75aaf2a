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
#include <stdexcept>
#include <utility>

namespace velloran::systems {

namespace {

using exact::Kind;

// S(c) stays far inside 64 bits.
constexpr std::int64_t kLargestSum = std::int64_t{1} << 60;
// Flows into rungs this many potentials below their source are summed directly
// where the farthest drop is long (see BlockSums).
constexpr std::size_t kNearPotentials = 64;
// A block of potentials ends where the product of r within it falls below this.
constexpr double kSmallestProduct = 1e-200;
// Bytes per state and per potential held by the solve (its own vectors).
constexpr std::uint64_t kBytesPerSlot = 17;
constexpr std::uint64_t kBytesPerPotential = 48;

/// The product of r over the potentials, per block relative to the block's first.
class Products {
 public:
  explicit Products(std::size_t potentials)
      : within_(potentials + 1, 1.0),
        inverse_(potentials + 1, 1.0),
        block_of_(potentials + 1, 0),
        begin_{0} {}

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
    // 1 over the product itself, not a product of inverses: the two keep one rounding apart.
    inverse_[p + 1] = 1.0 / within_[p + 1];
    block_of_[p + 1] = static_cast<std::uint32_t>(begin_.size() - 1);
  }

  /// G(c, p), c <= p: the part of an edge into rung c that reaches rung p.
  double reach(std::size_t c, std::size_t p) const {
    const std::uint32_t from = block_of_[c], to = block_of_[p];
    if (from == to) return within_[p] * inverse_[c];
    double g = total_[from] * inverse_[c];
    for (std::uint32_t b = from + 1; b < to && g != 0.0; ++b) g *= total_[b];
    return g * within_[p];
  }

  std::uint32_t block_of(std::size_t p) const { return block_of_[p]; }
  double within(std::size_t p) const { return within_[p]; }
  double inverse(std::size_t p) const { return inverse_[p]; }
  std::size_t begin(std::uint32_t block) const { return begin_[block]; }
  double total(std::uint32_t block) const { return total_[block]; }
  std::size_t blocks() const { return begin_.size(); }

 private:
  std::vector<double> within_, inverse_;  // the product, and 1 over it
  std::vector<std::uint32_t> block_of_;
  std::vector<std::size_t> begin_;
  std::vector<double> total_;  // per closed block
};

/// The flows into the rungs, each scaled by 1 / G(first of its block, c), and
/// their sums carried up to a rung p. A flow from potential l into rung c is
/// read by the rungs c to l - 1, which come after l in the reverse order: when
/// rung p reads, a flow that dropped at most `near` potentials lies in rungs
/// p - near to p, summed directly; the rarer flows that dropped farther
/// (Fibonacci's wins at a high counter drop a whole stake) are kept per block in
/// a Fenwick tree of positive numbers.
class BlockSums {
 public:
  BlockSums(const Products& products, std::size_t potentials, std::size_t near)
      : products_(products),
        near_flows_(potentials, 0.0),
        far_flows_(potentials, 0.0),
        near_(near) {
    for (std::uint32_t b = 0; b < products.blocks(); ++b) {
      end_.push_back(b + 1 < products.blocks() ? products.begin(b + 1) : potentials);
    }
  }

  /// Adds `flow` from potential `from` into rung c.
  void add(std::size_t c, std::size_t from, double flow) {
    const double scaled = flow * products_.inverse(c);
    if (from - c <= near_) {
      near_flows_[c] += scaled;
      return;
    }
    far_ = true;
    const std::uint32_t b = products_.block_of(c);
    const std::size_t first = products_.begin(b), size = end_[b] - first;
    for (std::size_t k = c - first + 1; k <= size; k += k & (~k + 1)) {
      far_flows_[first + k - 1] += scaled;
    }
  }

  /// The sum over every c <= p of the flow into rung c times G(c, p).
  double reaching(std::size_t p) const {
    const std::size_t lo = p > near_ ? p - near_ : 0;
    double factor = products_.within(p), sum = 0.0;
    std::size_t hi = p + 1;  // rungs [.., hi) of the block in hand
    for (std::uint32_t b = products_.block_of(p);; --b) {
      const std::size_t first = products_.begin(b);
      double part = 0.0;
      for (std::size_t c = std::max(first, lo); c < hi; ++c) part += near_flows_[c];
      if (far_) {
        for (std::size_t k = hi - first; k > 0; k -= k & (~k + 1)) {
          part += far_flows_[first + k - 1];
        }
      }
      sum += factor * part;
      if (b == 0 || (!far_ && first <= lo)) break;
      factor *= products_.total(b - 1);
      if (factor == 0.0) break;
      hi = first;
    }
    return sum;
  }

 private:
  const Products& products_;
  std::vector<double> near_flows_, far_flows_;
  std::vector<std::size_t> end_;
  std::size_t near_;
  bool far_ = false;
};

}  // namespace

namespace {

/// What the rules show of a chain of this form: S(c) per counter, the rung's
/// climb, and each counter's win in potentials (0 or fewer but the first's, 1).
struct Shape {
  std::vector<std::int64_t> below;  // S(c), c up to the rules' counters
  std::int64_t step = 0;            // the rung's climb, cents
  std::vector<std::int64_t> rise;   // per counter that plays, a win's change in steps
  std::vector<std::int64_t> fall;   // and a loss's, 0 where it climbs to the next counter
  LadderBounds bounds;
  bool by_rungs = true;  // whether the chain is solved rung by rung (else only bounded)
};

/// Whether the rules give a chain of this form; fills `shape` when they do.
bool shape_of(const SystemRules& rules, Shape& shape) {
  const std::int32_t first = rules.first_counter(), counters = rules.counters();
  shape.bounds = {counters, rules.lowest_cents()};
  if (counters <= first || rules.after_win(first) != first) return false;
  shape.step = rules.credit_cents(first) - rules.stake_cents(first);
  if (shape.step <= 0) return false;
  shape.below.assign(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t c = 0; c < counters; ++c) {
    shape.below[c + 1] = shape.below[c] + rules.stake_cents(c);
    if (shape.below[c + 1] >= kLargestSum) return false;
  }
  // Every move but the rung's climb keeps or lowers the potential. A loss climbs
  // to the next counter of the same potential (fall 0), or falls to a lower one
  // (flat stakes: the same counter, a stake lower).
  shape.rise.assign(static_cast<std::size_t>(counters), 0);
  shape.fall.assign(static_cast<std::size_t>(counters), 0);
  shape.rise[first] = 1;
  for (std::int32_t c = first; c < counters; ++c) {
    const std::int32_t lost = rules.after_loss(c);
    if (lost == c + 1) continue;
    const std::int64_t fall = shape.below[lost] - shape.below[c] - rules.stake_cents(c);
    if (lost < first || lost > counters || fall > 0) return false;
    if (fall == 0 || fall % shape.step != 0) shape.by_rungs = false;
    shape.fall[c] = fall / shape.step;
  }
  for (std::int32_t c = first + 1; c < counters; ++c) {
    const std::int32_t win = rules.after_win(c);
    if (win < first || win > c) return false;
    const std::int64_t rise =
        rules.credit_cents(c) - rules.stake_cents(c) + shape.below[win] - shape.below[c];
    if (rise > 0) return false;
    shape.rise[c] = rise / shape.step;
    // Within a potential a win must go back to the rung, which goes last; and
    // every potential must lie on the rung's steps.
    if ((rise == 0 && win != first) || rise % shape.step != 0) shape.by_rungs = false;
  }
  // The highest potential: a rung below the goal, climbed. A state's S(c) is at
  // most that less its balance, which is at least the lowest balance of the
  // counters it can hold (a stake that fits, lost): each bound narrows the other.
  const std::int64_t highest = rules.goal_cents() - 1 + shape.below[first] + shape.step;
  LadderBounds& bounds = shape.bounds;
  for (int round = 0; round < 4; ++round) {
    std::int32_t c = first;
    while (c < bounds.counters && shape.below[c + 1] + bounds.lowest_cents <= highest) ++c;
    bounds.counters = c;
    std::int64_t lowest = rules.initial_cents();
    for (std::int32_t k = 0; k <= c && k < counters; ++k) {
      lowest = std::min(lowest, rules.fits_from_cents(k) - rules.stake_cents(k));
    }
    bounds.lowest_cents = std::max(bounds.lowest_cents, lowest);
  }
  return true;
}

}  // namespace

LadderBounds ladder_bounds(const SystemRules& rules) {
  Shape shape;
  shape_of(rules, shape);
  return shape.bounds;
}

bool ladder_solve(const SystemRules& rules, exact::Ticker& ticker, exact::Reservation& reservation,
                  std::uint64_t max_states, PassCount& out, const EndingCall& end) {
  Shape shape;
  if (!shape_of(rules, shape) || !shape.by_rungs) return false;
  const std::int32_t first = rules.first_counter(), counters = rules.counters();
  const SystemState start = rules.start();
  if (rules.kind(start) != Kind::play) return false;
  const std::vector<std::int64_t>& below = shape.below;
  const std::int64_t step = shape.step, goal = rules.goal_cents();
  const std::int32_t most = std::min(shape.bounds.counters, counters);  // counters of a slot
  // The potentials, on the steps through the start's, from the lowest any state
  // can hold (its lowest balance at the first counter) to the highest.
  const std::int64_t base = start.balance + below[first];
  const std::int64_t lowest =
      base - (base - shape.bounds.lowest_cents - below[first]) / step * step;
  const std::int64_t highest = base + (goal - 1 + step - start.balance) / step * step;
  const auto potentials = static_cast<std::uint64_t>((highest - lowest) / step) + 1;
  if (potentials >= (std::uint64_t{1} << 31)) return false;
  const auto levels = static_cast<std::size_t>(potentials);
  // Each potential's slots, one per counter whose balance lies from the lowest
  // to below the goal, highest counter first (the rung last); `top` per potential.
  std::vector<std::uint64_t> offset(levels + 1, 0);
  std::vector<std::int32_t> top(levels, first - 1);
  {
    std::int32_t hi = first - 1, lo = first;
    for (std::size_t p = 0; p < levels; ++p) {
      ticker.tick();
      const std::int64_t at = lowest + static_cast<std::int64_t>(p) * step;
      while (hi < most && at - below[hi + 1] >= shape.bounds.lowest_cents) ++hi;
      while (lo <= hi && at - below[lo] >= goal) ++lo;
      top[p] = hi;
      offset[p + 1] = offset[p] + static_cast<std::uint64_t>(std::max(hi - lo + 1, 0));
    }
  }
  const std::uint64_t slots = offset[levels];
  if (slots >= (std::uint64_t{1} << 32)) return false;
  reservation.hold(reservation.held() + slots * kBytesPerSlot + levels * kBytesPerPotential);
  const auto level_of_potential = [&](std::int64_t potential) {
    return static_cast<std::size_t>((potential - lowest) / step);
  };
  const auto slot_of = [&](std::size_t p, std::int32_t c) {
    return static_cast<std::uint32_t>(offset[p] + static_cast<std::uint64_t>(top[p] - c));
  };
  const auto counter_of = [&](std::size_t p, std::uint32_t slot) {
    return static_cast<std::int32_t>(top[p] - static_cast<std::int32_t>(slot - offset[p]));
  };
  const auto balance_of = [&](std::size_t p, std::int32_t c) {
    return lowest + static_cast<std::int64_t>(p) * step - below[c];
  };

  // Which slots the session reaches, and how each plays: kUnreached, or its kind + 1.
  constexpr std::uint8_t kUnreached = 0;
  std::vector<std::uint8_t> reach(slots, kUnreached);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> queue;  // (slot, potential)
  std::vector<std::uint64_t> goals;  // the endings at or past the goal, as keys
  const auto key_of = [](std::int64_t balance, std::int32_t c) {
    return (static_cast<std::uint64_t>(balance) << 20) ^ static_cast<std::uint64_t>(c);
  };
  const auto visit = [&](std::size_t p, std::int32_t c) {
    const std::int64_t balance = balance_of(p, c);
    if (balance >= goal) {
      goals.push_back(key_of(balance, c));
      return;
    }
    if (c > top[p] || c < top[p] - static_cast<std::int32_t>(offset[p + 1] - offset[p]) + 1) {
      throw std::logic_error("a state of a classic system lies outside the balances it can reach");
    }
    const std::uint32_t slot = slot_of(p, c);
    if (reach[slot] != kUnreached) return;
    const Kind kind = rules.kind({balance, c});
    reach[slot] = static_cast<std::uint8_t>(static_cast<int>(kind) + 1);
    if (kind == Kind::play) queue.emplace_back(slot, static_cast<std::uint32_t>(p));
  };
  const std::size_t start_level = level_of_potential(base);
  visit(start_level, first);
  std::uint64_t reached = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    ticker.tick(2);
    const auto [slot, p] = queue[head];
    const std::int32_t c = counter_of(p, slot);
    visit(static_cast<std::size_t>(static_cast<std::int64_t>(p) + shape.fall[c]),
          rules.after_loss(c));
    visit(static_cast<std::size_t>(static_cast<std::int64_t>(p) + shape.rise[c]),
          rules.after_win(c));
    if (queue.size() > max_states) throw exact::more_states_than(max_states);
  }
  std::sort(goals.begin(), goals.end());
  const std::uint64_t goal_states =
      static_cast<std::uint64_t>(std::unique(goals.begin(), goals.end()) - goals.begin());
  std::vector<std::uint64_t>().swap(goals);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(queue);
  for (std::uint64_t i = 0; i < slots; ++i) reached += reach[i] != kUnreached;
  out.states = reached + goal_states;
  if (out.states > max_states) throw exact::more_states_than(max_states);
  const auto plays = [&](std::uint32_t slot) {
    return reach[slot] == static_cast<std::uint8_t>(static_cast<int>(Kind::play) + 1);
  };

  const double chance[2] = {rules.win_chance(), 1.0 - rules.win_chance()};
  // A slot's successors: its loss one slot before it in its potential, its win
  // at the potential and counter the rules give (no slot: at or past the goal).
  struct Move {
    std::size_t level;
    std::int32_t counter;
    bool slot;  // false: an ending at or past the goal
  };
  const auto win_of = [&](std::size_t p, std::int32_t c) {
    const std::size_t to = static_cast<std::size_t>(static_cast<std::int64_t>(p) + shape.rise[c]);
    const std::int32_t w = rules.after_win(c);
    return Move{to, w, balance_of(to, w) < goal};
  };

  const auto loss_of = [&](std::size_t p, std::int32_t c) {
    const std::size_t to = static_cast<std::size_t>(static_cast<std::int64_t>(p) + shape.fall[c]);
    return Move{to, rules.after_loss(c), true};
  };

  // W per slot off the ladder, then the visits; d per potential with a rung.
  // Per slot its W (then its visits) and, beside it, the inflow the visits sum.
  struct Cell {
    double weight = 0.0, inflow = 0.0;
  };
  std::vector<Cell> cells(slots);
  std::vector<double> leaving(levels, 1.0);  // per rung, 1 / d
  Products products(levels);
  for (std::size_t p = 0; p < levels; ++p) {
    double up = 0.0;
    bool rung = false;
    for (std::uint32_t i = static_cast<std::uint32_t>(offset[p]); i < offset[p + 1]; ++i) {
      ticker.tick();
      if (!plays(i)) continue;
      const std::int32_t c = counter_of(p, i);
      double w = 0.0;
      if (shape.fall[c] == 0) {
        // The loss: the next counter of this potential, gone just before.
        if (plays(i - 1)) w += chance[1] * cells[i - 1].weight;
      } else {
        const Move lost = loss_of(p, c);
        const std::uint32_t j = slot_of(lost.level, lost.counter);
        if (plays(j)) {
          const double into = chance[1] * (lost.counter == first ? 1.0 : cells[j].weight);
          w += into * products.reach(lost.level, p);
        }
      }
      const Move win = win_of(p, c);
      if (c == first) {
        rung = true;
        // the climb to the rung one potential up
        up = win.slot && plays(slot_of(win.level, first)) ? chance[0] : 0.0;
        leaving[p] = 1.0 / (1.0 - w);
        continue;
      }
      if (win.slot) {
        const std::uint32_t j = slot_of(win.level, win.counter);
        if (plays(j)) {
          const double into = chance[0] * (win.counter == first ? 1.0 : cells[j].weight);
          w += win.level == p ? into : into * products.reach(win.level, p);
        }
      }
      cells[i].weight = w;
    }
    products.close(p, rung && up > 0.0 ? up * leaving[p] : 0.0);
  }

  // The visits, in the reverse order; a slot's weight becomes them as it is read.
  // The farthest a win drops, in potentials: the rungs' sums read that far back
  // directly where that is short beside the states (D'Alembert's drops grow a
  // unit a counter), else a few dozen, the rest through the trees.
  std::size_t drop = 0;
  for (std::int32_t c = first; c < std::min(most + 1, counters); ++c) {
    drop = std::max(drop, static_cast<std::size_t>(-std::min<std::int64_t>(shape.rise[c], 0)));
    drop = std::max(drop, static_cast<std::size_t>(-shape.fall[c]));
  }
  const std::size_t near =
      static_cast<std::uint64_t>(drop) * levels <= 4 * slots ? drop : kNearPotentials;
  BlockSums sums(products, levels, near);
  std::int64_t largest = 0;
  for (std::size_t p = levels; p-- > 0;) {
    for (std::uint32_t i = static_cast<std::uint32_t>(offset[p + 1]); i-- > offset[p];) {
      ticker.tick();
      if (!plays(i)) continue;
      const std::int32_t c = counter_of(p, i);
      // The session starts on a rung: its one visit there flows on to the rungs above.
      const double n =
          c == first
              ? (sums.reaching(p) + (p >= start_level ? products.reach(start_level, p) : 0.0)) *
                    leaving[p]
              : cells[i].inflow;
      out.spins += n;
      largest = std::max(largest, rules.stake_cents(c));
      // The loss: to the next counter of this potential, or an ending there.
      const double lost = n * chance[1];
      if (shape.fall[c] == 0) {
        if (plays(i - 1)) {
          cells[i - 1].inflow += lost;
        } else {
          end(static_cast<Kind>(reach[i - 1] - 1), balance_of(p, c + 1), lost);
        }
      } else {
        const Move to = loss_of(p, c);
        const std::uint32_t j = slot_of(to.level, to.counter);
        if (!plays(j)) {
          end(static_cast<Kind>(reach[j] - 1), balance_of(to.level, to.counter), lost);
        } else {
          if (to.counter != first) cells[j].inflow += lost;
          sums.add(to.level, p, lost * (to.counter == first ? 1.0 : cells[j].weight));
        }
      }
      const Move win = win_of(p, c);
      const double won = n * chance[0];
      const std::uint32_t j = win.slot ? slot_of(win.level, win.counter) : 0;
      if (!win.slot || !plays(j)) {
        const Kind kind = win.slot ? static_cast<Kind>(reach[j] - 1) : Kind::goal;
        end(kind, balance_of(win.level, win.counter), won);
      } else if (c != first) {  // a rung's climb is read by the rung above
        if (win.counter != first) cells[j].inflow += won;
        if (win.level < p)
          sums.add(win.level, p, won * (win.counter == first ? 1.0 : cells[j].weight));
      }
      cells[i].weight = n;  // read no more as W: every slot that reads it came before
    }
  }
  out.largest_stake_cents = largest;
  return true;
}

}  // namespace velloran::systems
