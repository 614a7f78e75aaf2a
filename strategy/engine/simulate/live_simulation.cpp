#include "engine/simulate/live_simulation.hpp"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "engine/exact/exact_rules.hpp"
#include "engine/streets/streets.hpp"

namespace velloran::simulate {

namespace {

using exact::Kind;
using exact::SessionRules;
using exact::State;

constexpr int kHistoryLength = 13;
// Sessions a worker takes at a time: small enough to share the work evenly.
constexpr std::uint64_t kBlock = 64;
// Spins between two looks at the stop flag inside one session.
constexpr std::int64_t kSpinsBetweenLooks = 1 << 16;
// Mixed into the seed of the generator of random streets, so that its stream is not
// the one of the same session's spins.
constexpr std::uint64_t kStreetsStream = 0x5851F42D4C957F2DULL;

// The streets that cover each number, as a bit set of street indices.
std::array<std::uint16_t, kNumbers> covering_sets() {
  std::array<std::uint16_t, kNumbers> sets{};
  for (int n = 0; n < kNumbers; ++n) {
    for (int street : streets::covering(n)) sets[n] |= static_cast<std::uint16_t>(1u << street);
  }
  return sets;
}

const std::array<std::uint16_t, kNumbers>& covering_set() {
  static const std::array<std::uint16_t, kNumbers> sets = covering_sets();
  return sets;
}

// Every valid choice of eight of the 14 streets, in the order of their bit sets.
std::array<std::uint64_t, kChoices> all_choice_covers() {
  std::array<std::uint64_t, kChoices> covers{};
  const unsigned zero_group = 0b111u;  // streets 0, 1 and 2: the three that hold 2
  std::size_t count = 0;
  for (unsigned set = 0; set < (1u << 14); ++set) {
    if (std::bitset<14>(set).count() != 8 || std::bitset<14>(set & zero_group).count() > 1) {
      continue;
    }
    std::uint64_t numbers = 0;
    for (int n = 0; n < kNumbers; ++n) {
      if (covering_set()[n] & set) numbers |= std::uint64_t{1} << n;
    }
    covers.at(count++) = numbers;
  }
  return covers;
}

// A valid choice of streets drawn at random, each equally likely: whether it covers
// `result`.
bool random_choice_covers(Generator& picks, int result) {
  const std::uint64_t index = ((picks.next() >> 32) * kChoices) >> 32;
  return (choice_covers()[index] >> result) & 1u;
}

// The session's street state: the counter, its order, the bet in force, and the
// latest two distinct results among 1, 2 and 3, all a zero's trio depends on.
class Streets {
 public:
  Streets() : covers_(covering_set()) {}

  // The first round: the history read oldest first, every count seeing the whole
  // list (so a zero goes to the trio of the latest 1, 2 or 3 of all thirteen),
  // with no zero trio in a bet.
  void read_history(const int (&history)[kHistoryLength]) {
    for (int result : history) note(result);
    const int trio = zero_trio();
    for (int result : history) {
      credit(streets::credited_street(result, false, [trio] { return trio; }));
    }
    choose();
  }

  // One spin: true when the bet in force covered it; then the per-spin cycle.
  bool spin(int result) {
    const bool hit = (covers_[result] & bet_set_) != 0;
    note(result);
    credit(streets::credited_street(result, bet_on_zero_, [this] { return zero_trio(); }));
    choose();
    return hit;
  }

 private:
  void note(int result) {
    if (result >= 1 && result <= 3 && recent_[0] != result) {
      recent_[1] = recent_[0];
      recent_[0] = result;
    }
  }

  int zero_trio() const {
    // The two latest distinct values, oldest first, as the results list holds them.
    const int values[2] = {recent_[1], recent_[0]};
    return streets::trio_for_zero(2, [&](std::size_t i) { return std::int64_t{values[i]}; });
  }

  // The choice reads the counter only through comparisons, so it is kept shifted
  // by the number of spins counted: a credited street goes to minus that number,
  // and ageing every other street by one costs nothing.
  void credit(int street) {
    counter_[street] = -++counted_;
    order_ = streets::move_to_front(order_, street);
  }

  void choose() {
    bet_set_ = static_cast<std::uint16_t>(streets::choose_set(counter_, order_));
    bet_on_zero_ = (bet_set_ & 3u) != 0;  // street 0 or 1, a zero trio
  }

