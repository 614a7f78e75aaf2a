#include "engine/systems/system_walk.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/systems/system_ladder.hpp"

namespace velloran::systems {

namespace {

using exact::Kind;
using exact::TooLarge;

constexpr int kCounterBits = 20;
constexpr std::int64_t kLargestBalance = std::int64_t{1} << (62 - kCounterBits);

// The direct index is used where it has at most this many slots (16 MiB) and no
// more than this many per state bound: past that, clearing it costs more than
// hashing saves.
constexpr std::uint64_t kDirectSlots = std::uint64_t{1} << 22;
constexpr std::uint64_t kDirectSlotsPerState = 64;
// Where the potential bounds the counters (see system_ladder.hpp), the slots
// hold a fair share of states: a direct index of up to 64 MiB is used.
constexpr std::uint64_t kBoundedSlots = std::uint64_t{1} << 24;
// The direct walk holds the memory of its states this many ahead of those written.
constexpr std::uint64_t kHeldStep = std::uint64_t{1} << 16;

/// Appends a state's node, its fields written in place: a node made apart and
/// copied in whole is read back across its smaller stores, which the processor
/// cannot forward, and each such append stalls.
void add_node(std::vector<Node>& nodes, const SystemState& state, Kind kind) {
  Node& node = nodes.emplace_back();
  node.balance = state.balance;
  node.counter = state.counter;
  node.kind = kind;
}

}  // namespace

void Walk::run(std::uint64_t max_states) {
  if (plan_direct(max_states)) {
    run_direct(max_states);
    direct_ = {};
    above_index_.release();
    above_node_ = {};
    return;
  }
  walk(max_states, [this](const SystemState& state) { return find_or_add(state); });
  index_.release();
}

void Walk::run_direct(std::uint64_t max_states) {
  // Each counter's win and loss, in places of the lattice: a successor's slot
  // follows from its state's place without a division.
  std::vector<std::array<std::int64_t, 2>> moves(static_cast<std::size_t>(rules_.counters()));
  for (std::int32_t c = 0; c < rules_.counters(); ++c) {
    moves[static_cast<std::size_t>(c)] = {
        (rules_.credit_cents(c) - rules_.stake_cents(c)) / lattice_,
        -rules_.stake_cents(c) / lattice_};
  }
  const std::int64_t goal = rules_.goal_cents();
  const auto places = static_cast<std::int64_t>(direct_.size() / counters_);
  const auto find = [&](const SystemState& state, std::int64_t place) {
    std::uint32_t* slot;
    if (state.balance >= goal) {
      slot = &above_slot(state);
    } else {
      const auto counter = static_cast<std::uint64_t>(state.counter);
      if (place < 0 || place >= places || counter >= counters_) {
        throw std::logic_error(
            "a state of a classic system lies outside the balances it can reach");
      }
      slot = &direct_[static_cast<std::uint64_t>(place) * counters_ + counter];
    }
    if (*slot == 0) {
      if (nodes.size() == counted_) {
        // The room for the states was made at the start; its memory is taken as
        // they are written, and held a step of states ahead. States past the goal
        // may outgrow it.
        counted_ += kHeldStep;
        hold_direct();
        if (nodes.capacity() < counted_) nodes.reserve(counted_);
      }
      *slot = static_cast<std::uint32_t>(nodes.size()) + 1;
      add_node(nodes, state, rules_.kind(state));
    }
    return *slot - 1;
  };
  const SystemState start = rules_.start();
  find(start, (start.balance - low_) / lattice_);
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    ticker_.tick(4);
    if (nodes[index].kind != Kind::play) continue;
    const SystemState state{nodes[index].balance, nodes[index].counter};
    const SystemStep step = rules_.step(state);
    const std::int64_t place = (state.balance - low_) / lattice_;
    const auto& move = moves[static_cast<std::size_t>(state.counter)];
    const std::uint32_t win = find(step.win, place + move[0]);
    const std::uint32_t loss = find(step.loss, place + move[1]);
    Node& node = nodes[index];
    node.next = {win, loss};
    node.leads = static_cast<std::uint8_t>(
        (rules_.kind(step.win) != Kind::play ? kEnds : 0) |
        (rules_.kind(step.loss) != Kind::play ? kEnds << 1 : 0) |
        (step.win.counter == rules_.first_counter() ? kStartsOver : 0) |
        (step.loss.counter == rules_.first_counter() ? kStartsOver << 1 : 0));
    if (nodes.size() > max_states) throw exact::more_states_than(max_states);
  }
}

