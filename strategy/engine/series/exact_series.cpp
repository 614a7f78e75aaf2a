#include "engine/series/exact_series.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>

#include "engine/exact/exact_budget.hpp"
#include "engine/exact/exact_chances.hpp"
#include "engine/exact/exact_ticker.hpp"
#include "engine/round2_fast.hpp"
#include "engine/series/series_band.hpp"
#include "engine/series/series_sessions.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

std::int64_t cents(double amount) { return std::llround(amount * 100.0); }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

constexpr std::uint32_t kNoKind = ~std::uint32_t{0};

// Bankrolls up to this size keep the doubles' error in a session's sums far
// below a cent, which the shift of sessions relies on (as the offline checks do).
constexpr double kLargestBankroll = 1e12;

// Bytes per bankroll of the lattice, counted generously: its kind, the
// probability mass and the next round's (or its visits and final mass), the
// marks of the walk and its queue.
constexpr std::uint64_t kBytesPerBankroll = 40;
constexpr const char* kChange = "choose fewer sessions, a closer target or a larger base_unit";
constexpr std::size_t kFillChunk = std::size_t{1} << 16;

/// v becomes n copies of value, filled in chunks between polls: a large array
/// takes a while to touch.
template <class T>
void fill_polled(std::vector<T>& v, std::size_t n, T value, Ticker& ticker) {
  v.clear();
  v.reserve(n);
  while (v.size() < n) {
    const std::size_t chunk = std::min(n - v.size(), kFillChunk);
    v.insert(v.end(), chunk, value);
    ticker.tick(chunk);
  }
}

class SeriesSolver {
 public:
  SeriesSolver(const SeriesSettings& settings, const Poll& cancelled)
      : settings_(settings),
        sessions_(settings.session, settings.wait, cancelled, settings.session_cap),
        ticker_(cancelled),
        reservation_(cancelled),
        start_(cents(round2_fast(settings.session.initial_balance))),
        cover_(cents(round2_fast(settings.session.max_loss))),
        target_(settings.has_target ? cents(round2_fast(settings.target)) : 0) {}

  Series run() {
    const bool until_target = settings_.sessions < 0;
    if (absorbed(start_) || settings_.sessions == 0) return finish({{start_, 1.0}}, 0, 0);
    const SessionOutcome& first = sessions_.outcome(sessions_.kind_at(start_));
    if (std::all_of(first.offsets.begin(), first.offsets.end(),
                    [](const auto& o) { return o.first == 0; })) {
      // The bankroll never moves: every session ends where it started.
      if (until_target) {
        throw Unsolvable(
            "no session of these settings changes the bankroll, so the series "
            "never reaches the target or ruin");
      }
      const double count = static_cast<double>(settings_.sessions);
      return finish({{start_, 1.0}}, count, count * first.table_spins);
    }
    measure();
    map_reachable();
    // A kind found late may have more outcomes than those the bounds were checked with.
    refuse_past_bounds(static_cast<double>(kind_.size()),
                       static_cast<double>(last_live_ - first_live_ + 1));
    return until_target ? solve_until_target() : solve_fixed_count();
  }

 private:
  bool absorbed(std::int64_t bankroll) const {
    return bankroll < cover_ || (settings_.has_target && bankroll >= target_);
  }
  std::int64_t at(std::size_t j) const { return low_ + static_cast<std::int64_t>(j) * step_; }
  std::size_t place(std::int64_t bankroll) const {
    return static_cast<std::size_t>((bankroll - low_) / step_);
  }
  bool is_live(std::int64_t j) const {
    return j >= static_cast<std::int64_t>(first_live_) &&
           j <= static_cast<std::int64_t>(last_live_);
  }

  /// The lattice step and reach of the sessions known so far; true when it changed.
  bool measure() {
    std::int64_t step = 0, up = 0, down = 0;
    widest_ = 0;
    for (std::size_t k = 0; k < sessions_.kinds(); ++k) {
      const auto& offsets = sessions_.outcome(k).offsets;
      widest_ = std::max(widest_, offsets.size());
      for (const auto& [offset, p] : offsets) {
        step = std::gcd(step, offset < 0 ? -offset : offset);
        up = std::max(up, offset);
        down = std::max(down, -offset);
      }
    }
    const bool changed = step != step_ || up != up_ || down != down_;
    step_ = step, up_ = up, down_ = down;
    return changed;
  }

