#include "engine/series/exact_evening.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_capped.hpp"
#include "engine/exact/exact_cents.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/round2_fast.hpp"
#include "engine/series/series_sessions.hpp"

namespace velloran::exact {

namespace {

using Row = std::vector<std::pair<std::int64_t, double>>;

// Bytes of one recorded (profit, chance) pair, and of one bankroll's own
// figures beside the cells (its final chance, its session and a spare).
constexpr std::uint64_t kBytesPerProfit = sizeof(std::pair<std::int64_t, double>);
constexpr std::uint64_t kBytesPerBankroll = 32;

std::int64_t cents_of_amount(double amount) { return cents_of(money::round2_fast(amount)); }

std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

/// One session, walked spin by spin: ended[t] the profits of the sessions that end
/// after exactly t spins, running[t] of those still playing after t spins, up to the
/// session's own cap (the evening's spins without one).
struct SessionSpins {
  std::vector<Row> ended, running;
  std::uint64_t cap() const { return ended.size() - 1; }
};

/// The most spins a session of the evening plays: its cap, or the whole evening.
std::uint64_t walked_spins(const EveningSettings& s) {
  if (s.session_cap < 0) return s.spins;
  return std::min<std::uint64_t>(s.spins, static_cast<std::uint64_t>(s.session_cap));
}

/// The sessions of an evening's settings by the bankroll they start from: one walk
/// per boundary signature (as far as the session meets its boundaries), kept for
/// every evening of these settings.
class EveningSessions {
 public:
  EveningSessions(const EveningSettings& settings, const Poll& cancelled)
      : settings_(settings),
        cancelled_(cancelled),
        signatures_(settings.session, "an evening"),
        memory_(cancelled) {}

  const EveningSettings& settings() const { return settings_; }
  std::size_t kinds() const { return kinds_.size(); }
  /// Bytes held for the recorded profits of the kinds walked so far.
  std::uint64_t bytes_held() const { return memory_.held(); }
  const SessionSpins& kind(std::size_t k) const { return kinds_[k]; }

  /// The kind of session that starts at `bankroll` cents, walking it when new.
  std::size_t kind_at(std::int64_t bankroll) {
    const BankrollSignatures::Bits bits = signatures_.of(bankroll);
    const auto same = [&](std::size_t k) {
      const BankrollSignatures::Bits differ = bits ^ bits_[k];
      if (differ.none()) return true;
      // Only the boundaries its session meets matter: walked once, when first needed.
      if (!met_known_[k]) {
        met_[k] = signatures_.met_by(start_[k], cancelled_);
        met_known_[k] = true;
      }
      return (differ & met_[k]).none();
    };
    if (last_ < kinds_.size() && same(last_)) return last_;
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      if (same(k)) return last_ = k;
    }
    if (kinds_.size() >= kMaxSessionKinds) {
      throw TooLarge("the two-decimal sums of the goal line and loss floor round in more than " +
                     std::to_string(kMaxSessionKinds) +
                     " ways over the bankrolls of this evening, each a session of its own: "
                     "choose amounts in whole base units");
    }
    Settings from_here = settings_.session;
    from_here.initial_balance = amount_of(bankroll);
    const std::uint64_t cap = walked_spins(settings_);
    if (cap == 0) {
      throw Unsolvable(
          "a session of these settings ends before its first spin: an evening of them would "
          "never end");
    }
    CappedOdds walked = session_spins(from_here, settings_.wait, cap, cancelled_);
    if (!walked.ended.empty() && !walked.ended[0].empty()) {
      throw Unsolvable(
          "a session of these settings ends before its first spin: an evening of them would "
          "never end");
    }
    SessionSpins spins;
    spins.ended = std::move(walked.ended);
    spins.running = std::move(walked.running);
    for (const auto* rows : {&spins.ended, &spins.running}) {
      for (const Row& row : *rows) bytes_ += row.size() * kBytesPerProfit;
    }
    memory_.hold(bytes_);
    kinds_.push_back(std::move(spins));
    bits_.push_back(bits);
    met_.emplace_back();
    met_known_.push_back(false);
    start_.push_back(bankroll);
    return last_ = kinds_.size() - 1;
  }