template <class Find>
void Walk::walk(std::uint64_t max_states, Find find) {
  find(rules_.start());
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    ticker_.tick(4);
    const SystemStep step = rules_.step({nodes[index].balance, nodes[index].counter});
    nodes[index].kind = step.kind;
    if (step.kind != Kind::play) continue;
    const std::uint32_t win = find(step.win);
    const std::uint32_t loss = find(step.loss);
    nodes[index].next = {win, loss};
    std::uint8_t leads = 0;
    const SystemState* to[2] = {&step.win, &step.loss};
    for (std::uint8_t e = 0; e < 2; ++e) {
      if (rules_.kind(*to[e]) != Kind::play) leads |= static_cast<std::uint8_t>(kEnds << e);
      if (to[e]->counter == rules_.first_counter()) {
        leads |= static_cast<std::uint8_t>(kStartsOver << e);
      }
    }
    nodes[index].leads = leads;
    if (nodes.size() > max_states) throw exact::more_states_than(max_states);
  }
}

bool Walk::plan_direct(std::uint64_t max_states) {
  // Every state's balance lies on the lattice of the stakes and credits through
  // the start, between the lowest and highest balance the rules allow; its
  // counter is at most the number of counters that play.
  lattice_ = rules_.lattice_cents();
  if (lattice_ <= 0) return false;
  const std::int64_t start = rules_.initial_cents();
  // D'Alembert's and Fibonacci's counters and balances are bounded by their
  // potential (see system_ladder.hpp): far fewer slots than their rules allow.
  const LadderBounds bounds = ladder_bounds(rules_);
  const bool bounded = bounds.counters < rules_.counters();
  const std::int64_t below = (start - bounds.lowest_cents + lattice_ - 1) / lattice_;
  // States at or past the goal are indexed apart.
  const std::int64_t top = std::min(rules_.highest_cents(), rules_.goal_cents() - 1);
  const std::int64_t above = std::max<std::int64_t>((top - start) / lattice_, 0);
  if (below < 0 || above < 0) return false;
  const auto balances = static_cast<std::uint64_t>(below) + static_cast<std::uint64_t>(above) + 1;
  counters_ = static_cast<std::uint64_t>(bounds.counters) + 1;
  const std::uint64_t most = bounded ? kBoundedSlots : kDirectSlots;
  if (balances > most || balances * counters_ > most) return false;
  const std::uint64_t slots = balances * counters_;
  // Slots for far more states than the chain can hold would only be cleared
  // (a bounded chain fills a good part of its slots).
  if (!bounded && slots > kDirectSlotsPerState * static_cast<std::uint64_t>(balances)) {
    return false;
  }
  low_ = start - below * lattice_;
  // Room for a state per slot: the memory is
  // only taken as the states are written, and the states are never moved.
  room_ = std::min<std::uint64_t>(slots, max_states) + 1;
  counted_ = kHeldStep;
  direct_.assign(slots, 0);
  hold_direct();
  nodes.reserve(room_);
  return true;
}

void Walk::hold_direct() {
  reservation_.hold(direct_.size() * sizeof(std::uint32_t) +
                    chain::StateIndex::bytes_for(above_room_) +
                    above_room_ * sizeof(std::uint32_t) + counted_ * sizeof(Node));
}

std::uint32_t& Walk::above_slot(const SystemState& state) {
  bool added = false;
  const std::uint32_t i =
      above_index_.find_or_add(key(state), added, ticker_, [this](std::uint64_t states) {
        above_room_ = states;
        hold_direct();
        above_node_.reserve(states + 1);
      });
  if (added) above_node_.push_back(0);  // 0: the caller adds the state
  return above_node_[i];
}

std::uint64_t Walk::key(const SystemState& state) const {
  const std::int64_t depth = state.balance - rules_.initial_cents();
  if (depth <= -kLargestBalance || depth >= kLargestBalance || state.counter < 0 ||
      state.counter >= (1 << kCounterBits)) {
    throw TooLarge("a state of these settings lies outside what the exact odds can count");
  }
  return (static_cast<std::uint64_t>(depth + kLargestBalance) << kCounterBits) |
         static_cast<std::uint64_t>(state.counter);
}

std::uint32_t Walk::find_or_add(const SystemState& state) {
  bool added = false, grown = false;
  const std::uint32_t index =
      index_.find_or_add(key(state), added, ticker_, [&](std::uint64_t states) {
        // While the table and the states move, the old and the new are both held.
        reservation_.hold(index_.bytes() + chain::StateIndex::bytes_for(states) +
                          (nodes.capacity() + states + 1) * sizeof(Node));
        nodes.reserve(states + 1);
        grown = true;
      });
  if (grown) reservation_.hold(index_.bytes() + nodes.capacity() * sizeof(Node));
  if (added) add_node(nodes, state, Kind::play);
  return index;
}

}  // namespace velloran::systems