  /// Finds the kind of session of each live bankroll the series reaches (for a
  /// fixed count, in fewer sessions than the count: the last ones only end),
  /// solving the chain of each new kind; lays the lattice out again when a new
  /// kind reaches further.
  void map_reachable() {
    for (;;) {
      lay_out();
      if (walk_reachable()) return;
    }
  }

  bool walk_reachable() {
    const bool fixed = settings_.sessions >= 0;
    queue_.clear();
    queue_.push_back(place(start_));
    seen_[place(start_)] = 1;
    std::int64_t depth = 0;
    std::size_t depth_end = 1;
    for (std::size_t q = 0; q < queue_.size(); ++q) {
      if (q == depth_end) ++depth, depth_end = queue_.size();
      ticker_.tick(8);
      const std::size_t j = queue_[q];
      const std::size_t known = sessions_.kinds();
      kind_[j] = static_cast<std::uint32_t>(sessions_.kind_at(at(j)));
      if (sessions_.kinds() != known && measure()) return false;
      if (fixed && depth + 1 >= settings_.sessions) continue;
      for (const auto& [offset, p] : sessions_.outcome(kind_[j]).offsets) {
        const auto to = static_cast<std::int64_t>(j) + offset / step_;
        if (is_live(to) && !seen_[static_cast<std::size_t>(to)]) {
          seen_[static_cast<std::size_t>(to)] = 1;
          queue_.push_back(static_cast<std::size_t>(to));
        }
      }
    }
    return true;
  }

  /// Lays out the lattice of bankrolls the series can hold, after checking it
  /// and the work on it against the bounds and holding its memory.
  void lay_out() {
    // Live bankrolls: from the lowest that covers the max loss (and that the
    // sessions can reach) to the highest below the target (or reachable).
    const double count = static_cast<double>(settings_.sessions);
    std::int64_t lowest = cover_, highest = 0;
    if (settings_.sessions >= 0) {
      const double reach = static_cast<double>(start_) - count * static_cast<double>(down_);
      if (reach > static_cast<double>(lowest)) lowest = static_cast<std::int64_t>(reach);
    }
    double top = settings_.sessions >= 0 ? start_ + count * static_cast<double>(up_) : INFINITY;
    if (settings_.has_target) top = std::min(top, static_cast<double>(target_ - 1));
    // The lattice alone, checked before its reach is counted in cents.
    const double span = (top - lowest + static_cast<double>(up_ + down_)) / step_ + 1;
    bytes_within_budget(span * static_cast<double>(kBytesPerBankroll), sessions_.bytes_held(),
                        "the series would hold about " + rough(span) + " bankrolls", kChange);
    if ((top + static_cast<double>(up_)) / 100.0 > kLargestBankroll) {
      throw TooLarge(
          "the bankroll of this series could pass 1e12, beyond what can be counted "
          "to the cent: choose fewer sessions or a lower target");
    }
    highest = static_cast<std::int64_t>(top);
    // On the lattice start + k step.
    const std::int64_t first = start_ - floor_div(start_ - lowest, step_) * step_;
    const std::int64_t last = start_ + floor_div(highest - start_, step_) * step_;
    low_ = first - down_;
    const std::int64_t high = last + up_;
    first_live_ = place(first);
    last_live_ = place(last);
    const std::size_t n = place(high) + 1, live = last_live_ - first_live_ + 1;
    // Everything the series holds, held before any of it is taken.
    reservation_.hold(refuse_past_bounds(static_cast<double>(n), static_cast<double>(live)));
    fill_polled(kind_, n, kNoKind, ticker_);
    fill_polled(seen_, n, std::uint8_t{0}, ticker_);
    queue_.clear();
    queue_.shrink_to_fit();
    queue_.reserve(live);
  }

