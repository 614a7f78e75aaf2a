// A chain with no cycle needs no elimination: visit its states in an order in
// which every step goes forward, and each state's visits are the chance that
// flowed into it. Its rules alone can prove there is such an order.
//
// Let the potential of a state (balance b, counter c) be b + S(c), S(c) the
// stakes of counters 0 to c - 1 added up. When a loss moves the counter one up,
// b falls by the stake of c and S rises by the same: the potential stays and
// the counter climbs. A win pays credit(c) - stake(c) and moves the counter to
// w(c): the potential rises by that and S(w(c)) - S(c). Where that rise is
// positive at every counter that plays, each step raises (potential, counter)
// in lexicographic order, so no state comes back: the chain has no cycle, and
// that order solves it. D'Alembert on even money is so: a win at c pays c units
// and goes back to c - 1, whose stakes sum c - 1 units less: the potential
// rises by a unit. So are D'Alembert and Fibonacci on a dozen or a number, and
// Martingale on even money (a win pays the unit back over all the losses of the
// run). D'Alembert and Fibonacci on 24 numbers are not (a win at a high counter
// pays back half its stake), nor Paroli (a loss starts over). Fibonacci on even
// money comes between: a win at c >= 1 pays back exactly its last two losses and
// keeps the potential, so each cycle stays at one potential, where the counter
// fixes the balance (the balance is the potential less S(c)): its components
// are chains over the counters alone, a loss one up and a win two down, which
// an elimination by counter, highest first, solves with few new edges.
//
// The states are taken potential by potential, each potential's states by
// counter; a loss carries its chance to the next counter of the same potential,
// a win hands it to a higher potential, at most the highest rise ahead. Only
// the potentials from the one in hand to that far ahead are held, in a ring.
#include "engine/systems/system_sweep.hpp"

#include <algorithm>
#include <numeric>

#include "engine/chain/bits.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;

// Potentials held at once, at most (the highest rise over the step): past this,
// the graph's walk is used.
constexpr std::uint64_t kMostPotentials = std::uint64_t{1} << 22;
// S(c) stays far inside 64 bits.
constexpr std::int64_t kLargestSum = std::int64_t{1} << 60;

struct Entry {
  std::int32_t counter;
  double mass;
};

/// A vector whose growth is held in the reservation before it is taken: its
/// old and new blocks both while it moves, then the new one alone.
template <class T>
class HeldVector {
 public:
  void push_back(const T& item, std::uint64_t& held_bytes, exact::Reservation& reservation) {
    if (items.size() == items.capacity()) {
      const std::size_t more = std::max<std::size_t>(16, items.capacity());
      const std::uint64_t old = items.capacity() * sizeof(T);
      const std::uint64_t grown = (items.capacity() + more) * sizeof(T);
      reservation.hold(held_bytes + grown);
      items.reserve(items.capacity() + more);
      held_bytes += grown - old;
      reservation.hold(held_bytes);
    }
    items.push_back(item);
  }
  std::vector<T> items;
};

}  // namespace

Proven potential_of(const SystemRules& rules, Potential& potential) {
  const std::int32_t counters = rules.counters(), first = rules.first_counter();
  if (counters <= first) return Proven::nothing;
  potential.below.assign(static_cast<std::size_t>(counters) + 1, 0);
  for (std::int32_t c = 0; c < counters; ++c) {
    const std::int64_t sum = potential.below[c] + rules.stake_cents(c);
    if (sum >= kLargestSum) return Proven::nothing;
    potential.below[c + 1] = sum;
  }
  potential.rise.assign(static_cast<std::size_t>(counters), 0);
  potential.step = 0;
  bool rises = true;
  // Counters below the first are never reached: a loss climbs, and a win
  // stays at or above the first.
  for (std::int32_t c = first; c < counters; ++c) {
    const std::int32_t win = rules.after_win(c);
    if (rules.after_loss(c) != c + 1 || win < first || win > counters) return Proven::nothing;
    const std::int64_t rise =
        rules.credit_cents(c) - rules.stake_cents(c) + potential.below[win] - potential.below[c];
    if (rise < 0) return Proven::nothing;
    rises = rises && rise > 0;
    potential.rise[c] = rise;
    potential.step = std::gcd(potential.step, rise);
  }
  if (!rises) return Proven::cycles_within_a_potential;
  const std::int64_t highest = *std::max_element(potential.rise.begin(), potential.rise.end());
  // A ring past kMostPotentials is left to the graph's walk, which needs no order.
  return static_cast<std::uint64_t>(highest / potential.step) < kMostPotentials
             ? Proven::no_cycle
             : Proven::cycles_within_a_potential;
}

