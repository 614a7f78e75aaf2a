// Live sessions simulated in plain C++: the street counter, the choice of eight
// streets, the waiting phase and the live money rules, spin by spin, on a wheel
// of 37 probabilities or on a recording. Sessions on a wheel run on several
// threads; each has its own generator, seeded from (seed, session index), and
// every total is a sum of integers, so a run does not depend on the thread count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/exact/exact_odds.hpp"
#include "engine/simulate/spin_sources.hpp"

namespace velloran::simulate {

/// How a session ended, named as the live session names it; `endless` is a
/// session stopped at the spin bound, `recording_ended` one whose recording ran out.
enum class Outcome : std::uint8_t { won, lost, tied, table_limit, endless, recording_ended };

inline constexpr int kOutcomes = 6;

/// A session that sees this many spins is stopped and counted as endless: a stake
/// that rounds to 0.00 can walk for ever, and a wait can outlast any wheel that
/// the choice never loses on.
inline constexpr std::int64_t kMostSpinsPerSession = 10'000'000;

/// Which eight streets a session bets on: the strategy's own choice from its street
/// counter, or a valid choice (eight distinct streets, at most one of streets 0, 1
/// and 2, the three that hold 2) drawn afresh, each equally likely, before every
/// spin after the history. The money rules are the same either way, so the two runs
/// differ only in the streets.
enum class StreetChoice : std::uint8_t { own, random };

/// How many valid choices of eight streets there are: 165 without one of streets 0, 1
/// and 2 and 3 x 330 with one.
inline constexpr int kChoices = 1155;

/// The numbers each valid choice covers, as a bit set of 0-36 (`kChoices` of them).
const std::array<std::uint64_t, kChoices>& choice_covers();

struct LiveSettings {
  exact::Settings money;  // with Rules::live
  std::int64_t wait = 0;  // losses in a row to wait for before a fresh stake
  StreetChoice streets = StreetChoice::own;
};

/// One session as a replay reports it.
struct SessionResult {
  Outcome outcome = Outcome::won;
  std::int64_t final_cents = 0;
  std::int64_t table_spins = 0;   // every spin after the history
  std::int64_t staked_spins = 0;  // spins with a stake above 0.00
};

/// Totals over many sessions: integers only, so they add up in any order.
struct Tally {
  std::array<std::uint64_t, kOutcomes> outcomes{};
  std::uint64_t table_spins = 0, staked_spins = 0;
  std::uint64_t choice_hits = 0, choice_spins = 0;  // the choice in force covered the result
  std::unordered_map<std::int64_t, std::uint64_t> final_cents;  // complete sessions only

  void add(const SessionResult& session);
  void merge(const Tally& other);
  std::uint64_t complete() const;
};

/// Sessions on a wheel: `sessions` of them, session i on the generator of (seed, i),
/// shared among `threads` worker threads (1 or more). Random streets are drawn from a
/// second generator of (seed, i), apart from the spins'. `cancelled` is asked by the
/// calling thread about every 50 ms while the workers run; true stops them and
/// throws exact::Cancelled.
Tally simulate_wheel(const LiveSettings& settings, const std::array<double, kNumbers>& weights,
                     std::uint64_t sessions, std::uint64_t seed, int threads,
                     const exact::Poll& cancelled);

/// Sessions one after another on a recording, as a replay plays them: each reads
/// thirteen results as the table's history, and the next starts thirteen results
/// before where the last one stopped. Stops after a session whose recording ran out.
/// Random streets are drawn from the generator of (seed, repetition), one for the
/// whole run, so that repetitions of one recording differ only in their streets.
std::vector<SessionResult> simulate_recording(const LiveSettings& settings,
                                              const std::vector<std::uint8_t>& results,
                                              std::uint64_t sessions, Tally& tally,
                                              const exact::Poll& cancelled, std::uint64_t seed = 0,
                                              std::uint64_t repetition = 0);

}  // namespace velloran::simulate