 private:
  EveningSettings settings_;
  const Poll& cancelled_;
  BankrollSignatures signatures_;
  Reservation memory_;  // the recorded profits of kinds_
  std::uint64_t bytes_ = 0;
  std::vector<SessionSpins> kinds_;
  // Per kind: its signature, the boundaries its session meets (once known), its start.
  std::vector<BankrollSignatures::Bits> bits_, met_;
  std::vector<bool> met_known_;
  std::vector<std::int64_t> start_;
  std::size_t last_ = 0;
};

/// The evening's bankrolls: a lattice from `lowest` in steps of `step` cents,
/// `width` of them, wide enough for every bankroll the evening can reach.
struct Lattice {
  std::int64_t step = 1, lowest = 0, width = 0;
  double cells = 0;
  std::uint64_t bytes = 0;     // the cells and each bankroll's own figures
  std::uint64_t shortest = 1;  // spins a session lasts at least
  double reach = 0;            // steps between a session's lowest profit and its highest
};

/// The lattice of the sessions `used` from `start`.
Lattice lattice_of(const EveningSessions& sessions, const std::vector<bool>& used,
                   std::int64_t start, std::int64_t floor, bool has_target, std::int64_t top) {
  const std::uint64_t spins = sessions.settings().spins;
  std::int64_t step = 0, low = 0, high = 0;
  std::uint64_t shortest = spins;
  for (std::size_t k = 0; k < sessions.kinds(); ++k) {
    if (!used[k]) continue;
    const SessionSpins& kind = sessions.kind(k);
    for (const auto* rows : {&kind.ended, &kind.running}) {
      for (const Row& row : *rows) {
        for (const auto& [profit, chance] : row) {
          step = std::gcd(step, profit);
          low = std::min(low, profit);
          high = std::max(high, profit);
        }
      }
    }
    // Sessions last a spin at least (their cap at most): no more of them than the
    // evening's spins.
    shortest = std::min(shortest, kind.cap());
    for (std::uint64_t t = 1; t < shortest; ++t) {
      if (!kind.ended[t].empty()) {
        shortest = t;
        break;
      }
    }
  }
  Lattice out;
  out.step = step == 0 ? 1 : step;
  const double sessions_at_most =
      static_cast<double>(spins / std::max<std::uint64_t>(shortest, 1) + 1);
  // Where the bankroll can go: down to the floor less the worst session (or the
  // start less the worst session each time), up to the start plus the best each
  // time, or past the target by the best session.
  const double floor_reach = std::max(static_cast<double>(floor + low),
                                      static_cast<double>(start) + sessions_at_most * low);
  const double lowest = std::min(static_cast<double>(start), floor_reach);
  const double highest = has_target
                             ? std::max(static_cast<double>(start), static_cast<double>(top + high))
                             : static_cast<double>(start) + sessions_at_most * high;
  const double below = std::floor((static_cast<double>(start) - lowest) / out.step) + 1;
  const double width = std::floor((highest - (start - below * out.step)) / out.step) + 2;
  out.cells = width * static_cast<double>(spins + 1);
  out.bytes = bytes_within_budget(
      out.cells * sizeof(double) + width * static_cast<double>(kBytesPerBankroll),
      sessions.bytes_held(),
      "this evening holds about " + rough(out.cells) + " bankrolls x spins left",
      "choose fewer hours or a larger base unit");
  out.shortest = std::max<std::uint64_t>(shortest, 1);
  out.reach = static_cast<double>((high - low) / out.step);
  out.lowest = start - static_cast<std::int64_t>(below) * out.step;
  out.width = static_cast<std::int64_t>(width);
  return out;
}

/// Throws TooLarge when the evening's chaining would pass kMaxEveningWork multiply-adds,
/// counted before it starts. At each spins left, each kind of session clears the
/// `playing` bankrolls and moves those that hold a chance (no further from the start
/// than the sessions ended since, each a spin long at least, can take them) by every
/// profit of its sessions that end by then, and of those still playing then.
void refuse_past_work(const EveningSessions& sessions, const std::vector<std::size_t>& kinds,
                      const Lattice& lattice, double playing, Ticker& ticker) {
  const std::uint64_t spins = sessions.settings().spins;
  double work = 0;
  for (const std::size_t k : kinds) {
    const SessionSpins& kind = sessions.kind(k);
    const std::uint64_t cap = std::min(kind.cap(), spins);
    double ended = 0;  // profits of the sessions that end by `left` spins
    for (std::uint64_t left = 1; left <= spins; ++left) {
      if (left <= cap) ended += static_cast<double>(kind.ended[left].size());
      const std::uint64_t last = std::min(left, cap);
      const double sessions_ended = static_cast<double>((spins - left) / lattice.shortest);
      const double held = std::min(playing, sessions_ended * lattice.reach + 1);
      work += playing + held * (ended + static_cast<double>(kind.running[last].size()));
      if (left % 4096 == 0) ticker.tick(4096);
    }
  }
  if (work > kMaxEveningWork) {
    throw TooLarge("this evening would take about " + rough(work) + " steps, more than the " +
                   rough(kMaxEveningWork) +
                   " an evening solved exactly does: choose fewer hours or a larger base unit");
  }
}

Evening solve_from(EveningSessions& sessions, std::int64_t start, const Poll& cancelled) {
  const EveningSettings& s = sessions.settings();
  const std::int64_t floor = cents_of_amount(s.session.max_loss);
  const std::int64_t top = s.has_target ? cents_of_amount(s.target) : 0;
  const auto stops = [&](std::int64_t bankroll) {
    return bankroll < floor || (s.has_target && bankroll >= top);
  };
  Evening out;
  if (stops(start) || s.spins == 0) {
    // Over before a session starts.
    out.final_bankrolls.emplace_back(start, 1.0);
    out.ruin = start < floor ? 1.0 : 0.0;
    out.target = s.has_target && start >= top ? 1.0 : 0.0;
    out.expected_final = amount_of(start);
    return out;
  }
  std::vector<bool> used(kMaxSessionKinds, false);
  used[sessions.kind_at(start)] = true;
  // Each bankroll that plays has its own session; one new to the evening may move
  // it by profits the lattice does not hold yet, so the lattice is drawn again
  // until every bankroll on it plays a session it was drawn for.
  Ticker ticker(cancelled);
  Lattice lattice;
  std::vector<std::uint16_t> kind_of;
  for (bool again = true; again;) {
    again = false;
    lattice = lattice_of(sessions, used, start, floor, s.has_target, top);
    kind_of.assign(static_cast<std::size_t>(lattice.width), 0);
    for (std::int64_t i = 0; i < lattice.width; ++i) {
      ticker.tick(8);
      const std::int64_t bankroll = lattice.lowest + i * lattice.step;
      if (stops(bankroll)) continue;
      const std::size_t k = sessions.kind_at(bankroll);
      kind_of[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(k);
      if (!used[k]) again = used[k] = true;
    }
  }
  const std::size_t width = static_cast<std::size_t>(lattice.width);
  const std::uint64_t spins = s.spins;
  // The bankrolls that play: from the floor up to (not including) the target.
  const auto index_at_or_above = [&](std::int64_t bankroll) {
    const std::int64_t i = (bankroll - lattice.lowest + lattice.step - 1) / lattice.step;
    return std::clamp<std::int64_t>(i, 0, lattice.width);
  };
  const std::int64_t first_play = index_at_or_above(floor);
  const std::int64_t end_play = s.has_target ? index_at_or_above(top) : lattice.width;
  std::vector<std::size_t> kinds_used;
  for (std::size_t k = 0; k < used.size(); ++k) {
    if (used[k]) kinds_used.push_back(k);
  }
  refuse_past_work(sessions, kinds_used, lattice, static_cast<double>(end_play - first_play),
                   ticker);
  Reservation memory(cancelled);
  memory.hold(lattice.bytes);
  std::vector<double> mass(static_cast<std::size_t>(lattice.cells), 0.0), final(width, 0.0),
      part(width, 0.0);
  const auto cell = [&](std::uint64_t left, std::int64_t i) {
    return &mass[static_cast<std::size_t>(left) * width + static_cast<std::size_t>(i)];
  };
  *cell(spins, (start - lattice.lowest) / lattice.step) = 1.0;
  // The spins and the final amount are sums of many small parts: kept compensated.
  double sessions_played = 0;
  CompensatedSum spins_played, expected_final;
  // Moves `n` playing chances from bankroll index `a` by one row of a session's
  // profits, into the spins left `into`, each after `t` spins.
  const auto move = [&](const Row& row, const double* from, std::int64_t a, std::int64_t n,
                        double total, std::uint64_t into, std::uint64_t t) {
    for (const auto& [profit, chance] : row) {
      if (chance == 0) continue;
      double* to = cell(into, a + profit / lattice.step);
      for (std::int64_t j = 0; j < n; ++j) to[j] += chance * from[j];
      spins_played.add(static_cast<double>(t) * chance * total);
    }
    ticker.tick(static_cast<std::uint64_t>(n) * row.size() + 1);
  };
  for (std::uint64_t left = spins; left > 0; --left) {
    double* here = cell(left, 0);
    for (std::int64_t i = 0; i < lattice.width; ++i) {
      if (i < first_play || i >= end_play) final[static_cast<std::size_t>(i)] += here[i];
    }
    for (const std::size_t k : kinds_used) {
      // The chances of the bankrolls that play this kind of session, from the first
      // to the last that holds one.
      std::int64_t a = end_play, b = first_play;
      for (std::int64_t i = first_play; i < end_play; ++i) {
        const bool mine = kinds_used.size() == 1 || kind_of[static_cast<std::size_t>(i)] == k;
        part[static_cast<std::size_t>(i)] = mine ? here[i] : 0.0;
        if (part[static_cast<std::size_t>(i)] != 0) {
          a = std::min(a, i);
          b = i + 1;
        }
      }
      ticker.tick(static_cast<std::uint64_t>(end_play - first_play) + 1);
      if (a >= b) continue;
      const double* from = &part[static_cast<std::size_t>(a)];
      double total = 0;
      for (std::int64_t j = 0; j < b - a; ++j) total += from[j];
      sessions_played += total;
      const SessionSpins& kind = sessions.kind(k);
      const std::uint64_t longest = std::min(left, kind.cap());
      for (std::uint64_t t = 1; t <= longest; ++t) {
        move(kind.ended[t], from, a, b - a, total, left - t, t);
      }
      // The sessions still playing when the time (or their own cap) runs out end then.
      move(kind.running[longest], from, a, b - a, total, left - longest, longest);
    }
  }
  const double* last = cell(0, 0);
  for (std::size_t i = 0; i < width; ++i) final[i] += last[i];
  for (std::size_t i = 0; i < width; ++i) {
    if (final[i] == 0) continue;
    const std::int64_t bankroll = lattice.lowest + static_cast<std::int64_t>(i) * lattice.step;
    out.final_bankrolls.emplace_back(bankroll, final[i]);
    expected_final.add(amount_of(bankroll) * final[i]);
    if (bankroll < floor) out.ruin += final[i];
    if (s.has_target && bankroll >= top) out.target += final[i];
  }
  out.expected_final = expected_final.value();
  out.expected_sessions = sessions_played;
  out.expected_table_spins = spins_played.value();
  out.cells = static_cast<std::uint64_t>(lattice.cells);
  out.session_kinds = kinds_used.size();
  return out;
}

}  // namespace

Evening solve_evening(const EveningSettings& settings, const Poll& cancelled) {
  return within_budget(cancelled, [&] {
    EveningSessions sessions(settings, cancelled);
    return solve_from(sessions, cents_of_amount(settings.session.initial_balance), cancelled);
  });
}

EveningBankroll evening_bankroll(const EveningSettings& settings, double ruin, std::int64_t unit,
                                 const Poll& cancelled) {
  if (!(unit > 0)) throw std::invalid_argument("the bankroll's unit must be above 0 cents");
  return within_budget(cancelled, [&] {
    EveningSessions sessions(settings, cancelled);
    const auto evening = [&](std::int64_t units) {
      return EveningBankroll{units * unit, solve_from(sessions, units * unit, cancelled)};
    };
    const std::int64_t floor = cents_of_amount(settings.session.max_loss);
    std::int64_t low = floor <= 0 ? 0 : (floor + unit - 1) / unit;
    EveningBankroll answer = evening(low);
    if (answer.evening.ruin <= ruin) return answer;
    std::int64_t high = low, width = 1;
    for (;;) {
      high = low + width;
      answer = evening(high);
      if (answer.evening.ruin <= ruin) break;
      low = high;
      width *= 2;
    }
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      EveningBankroll tried = evening(middle);
      if (tried.evening.ruin <= ruin) {
        high = middle;
        answer = std::move(tried);
      } else {
        low = middle;
      }
    }
    return answer;
  });
}

}  // namespace velloran::exact