  const std::array<std::uint16_t, kNumbers>& covers_;
  streets::Counter counter_{};  // the street counter less the number of spins counted
  std::int64_t counted_ = 0;
  streets::Order order_ = streets::kFreshOrder;
  std::uint16_t bet_set_ = 0;
  bool bet_on_zero_ = false;
  int recent_[2] = {0, 0};  // newest first; 0 for none yet
};

// The rules' steps from the states met lately: sessions of one run pass through the
// same few hundred money states again and again, and a step is worked out in doubles.
class Steps {
 public:
  explicit Steps(const SessionRules& rules) : rules_(rules), slots_(kSlots) {}

  const SessionRules& rules() const { return rules_; }

  const exact::Step& of(const State& state) {
    const auto key = static_cast<std::uint64_t>(state.balance) * 0x9E3779B97F4A7C15ULL ^
                     static_cast<std::uint64_t>(state.high) * 0xC2B2AE3D27D4EB4FULL ^
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(state.level));
    Slot& slot = slots_[(key ^ (key >> 29)) & (kSlots - 1)];
    if (!slot.used || slot.state.balance != state.balance || slot.state.high != state.high ||
        slot.state.level != state.level) {
      slot.state = state;
      slot.step = rules_.step(state);
      slot.used = true;
    }
    return slot.step;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    State state;
    exact::Step step;
    bool used = false;
  };
  const SessionRules& rules_;
  std::vector<Slot> slots_;
};

// One live session on `spins`, its money moved by the live rules of `rules`.
template <typename Spins>
class Session {
 public:
  // `picks` draws the random streets (used only when the settings ask for them).
  Session(Steps& steps, const LiveSettings& settings, Spins& spins, const std::atomic<bool>* stop,
          Tally& tally, Generator& picks)
      : steps_(steps),
        rules_(steps.rules()),
        settings_(settings),
        spins_(spins),
        stop_(stop),
        tally_(tally),
        picks_(picks) {}

  SessionResult play() {
    SessionResult result;
    State state = rules_.start();
    int history[kHistoryLength];
    for (int& value : history) {
      if (!spins_.next(value)) return ended(result, state, Outcome::recording_ended);
    }
    bool first_round = true, scan = true;
    while (true) {
      const exact::Step& step = steps_.of(state);
      if (step.kind != Kind::play && step.kind != Kind::frozen) {
        return ended(result, state, outcome_of(step.kind, state));
      }
      if (first_round) {
        if (settings_.streets == StreetChoice::own) streets_.read_history(history);
        first_round = false;
      }
      if (scan && settings_.wait > 0) {
        std::int64_t losses = 0;
        do {
          int value;
          if (!next(result, value)) return ended(result, state, stopped_outcome());
          losses = seen(value) ? 0 : losses + 1;
        } while (losses != settings_.wait);
      }
      int value;
      if (!next(result, value)) return ended(result, state, stopped_outcome());
      const bool hit = seen(value);
      scan = hit;
      if (step.kind == Kind::play) {
        ++result.staked_spins;
        state = hit ? step.win : step.loss;
      } else {
        state = frozen_spin(state, hit);
      }
    }
  }

 private:
  // The next spin, or false when the recording ran out or the session must stop.
  bool next(SessionResult& result, int& value) {
    if (result.table_spins >= kMostSpinsPerSession) return false;
    if (result.table_spins % kSpinsBetweenLooks == kSpinsBetweenLooks - 1 && stop_ &&
        stop_->load(std::memory_order_relaxed)) {
      return false;
    }
    if (!spins_.next(value)) {
      ran_out_ = true;
      return false;
    }
    ++result.table_spins;
    return true;
  }

  // Whether the streets in force covered `value`: the strategy's own, then counted,
  // or a random choice drawn for this spin.
  bool seen(int value) {
    const bool hit = settings_.streets == StreetChoice::own ? streets_.spin(value)
                                                            : random_choice_covers(picks_, value);
    tally_.choice_hits += hit;
    ++tally_.choice_spins;
    return hit;
  }

  Outcome stopped_outcome() const { return ran_out_ ? Outcome::recording_ended : Outcome::endless; }

  // A spin at a stake that rounds to 0.00: the balance stays, Level moves as the
  // live rules move it after a win or a loss.
  State frozen_spin(State state, bool hit) const {
    if (!hit) {
      ++state.level;
      return state;
    }
    const bool conservative = settings_.money.conservative;
    if (state.balance >= state.high && (conservative || state.balance > rules_.initial_cents())) {
      state.high = state.balance;
      state.level = 1;
    }
    if (state.balance < state.high && conservative) --state.level;
    return state;
  }

  // Named as the live session names its ending.
  Outcome outcome_of(Kind kind, const State& state) const {
    if (kind == Kind::goal) return Outcome::won;
    if (state.balance == rules_.initial_cents()) return Outcome::tied;
    return kind == Kind::loss_limit ? Outcome::lost : Outcome::table_limit;
  }

