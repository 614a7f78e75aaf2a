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
#include <memory>
#include <numeric>

#include "engine/chain/bits.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;

// Potentials held at once, at most (the highest rise over the step): past this,
// the graph's walk is used.
constexpr std::uint64_t kMostPotentials = std::uint64_t{1} << 22;
// A ring keeps a vector per place (see NarrowRing) where it has at most this many
// places per counter, or this many places in all: wider, most of its places never
// hold an entry (Fibonacci on a number: some 300,000 places for 20 counters), and
// one pool of entries serves them (see WideRing).
constexpr std::size_t kNarrowRing = 1024;
// S(c) stays far inside 64 bits.
constexpr std::int64_t kLargestSum = std::int64_t{1} << 60;

struct Entry {
  std::int32_t counter;
  double mass;
};

constexpr std::uint32_t kNone = ~std::uint32_t{0};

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

/// The first potential from p on whose place in a ring of `width` has its bit set in
/// `occupied` (one does, within width): found a word of bits at a time, past the
/// empty potentials between wins far apart.
std::uint64_t next_occupied(const std::vector<std::uint64_t>& occupied, std::size_t width,
                            std::uint64_t p) {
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
}

/// The potentials ahead of the one in hand, in a ring of a few places: place
/// p % width holds the entries handed to potential p in a vector, kept from one
/// turn of the ring to the next (D'Alembert on even money: each win rises one
/// potential, and each potential holds thousands of entries).
class NarrowRing {
 public:
  NarrowRing(std::size_t width, std::uint64_t& held, exact::Reservation& reservation)
      : width_(width), held_(held), reservation_(reservation) {
    held_ += width * sizeof(HeldVector<Entry>) + (width / 64 + 1) * sizeof(std::uint64_t);
    reservation_.hold(held_);
    places_.resize(width);
    occupied_.assign(width / 64 + 1, 0);
  }
  void hand(std::uint64_t to, const Entry& entry) {
    const std::size_t place = static_cast<std::size_t>(to % width_);
    occupied_[place >> 6] |= std::uint64_t{1} << (place & 63);
    places_[place].push_back(entry, held_, reservation_);
  }
  std::uint64_t next_from(std::uint64_t p) const { return next_occupied(occupied_, width_, p); }
  /// Swaps the entries of potential p (which holds some), in the order they were
  /// handed, into `in`, whose vector, emptied, takes their place.
  void take(std::uint64_t p, HeldVector<Entry>& in) {
    const std::size_t place = static_cast<std::size_t>(p % width_);
    occupied_[place >> 6] &= ~(std::uint64_t{1} << (place & 63));
    in.items.clear();
    in.items.swap(places_[place].items);
  }

 private:
  std::size_t width_;
  std::uint64_t& held_;
  exact::Reservation& reservation_;
  std::vector<HeldVector<Entry>> places_;
  std::vector<std::uint64_t> occupied_;  // a bit per place that holds entries
};

/// The potentials ahead of the one in hand, in a wide ring: place p % width holds
/// the entries handed to potential p, a list linked through one pool of entries,
/// the newest first. A place's head is read only while its bit is set, so the
/// heads are never cleared: a ring hundreds of thousands of potentials wide (a win
/// on a single number rises that far) costs the places the wins reach, not its
/// width.
class WideRing {
 public:
  WideRing(std::size_t width, std::uint64_t& held, exact::Reservation& reservation)
      : width_(width), held_(held), reservation_(reservation) {
    held_ += width * sizeof(std::uint32_t) + (width / 64 + 1) * sizeof(std::uint64_t);
    reservation_.hold(held_);
    head_.reset(new std::uint32_t[width]);  // read only where a bit says written
    occupied_.assign(width / 64 + 1, 0);
  }