  /// Throws TooLarge when what the series holds passes the memory budget or its work
  /// kMaxSeriesWork; else the bytes it holds at most: its lattice (kBytesPerBankroll a
  /// bankroll), its chances after each count and, until the target, its banded system
  /// (a double a cell, as BandMatrix takes them) and which offsets each kind of
  /// session has.
  std::uint64_t refuse_past_bounds(double n, double live) const {
    double bytes = n * static_cast<double>(kBytesPerBankroll);
    if (settings_.sessions >= 0) {
      if (settings_.sessions <= kMostCountsRecorded) {
        bytes += 2.0 * sizeof(double) * static_cast<double>(settings_.sessions);
      }
      const std::uint64_t held =
          bytes_within_budget(bytes, sessions_.bytes_held(),
                              "the series would hold " + rough(n) + " bankrolls", kChange);
      const double work = static_cast<double>(settings_.sessions) * live * widest_;
      if (work > kMaxSeriesWork) refuse_work(work);
      return held;
    }
    const double below = static_cast<double>(up_ / step_),
                 above = static_cast<double>(down_ / step_);
    const double cells = live * (below + above + 1);
    bytes += cells * sizeof(double) +
             static_cast<double>(kMaxSessionKinds) * ((up_ + down_) / step_ + 1);
    const std::uint64_t held = bytes_within_budget(
        bytes, sessions_.bytes_held(),
        "the series until the target needs a system of about " + rough(cells) + " cells",
        "choose a closer target or a larger base_unit");
    const double work = live * (below + 1) * (above + 1);
    if (work > kMaxSeriesWork) refuse_work(work);
    return held;
  }

  Series solve_fixed_count() {
    const std::size_t n = kind_.size();
    std::vector<double> mass, next;
    std::vector<std::uint8_t> reached, next_reached;
    fill_polled(mass, n, 0.0, ticker_);
    fill_polled(next, n, 0.0, ticker_);
    fill_polled(reached, n, std::uint8_t{0}, ticker_);
    fill_polled(next_reached, n, std::uint8_t{0}, ticker_);
    mass[place(start_)] = 1.0;
    reached[place(start_)] = 1;
    double sessions = 0, spins = 0;
    const bool record = settings_.sessions <= kMostCountsRecorded;
    if (record) {
      ruin_by_count_.reserve(static_cast<std::size_t>(settings_.sessions));
      target_by_count_.reserve(static_cast<std::size_t>(settings_.sessions));
    }
    for (std::int64_t round = 0; round < settings_.sessions; ++round) {
      std::fill(next.begin(), next.end(), 0.0);
      std::fill(next_reached.begin(), next_reached.end(), 0);
      ticker_.tick(n);
      bool moved = false;
      for (std::size_t j = 0; j < n; ++j) {
        if (!reached[j]) continue;
        if (absorbed(at(j))) {
          next[j] += mass[j];
          next_reached[j] = 1;
          continue;
        }
        moved = true;
        const SessionOutcome& outcome = sessions_.outcome(kind_[j]);
        ticker_.tick(outcome.offsets.size());
        if (mass[j] > 0) {
          sessions += mass[j];
          spins += mass[j] * outcome.table_spins;
        }
        for (const auto& [offset, p] : outcome.offsets) {
          const std::size_t to = j + offset / step_;
          next[to] += mass[j] * p;
          next_reached[to] = 1;
        }
      }
      mass.swap(next);
      reached.swap(next_reached);
      if (!moved) break;
      if (record) note_count(mass, reached);
    }
    std::vector<std::pair<std::int64_t, double>> finals;
    for (std::size_t j = 0; j < n; ++j) {
      if (reached[j]) finals.emplace_back(at(j), mass[j]);
    }
    Series out = finish(finals, sessions, spins);
    if (record) {
      // The last count walked is the series' own end: its settled chances. Counts past
      // the last move end as the series does.
      if (!ruin_by_count_.empty()) {
        ruin_by_count_.back() = out.ruin;
        target_by_count_.back() = out.target;
      }
      while (ruin_by_count_.size() < static_cast<std::size_t>(settings_.sessions)) {
        ruin_by_count_.push_back(out.ruin);
        target_by_count_.push_back(out.target);
      }
      out.ruin_by_count = std::move(ruin_by_count_);
      out.target_by_count = std::move(target_by_count_);
    }
    return out;
  }

