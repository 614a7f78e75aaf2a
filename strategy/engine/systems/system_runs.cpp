#include "engine/systems/system_runs.hpp"

#include <algorithm>
#include <cstring>

namespace velloran::systems {

namespace {

using exact::Kind;

constexpr std::uint32_t kNone = ~std::uint32_t{0};
// The direct index of the balances is used where it has at most this many places.
constexpr std::uint64_t kPlaces = std::uint64_t{1} << 24;
// Bytes per place: whether a level is there, the walk's queue and the level's number.
constexpr std::uint64_t kBytesPerPlace = 1 + 8 + 4;

}  // namespace

bool RunChain::walk(exact::Ticker& ticker, exact::Reservation& reservation,
                    std::uint64_t max_states) {
  const std::int32_t first = rules_.first_counter();
  const SystemState start = rules_.start();
  lattice_ = rules_.lattice_cents();
  if (lattice_ <= 0 || start.counter != first || rules_.kind(start) != Kind::play) return false;
  // Every balance lies on the lattice of the stakes and credits through the start.
  low_ =
      start.balance - (start.balance - rules_.lowest_cents() + lattice_ - 1) / lattice_ * lattice_;
  if (rules_.highest_cents() < low_) return false;
  const auto places = static_cast<std::uint64_t>((rules_.highest_cents() - low_) / lattice_) + 1;
  if (places > kPlaces) return false;
  reservation.hold(places * kBytesPerPlace);
  seen_.assign(places, 0);
  std::vector<std::int64_t> queue{start.balance};
  seen_[place(start.balance)] = 1;
  states_ = 1;
  // A state with the first counter is met again from other levels; each state of
  // a run only from the one before it.
  const auto meet = [&](const SystemState& to) {
    std::uint8_t& seen = seen_[place(to.balance)];
    if (seen) return;
    seen = 1;
    ++states_;
    if (rules_.kind(to) == Kind::play) queue.push_back(to.balance);
  };
  for (std::size_t q = 0; q < queue.size(); ++q) {
    SystemState state{queue[q], first};
    for (;;) {
      ticker.tick(4);
      const SystemStep step = rules_.step(state);
      if (step.win.counter != first) return false;
      meet(step.win);
      if (step.loss.counter == first) {
        meet(step.loss);
        break;
      }
      if (step.loss.counter != state.counter + 1) return false;
      ++states_;
      if (rules_.kind(step.loss) != Kind::play) break;
      state = step.loss;
    }
    if (states_ > max_states) throw exact::more_states_than(max_states);
  }
  const std::size_t places_seen = seen_.size();
  for (std::size_t at = next_marked(seen_.data(), places_seen, 0); at < places_seen;
       at = next_marked(seen_.data(), places_seen, at + 1)) {
    ticker.tick(4);
    const std::int64_t balance = low_ + static_cast<std::int64_t>(at) * lattice_;
    if (rules_.kind({balance, first}) == Kind::play) levels_.push_back(balance);
  }
  return true;
}

bool RunChain::solve(exact::Ticker& ticker, exact::Reservation& reservation) {
  const double chance[2] = {rules_.win_chance(), 1.0 - rules_.win_chance()};
  const std::int32_t first = rules_.first_counter();
  const std::size_t n = levels_.size();
  // Per level: its landings, up chance, ending, spins and endings' start; landings are
  // at most a state's.
  reservation.hold(seen_.size() * kBytesPerPlace + n * 80 + states_ * sizeof(Landing));
  // Levels play, so lie below the goal: the places past the last level need no number.
  std::vector<std::uint32_t> level_at(n == 0 ? 0 : place(levels_.back()) + 1, kNone);
  for (std::uint32_t i = 0; i < n; ++i) level_at[place(levels_[i])] = i;
  std::vector<std::uint32_t> from(n + 1, 0);
  std::vector<double> up(n, 0.0), end(n, 0.0);
  std::vector<Landing> down;
  down.reserve(states_);
  // The endings, held as their store grows: a run ends once or a few times.
  ending_from_.assign(n + 1, 0);
  spins_.assign(n, 0.0);
  const auto add_ending = [&](const Ending& ending) {
    if (endings_.size() == endings_.capacity()) {
      const std::size_t more = std::max<std::size_t>(2 * endings_.capacity(), 1024);
      reservation.hold(reservation.held() + (more - endings_.capacity()) * sizeof(Ending));
      endings_.reserve(more);
    }
    endings_.push_back(ending);
  };
  bool rising = true, skip_free = true, climbs = false;
  std::uint32_t deepest = 0, highest = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    from[i] = static_cast<std::uint32_t>(down.size());
    ending_from_[i] = static_cast<std::uint32_t>(endings_.size());
    run(levels_[i], ticker, [&](const SystemState& state, const SystemStep& step, double mass) {
      spins_[i] += mass;
      largest_cents_ = std::max(largest_cents_, rules_.stake_cents(state.counter));
      const SystemState* to[2] = {&step.win, &step.loss};
      for (int e = 0; e < 2; ++e) {
        const double p = mass * chance[e];
        const Kind kind = rules_.kind(*to[e]);
        if (kind != Kind::play) {
          end[i] += p;
          add_ending({to[e]->balance, p, kind});
        } else if (to[e]->counter == first) {
          const std::uint32_t level = level_at[place(to[e]->balance)];
          rising = rising && level > i;
          if (level < i) deepest = std::max(deepest, i - level);
          if (level > i) highest = std::max(highest, level - i);
          skip_free = skip_free && level <= i + 1;
          if (level == i + 1) {
            up[i] += p;
            climbs = true;
          }
          down.push_back({level, p});
        }
      }
    });
  }
  from[n] = static_cast<std::uint32_t>(down.size());
  ending_from_[n] = static_cast<std::uint32_t>(endings_.size());
  const std::uint32_t start = level_at[place(rules_.initial_cents())];
  std::vector<std::uint32_t>().swap(level_at);
  std::vector<std::uint8_t>().swap(seen_);
  n_of_.assign(n, 0.0);
  const LevelChain chain{from,    up,     end, down.data(), start, rising, skip_free && climbs,
                         deepest, highest};
  return level_visits(chain, chance, ticker, reservation, n_of_);
}

}  // namespace velloran::systems