  void hand(std::uint64_t to, const Entry& entry) {
    const std::size_t place = static_cast<std::size_t>(to % width_);
    std::uint64_t& word = occupied_[place >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    const std::uint32_t next = (word & bit) != 0 ? head_[place] : kNone;
    word |= bit;
    std::uint32_t link = free_;
    if (link == kNone) {
      link = static_cast<std::uint32_t>(pool_.items.size());
      pool_.push_back({entry.mass, entry.counter, next}, held_, reservation_);
    } else {
      free_ = pool_.items[link].next;
      pool_.items[link] = {entry.mass, entry.counter, next};
    }
    head_[place] = link;
  }

  std::uint64_t next_from(std::uint64_t p) const { return next_occupied(occupied_, width_, p); }

  /// Moves the entries of potential p (which holds some) into `in`, in the order
  /// they were handed; their links go back to the pool.
  void take(std::uint64_t p, HeldVector<Entry>& in) {
    const std::size_t place = static_cast<std::size_t>(p % width_);
    occupied_[place >> 6] &= ~(std::uint64_t{1} << (place & 63));
    in.items.clear();
    std::uint32_t link = head_[place], last = link;
    for (; link != kNone; link = pool_.items[link].next) {
      const Link& item = pool_.items[link];
      in.push_back({item.counter, item.mass}, held_, reservation_);
      last = link;
    }
    pool_.items[last].next = free_;
    free_ = head_[place];
    std::reverse(in.items.begin(), in.items.end());
  }

 private:
  struct Link {
    double mass;
    std::int32_t counter;
    std::uint32_t next;  // the entry handed before it to the same potential, or kNone
  };
  std::size_t width_;
  std::uint64_t& held_;
  exact::Reservation& reservation_;
  std::unique_ptr<std::uint32_t[]> head_;  // per place: its newest entry
  std::vector<std::uint64_t> occupied_;    // a bit per place that holds entries
  HeldVector<Link> pool_;
  std::uint32_t free_ = kNone;  // the links given back, linked by next
};

/// Sorts a potential's entries by counter, those of one counter in the order
/// handed (their chances are added in that order).
void sort_by_counter(std::vector<Entry>& in) {
  const auto by_counter = [](const Entry& a, const Entry& b) { return a.counter < b.counter; };
  if (std::is_sorted(in.begin(), in.end(), by_counter)) return;
  if (in.size() > 8) {
    std::stable_sort(in.begin(), in.end(), by_counter);
    return;
  }
  // A few entries: sorted in place, without the buffer stable_sort takes (more
  // come mostly in descending order, which this sort takes longest to put right).
  for (std::size_t i = 1; i < in.size(); ++i) {
    const Entry entry = in[i];
    std::size_t j = i;
    for (; j > 0 && entry.counter < in[j - 1].counter; --j) in[j] = in[j - 1];
    in[j] = entry;
  }
}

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

PassCount sweep_visits(const SystemRules& rules, const Potential& potential, exact::Ticker& ticker,
                       exact::Reservation& reservation, std::uint64_t max_states,
                       const EndingCall& end) {
  const double win = rules.win_chance(), lose = 1.0 - win;
  const std::int64_t step = potential.step;
  const std::int64_t highest = *std::max_element(potential.rise.begin(), potential.rise.end());
  const auto width = static_cast<std::size_t>(highest / step) + 1;
  std::uint64_t held = reservation.held() + potential.below.size() * sizeof(std::int64_t) * 2;
  reservation.hold(held);
  // A win's potential ahead, in steps, per counter.
  std::vector<std::uint32_t> ahead(potential.rise.size(), 0);
  for (std::size_t c = 0; c < ahead.size(); ++c) {
    ahead[c] = static_cast<std::uint32_t>(potential.rise[c] / step);
  }
  PassCount out;
  const SystemState start = rules.start();
  const std::int64_t base = start.balance + potential.below[start.counter];
  HeldVector<Entry> taken;  // the potential in hand's entries
  const auto sweep = [&](auto& ring) {
    // The sums in locals, not through the reference the lambda holds.
    std::uint64_t states = 0;
    double spins = 0;
    std::int64_t largest_stake = 0;
    ring.hand(0, {start.counter, 1.0});
    std::uint64_t pending = 1;  // entries in the ring
    for (std::uint64_t p = 0; pending > 0; ++p) {
      p = ring.next_from(p);
      ring.take(p, taken);
      std::vector<Entry>& in = taken.items;
      pending -= in.size();
      ticker.tick(in.size());
      sort_by_counter(in);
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
        if (++states > max_states) throw exact::more_states_than(max_states);
        const SystemState state{level - potential.below[c], c};
        const Kind kind = rules.kind(state);
        if (kind != Kind::play) {
          end(kind, state.balance, mass);
          continue;
        }
        spins += mass;
        largest_stake = std::max(largest_stake, rules.stake_cents(c));
        ring.hand(p + ahead[c], {rules.after_win(c), mass * win});
        ++pending;
        carried = true;
        carry_counter = c + 1;
        carry = mass * lose;
      }
    }
    out.states = states;
    out.spins = spins;
    out.largest_stake_cents = largest_stake;
  };
  if (width <= kNarrowRing || width / kNarrowRing <= potential.rise.size()) {
    NarrowRing ring(width, held, reservation);
    sweep(ring);
  } else {
    WideRing ring(width, held, reservation);
    sweep(ring);
  }
  return out;
}

}  // namespace velloran::systems