  Series solve_until_target() {
    const std::size_t live = last_live_ - first_live_ + 1;
    const auto start = place(start_) - first_live_;
    const std::size_t below = static_cast<std::size_t>(up_ / step_);  // bankrolls rise: lower band
    const std::size_t above =
        static_cast<std::size_t>(down_ / step_);  // bankrolls fall: upper band
    refuse_endless();
    // Visits x solve x_j - sum over live i of x_i P(i -> j) = [j is the start].
    BandMatrix system(live, below, above, ticker_);
    std::vector<double> visits;
    fill_polled(visits, live, 0.0, ticker_);
    visits[start] = 1.0;
    for (std::size_t j = 0; j < live; ++j) system.add(j, j, 1.0);
    for (std::size_t i : queue_) {  // the bankrolls reached; the others have no inflow
      ticker_.tick(8);
      for (const auto& [offset, p] : sessions_.outcome(kind_[i]).offsets) {
        const auto to = static_cast<std::int64_t>(i) + offset / step_;
        if (is_live(to))
          system.add(static_cast<std::size_t>(to) - first_live_, i - first_live_, -p);
      }
    }
    system.solve(visits, ticker_);
    std::vector<double> mass;
    fill_polled(mass, kind_.size(), 0.0, ticker_);
    std::vector<std::uint8_t>& ends = seen_;  // its marks are no longer needed
    std::fill(ends.begin(), ends.end(), 0);
    double sessions = 0, spins = 0;
    for (std::size_t j : queue_) {
      const std::size_t i = j - first_live_;
      const SessionOutcome& outcome = sessions_.outcome(kind_[j]);
      ticker_.tick(outcome.offsets.size());
      // Visits of a reachable bankroll can underflow to 0 (no infinite spins times 0 then).
      if (visits[i] > 0) {
        sessions += visits[i];
        spins += visits[i] * outcome.table_spins;
      }
      for (const auto& [offset, p] : outcome.offsets) {
        const std::size_t to = j + offset / step_;
        if (is_live(static_cast<std::int64_t>(to))) continue;
        mass[to] += visits[i] * p;
        ends[to] = 1;
      }
    }
    std::vector<std::pair<std::int64_t, double>> finals;
    for (std::size_t j = 0; j < mass.size(); ++j) {
      if (ends[j]) finals.emplace_back(at(j), mass[j]);
    }
    return finish(finals, sessions, spins);
  }