  SessionResult& ended(SessionResult& result, const State& state, Outcome outcome) {
    result.outcome = outcome;
    result.final_cents = state.balance;
    return result;
  }

  Steps& steps_;
  const SessionRules& rules_;
  const LiveSettings& settings_;
  Spins& spins_;
  const std::atomic<bool>* stop_;
  Tally& tally_;
  Generator& picks_;
  Streets streets_;
  bool ran_out_ = false;
};

}  // namespace

const std::array<std::uint64_t, kChoices>& choice_covers() {
  static const std::array<std::uint64_t, kChoices> covers = all_choice_covers();
  return covers;
}

void Tally::add(const SessionResult& session) {
  ++outcomes[static_cast<int>(session.outcome)];
  table_spins += static_cast<std::uint64_t>(session.table_spins);
  staked_spins += static_cast<std::uint64_t>(session.staked_spins);
  if (session.outcome != Outcome::recording_ended) ++final_cents[session.final_cents];
}

void Tally::merge(const Tally& other) {
  for (int i = 0; i < kOutcomes; ++i) outcomes[i] += other.outcomes[i];
  table_spins += other.table_spins;
  staked_spins += other.staked_spins;
  choice_hits += other.choice_hits;
  choice_spins += other.choice_spins;
  for (const auto& [cents, count] : other.final_cents) final_cents[cents] += count;
}

std::uint64_t Tally::complete() const {
  std::uint64_t total = 0;
  for (int i = 0; i < kOutcomes; ++i) total += outcomes[i];
  return total - outcomes[static_cast<int>(Outcome::recording_ended)];
}

Tally simulate_wheel(const LiveSettings& settings, const std::array<double, kNumbers>& weights,
                     std::uint64_t sessions, std::uint64_t seed, int threads,
                     const exact::Poll& cancelled) {
  const AliasWheel wheel(weights);
  const SessionRules rules(settings.money);
  threads = std::max(threads, 1);
  std::vector<Tally> tallies(static_cast<std::size_t>(threads));
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  int running = threads;

  auto work = [&](int index) {
    try {
      Tally& tally = tallies[static_cast<std::size_t>(index)];
      Steps steps(rules);
      while (!stop.load(std::memory_order_relaxed)) {
        const std::uint64_t first = next_block.fetch_add(1) * kBlock;
        if (first >= sessions) break;
        const std::uint64_t last = std::min(sessions, first + kBlock);
        for (std::uint64_t i = first; i < last && !stop.load(std::memory_order_relaxed); ++i) {
          WheelSpins spins(wheel, seed, i);
          Generator picks(seed ^ kStreetsStream, i);
          tally.add(Session<WheelSpins>(steps, settings, spins, &stop, tally, picks).play());
        }
      }
    } catch (...) {
      errors[static_cast<std::size_t>(index)] = std::current_exception();
      stop = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) pool.emplace_back(work, i);
  } catch (...) {
    // No more threads to be had: the ones running stop, and the error goes up.
    stop = true;
    for (auto& thread : pool) thread.join();
    throw;
  }
  bool was_cancelled = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; })) {
        break;
      }
      lock.unlock();
      if (!was_cancelled && cancelled && cancelled()) {
        was_cancelled = true;
        stop = true;
      }
      lock.lock();
    }
  }
  for (auto& thread : pool) thread.join();
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  if (was_cancelled) throw exact::Cancelled();
  Tally total;
  for (const Tally& tally : tallies) total.merge(tally);
  return total;
}

std::vector<SessionResult> simulate_recording(const LiveSettings& settings,
                                              const std::vector<std::uint8_t>& results,
                                              std::uint64_t sessions, Tally& tally,
                                              const exact::Poll& cancelled, std::uint64_t seed,
                                              std::uint64_t repetition) {
  const SessionRules rules(settings.money);
  Generator picks(seed ^ kStreetsStream, repetition);
  std::vector<SessionResult> played;
  std::size_t position = 0;
  Steps steps(rules);
  auto last_look = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < sessions; ++i) {
    RecordedSpins spins(results, position);
    const SessionResult session =
        Session<RecordedSpins>(steps, settings, spins, nullptr, tally, picks).play();
    tally.add(session);
    played.push_back(session);
    if (session.outcome == Outcome::recording_ended) break;
    // The next session at the same table reads the last thirteen results as its history.
    position = spins.position() > kHistoryLength ? spins.position() - kHistoryLength : 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look > std::chrono::milliseconds(50)) {
      last_look = now;
      if (cancelled && cancelled()) throw exact::Cancelled();
    }
  }
  return played;
}

}  // namespace velloran::simulate