SweepResult sweep_visits(const SystemRules& rules, const Potential& potential,
                         exact::Ticker& ticker, exact::Reservation& reservation,
                         std::uint64_t max_states,
                         const std::function<void(exact::Kind, std::int64_t, double)>& end) {
  const double win = rules.win_chance(), lose = 1.0 - win;
  const std::int64_t step = potential.step;
  const std::int64_t highest = *std::max_element(potential.rise.begin(), potential.rise.end());
  const auto width = static_cast<std::size_t>(highest / step) + 1;
  // Potentials ahead of the one in hand, each a list of (counter, chance) as the
  // wins into it come: ring[p % width] for potential p (in steps above the start's).
  std::uint64_t held = reservation.held() + width * sizeof(HeldVector<Entry>) +
                       potential.below.size() * sizeof(std::int64_t) * 2;
  reservation.hold(held);
  std::vector<HeldVector<Entry>> ring(width);
  // A win's potential ahead, in steps, per counter.
  std::vector<std::uint32_t> ahead(potential.rise.size(), 0);
  for (std::size_t c = 0; c < ahead.size(); ++c) {
    ahead[c] = static_cast<std::uint32_t>(potential.rise[c] / step);
  }
  SweepResult out;
  const SystemState start = rules.start();
  const std::int64_t base = start.balance + potential.below[start.counter];
  // A bit per place of the ring that holds a potential to go: the next one is
  // found a word at a time, past the empty potentials between wins far apart.
  std::vector<std::uint64_t> occupied(width / 64 + 1, 0);
  const auto hand = [&](std::uint64_t to, const Entry& entry) {
    const std::size_t place = static_cast<std::size_t>(to % width);
    occupied[place >> 6] |= std::uint64_t{1} << (place & 63);
    ring[place].push_back(entry, held, reservation);
  };
  /// The first potential from p on that holds entries (one does, within width).
  const auto next_from = [&](std::uint64_t p) {
    std::size_t place = static_cast<std::size_t>(p % width);
    for (;;) {
      const std::uint64_t word = occupied[place >> 6] >> (place & 63);
      if (word != 0) {
        const auto skip = static_cast<std::size_t>(chain::lowest_bit(word));
        if (place + skip < width) return p + skip;
      }
      const std::size_t next = ((place >> 6) + 1) << 6;
      const std::size_t to = next < width ? next : width;
      p += to - place;
      place = to == width ? 0 : to;
    }
  };
  hand(0, {start.counter, 1.0});
  std::uint64_t pending = 1;  // entries in the ring
  for (std::uint64_t p = 0; pending > 0; ++p) {
    p = next_from(p);
    const std::size_t place = static_cast<std::size_t>(p % width);
    occupied[place >> 6] &= ~(std::uint64_t{1} << (place & 63));
    std::vector<Entry>& in = ring[place].items;
    pending -= in.size();
    ticker.tick(in.size());
    if (!std::is_sorted(in.begin(), in.end(),
                        [](const Entry& a, const Entry& b) { return a.counter < b.counter; })) {
      std::stable_sort(in.begin(), in.end(),
                       [](const Entry& a, const Entry& b) { return a.counter < b.counter; });
    }
    const std::int64_t level = base + static_cast<std::int64_t>(p) * step;
    // The loss of the state before, carried to the next counter.
    bool carried = false;
    std::int32_t carry_counter = 0;
    double carry = 0;
    std::size_t i = 0;
    while (i < in.size() || carried) {
      std::int32_t c;
      double mass = 0;
      if (carried && (i == in.size() || carry_counter <= in[i].counter)) {
        c = carry_counter;
        mass = carry;
        carried = false;
      } else {
        c = in[i].counter;
      }
      while (i < in.size() && in[i].counter == c) mass += in[i++].mass;
      ticker.tick();
      if (++out.states > max_states) throw exact::more_states_than(max_states);
      const SystemState state{level - potential.below[c], c};
      const Kind kind = rules.kind(state);
      if (kind != Kind::play) {
        end(kind, state.balance, mass);
        continue;
      }
      out.spins += mass;
      out.largest_stake_cents = std::max(out.largest_stake_cents, rules.stake_cents(c));
      const std::uint64_t to = p + ahead[c];
      hand(to, {rules.after_win(c), mass * win});
      ++pending;
      carried = true;
      carry_counter = c + 1;
      carry = mass * lose;
    }
    in.clear();
  }
  return out;
}

}  // namespace velloran::systems