  /// Refuses a series until the target from which one of the bankrolls reached
  /// can never leave the live range (the series would never end). Leaving
  /// spreads backwards along the moves: a bankroll leaves when one of its
  /// outcomes leaves or leads to one that does. The moves into a bankroll are
  /// found from the offsets of every kind, not stored.
  void refuse_endless() {
    const std::int64_t span = (up_ + down_) / step_ + 1;
    const std::size_t kinds = sessions_.kinds();
    // has[k * span + (offset + down) / step]: kind k has that offset.
    std::vector<std::uint8_t> has;
    fill_polled(has, kinds * static_cast<std::size_t>(span), std::uint8_t{0}, ticker_);
    std::vector<std::int64_t> offsets;  // every offset of some kind, in lattice steps
    for (std::size_t k = 0; k < kinds; ++k) {
      for (const auto& [offset, p] : sessions_.outcome(k).offsets) {
        const auto o = static_cast<std::size_t>((offset + down_) / step_);
        if (!std::exchange(has[k * static_cast<std::size_t>(span) + o], 1)) {
          offsets.push_back(offset / step_);
        }
      }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // seen_ marks the bankrolls reached; 2 marks those that leave.
    constexpr std::uint8_t kLeaves = 2;
    std::vector<std::size_t> spread;
    for (std::size_t j : queue_) {
      ticker_.tick(8);
      for (const auto& [offset, p] : sessions_.outcome(kind_[j]).offsets) {
        if (!is_live(static_cast<std::int64_t>(j) + offset / step_)) {
          seen_[j] = kLeaves;
          spread.push_back(j);
          break;
        }
      }
    }
    for (std::size_t q = 0; q < spread.size(); ++q) {
      ticker_.tick(offsets.size());
      const auto to = static_cast<std::int64_t>(spread[q]);
      for (std::int64_t o : offsets) {
        const std::int64_t from = to - o;
        if (!is_live(from) || seen_[static_cast<std::size_t>(from)] != 1) continue;
        const std::size_t kind = kind_[static_cast<std::size_t>(from)];
        if (has[kind * static_cast<std::size_t>(span) +
                static_cast<std::size_t>(o + down_ / step_)]) {
          seen_[static_cast<std::size_t>(from)] = kLeaves;
          spread.push_back(static_cast<std::size_t>(from));
        }
      }
    }
    for (std::size_t j : queue_) {
      if (seen_[j] != kLeaves) {
        throw Unsolvable("from a bankroll of " + std::to_string(amount(at(j))) +
                         " no sequence of sessions reaches the target or ruin, so the series "
                         "would never end");
      }
    }
  }

  [[noreturn]] static void refuse_work(double work) {
    throw TooLarge("the series would take about " + rough(work) + " steps, more than the " +
                   rough(kMaxSeriesWork) +
                   " a series solve does: choose fewer sessions, a closer target or a larger "
                   "base_unit");
  }

  /// Records the chances of ruin and of the target after the round just walked.
  void note_count(const std::vector<double>& mass, const std::vector<std::uint8_t>& reached) {
    CompensatedSum ruin, target;
    for (std::size_t j = 0; j < mass.size(); ++j) {
      if (!reached[j]) continue;
      if (at(j) < cover_) ruin.add(mass[j]);
      if (settings_.has_target && at(j) >= target_) target.add(mass[j]);
    }
    ticker_.tick(mass.size());
    ruin_by_count_.push_back(std::clamp(ruin.value(), 0.0, 1.0));
    target_by_count_.push_back(std::clamp(target.value(), 0.0, 1.0));
  }

  Series finish(std::vector<std::pair<std::int64_t, double>> finals, double sessions,
                double spins) {
    Series out;
    std::sort(finals.begin(), finals.end());
    settle_chances([&](auto&& f) {
      for (auto& ending : finals) f(ending.second);
    });
    CompensatedSum ruin, target;
    for (const auto& [bankroll, p] : finals) {
      // A bankroll reached only through probabilities below a double's range.
      if (p > 0) out.final_bankrolls.emplace_back(amount(bankroll), p);
      out.expected_final += amount(bankroll) * p;
      if (bankroll < cover_) {
        ruin.add(p);
        out.ruin_possible = true;
      }
      if (settings_.has_target && bankroll >= target_) target.add(p);
    }
    out.ruin = std::min(ruin.value(), 1.0);
    out.target = std::min(target.value(), 1.0);
    out.expected_sessions = sessions;
    out.expected_table_spins = spins;
    out.states = kind_.size();
    out.session_kinds = sessions_.kinds();
    for (std::size_t k = 0; k < sessions_.kinds(); ++k) {
      out.session_states += sessions_.outcome(k).states;
    }
    return out;
  }

  const SeriesSettings& settings_;
  SessionsByBankroll sessions_;
  Ticker ticker_;
  Reservation reservation_;
  std::int64_t start_, cover_, target_;
  std::int64_t step_ = 0, up_ = 0, down_ = 0, low_ = 0;
  std::size_t widest_ = 0;
  std::vector<double> ruin_by_count_, target_by_count_;
  std::size_t first_live_ = 0, last_live_ = 0;
  std::vector<std::uint32_t> kind_;  // per bankroll of the lattice: its session kind
  std::vector<std::uint8_t> seen_;   // per bankroll: reached by the walk (and more, see uses)
  std::vector<std::size_t> queue_;   // the live bankrolls reached, in the walk's order
};

}  // namespace

Series solve_series(const SeriesSettings& settings, const Poll& cancelled) {
  return within_budget(cancelled, [&] { return SeriesSolver(settings, cancelled).run(); });
}

}  // namespace velloran::exact
