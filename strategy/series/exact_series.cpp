/*
 * Computes how the bankroll is distributed after a series of sessions, each started with what the
 * previous one left, by probabilities instead of random draws. Money is held in whole cents on a
 * lattice whose step divides the bankroll changes of the mapped sessions. map_sessions has to run
 * before either solver, since it sets the step, the reach, the live range and the session kinds
 * they index by. A fixed count moves probability forward session by session; a series until the
 * target solves a linear system for expected visits. Both hand their end points to finish.
 */
#include "series/exact_series.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "exact/exact_ticker.hpp"
#include "glue/round2_fast.hpp"
#include "series/series_band.hpp"
#include "series/series_sessions.hpp"

namespace velloran::exact {

namespace {

using money::round2_fast;

// Rounds to the nearest cent, because the product can fall just short: 0.29 * 100.0 is
// 28.999999999999996, which truncation would turn into 28.
std::int64_t cents(double amount) { return std::llround(amount * 100.0); }
double amount(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Division rounded down, where C++ rounds towards zero: -7 / 2 is -3 with a remainder, so the
// result is -4. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string rough(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", count);
  return text;
}

// Marks a bankroll with no session kind. Entries outside the live range keep it, so it must not
// reach sessions_.outcome as an index.
constexpr std::uint32_t kNoKind = ~std::uint32_t{0};

// Bankrolls up to this size keep the doubles' error in a session's sums far
// below a cent, which the shift of sessions relies on (as the offline checks do).
constexpr double kLargestBankroll = 1e12;

class SeriesSolver {
 public:
  // Amounts are rounded to two decimals and then held as whole cents, so later comparisons and
  // sums are exact. Without a target, target_ is a mere 0 and may be read only after has_target.
  SeriesSolver(const SeriesSettings& settings, const Poll& cancelled)
      : settings_(settings),
        sessions_(settings.session, settings.wait, cancelled),
        ticker_(cancelled),
        start_(cents(round2_fast(settings.session.initial_balance))),
        cover_(cents(round2_fast(settings.session.max_loss))),
        target_(settings.has_target ? cents(round2_fast(settings.target)) : 0) {}

  // A negative session count means playing on until the target or ruin. A start that is already
  // absorbed, or a count of 0, ends at once with probability 1 on the start.
  Series run() {
    const bool until_target = settings_.sessions < 0;
    if (absorbed(start_) || settings_.sessions == 0) return finish({{start_, 1.0}}, 0, 0);
    // Has to be tested before map_sessions: if all offsets were 0, their gcd and so the lattice
    // step would be 0, and place would divide by it.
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
    map_sessions();
    return until_target ? solve_until_target() : solve_fixed_count();
  }

 private:
  // A bankroll equal to the max loss still plays, one cent less is ruin; reaching the target
  // exactly ends the series.
  bool absorbed(std::int64_t bankroll) const {
    return bankroll < cover_ || (settings_.has_target && bankroll >= target_);
  }
  std::int64_t at(std::size_t j) const { return low_ + static_cast<std::int64_t>(j) * step_; }
  // Inverse of at, valid only for a lattice bankroll not below low_: the division would hide a
  // remainder, and the cast would wrap a negative index.
  std::size_t place(std::int64_t bankroll) const {
    return static_cast<std::size_t>((bankroll - low_) / step_);
  }

  /// The lattice step and reach of the sessions known so far; true when it changed.
  bool measure() {
    // gcd(0, x) is x, so 0 is a neutral start and an offset of 0 changes nothing. Offsets +40,
    // -120 and +100 give step 20, up 100 and down 120.
    std::int64_t step = 0, up = 0, down = 0;
    for (std::size_t k = 0; k < sessions_.kinds(); ++k) {
      for (const auto& [offset, p] : sessions_.outcome(k).offsets) {
        step = std::gcd(step, offset < 0 ? -offset : offset);
        up = std::max(up, offset);
        down = std::max(down, -offset);
      }
    }
    const bool changed = step != step_ || up != up_ || down != down_;
    step_ = step, up_ = up, down_ = down;
    return changed;
  }

  /// Lays out the lattice of bankrolls the series can hold and finds the kind
  /// of session each live one starts; repeats when a new kind reaches further.
  void map_sessions() {
    // When a new kind changes the step or reach, indices into the current layout are stale, so the
    // scan stops at once and restarts on a fresh layout.
    measure();
    for (bool settled = false; !settled;) {
      lay_out();
      settled = true;
      for (std::size_t j = first_live_; j <= last_live_ && settled; ++j) {
        ticker_.tick(8);
        const std::size_t known = sessions_.kinds();
        kind_[j] = static_cast<std::uint32_t>(sessions_.kind_at(at(j)));
        if (sessions_.kinds() != known && measure()) settled = false;
      }
    }
  }

  void lay_out() {
    // Live bankrolls: from the lowest that covers the max loss (and that the
    // sessions can reach) to the highest below the target (or reachable).
    const double count = static_cast<double>(settings_.sessions);
    std::int64_t lowest = cover_, highest = 0;
    if (settings_.sessions >= 0) {
      // A fixed count can lose at most down_ per session: from 100000 cents, 10 sessions with
      // down_ 5000 reach no lower than 50000.
      const double reach = static_cast<double>(start_) - count * static_cast<double>(down_);
      if (reach > static_cast<double>(lowest)) lowest = static_cast<std::int64_t>(reach);
    }
    double top = settings_.sessions >= 0 ? start_ + count * static_cast<double>(up_) : INFINITY;
    if (settings_.has_target) top = std::min(top, static_cast<double>(target_ - 1));
    // The span counts the margins below and above the live range too. This check has to precede
    // the casts of top to an integer: with neither a count nor a target, top is infinite and is
    // refused here.
    const double span = (top - lowest + static_cast<double>(up_ + down_)) / step_ + 1;
    if (span > static_cast<double>(kMaxBankrolls)) {
      throw TooLarge("the series would hold about " + rough(span) + " bankrolls, more than the " +
                     std::to_string(kMaxBankrolls) +
                     " a series solve holds: choose fewer sessions, a closer target or a "
                     "larger base_unit");
    }
    if (amount(static_cast<std::int64_t>(top)) + amount(up_) > kLargestBankroll) {
      throw TooLarge(
          "the bankroll of this series could pass 1e12, beyond what can be counted "
          "to the cent: choose fewer sessions or a lower target");
    }
    highest = static_cast<std::int64_t>(top);
    // On the lattice start + k step.
    const std::int64_t first = start_ - floor_div(start_ - lowest, step_) * step_;
    // Both ends round towards the start: with start 1000, step 40, lowest 130 and highest 1990,
    // first is 160 and last is 1960.
    const std::int64_t last = start_ + floor_div(highest - start_, step_) * step_;
    // One session's reach is added on each side, so a move from a live bankroll always has an
    // index. Entries in these margins are absorbed, or lie further away than the fixed count of
    // sessions can go on playing from; that is why they need no kind.
    low_ = first - down_;
    const std::int64_t high = last + up_;
    first_live_ = place(first);
    last_live_ = place(last);
    kind_.assign(place(high) + 1, kNoKind);
  }

  Series solve_fixed_count() {
    const std::size_t n = kind_.size();
    double widest = 0;
    for (std::size_t k = 0; k < sessions_.kinds(); ++k) {
      widest = std::max<double>(widest, sessions_.outcome(k).offsets.size());
    }
    // An upper bound, as if each round played all live bankrolls with the longest outcome list.
    const double work = static_cast<double>(settings_.sessions) *
                        static_cast<double>(last_live_ - first_live_ + 1) * widest;
    if (work > kMaxSeriesWork) refuse_work(work);
    std::vector<double> mass(n, 0.0), next(n, 0.0);
    // Tracked apart from the mass, which can underflow to 0 for a bankroll that is still possible;
    // finish needs it for ruin_possible.
    std::vector<std::uint8_t> reached(n, 0), next_reached(n, 0);
    mass[place(start_)] = 1.0;
    reached[place(start_)] = 1;
    double sessions = 0, spins = 0;
    for (std::int64_t round = 0; round < settings_.sessions; ++round) {
      std::fill(next.begin(), next.end(), 0.0);
      std::fill(next_reached.begin(), next_reached.end(), 0);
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
        // Mass still live at the start of a round is the probability that this session is played:
        // rounds with 1, 0.75 and 0.5 add up to 2.25 expected sessions.
        if (mass[j] > 0) {
          sessions += mass[j];
          spins += mass[j] * outcome.table_spins;
        }
        for (const auto& [offset, p] : outcome.offsets) {
          // The division is exact because step_ divides the offset. A negative quotient wraps in
          // unsigned arithmetic and still lands right: 10 + (-3) is 7.
          const std::size_t to = j + offset / step_;
          next[to] += mass[j] * p;
          next_reached[to] = 1;
        }
      }
      mass.swap(next);
      reached.swap(next_reached);
      // With all mass absorbed, further rounds would only copy it.
      if (!moved) break;
    }
    std::vector<std::pair<std::int64_t, double>> finals;
    for (std::size_t j = 0; j < n; ++j) {
      if (reached[j]) finals.emplace_back(at(j), mass[j]);
    }
    return finish(finals, sessions, spins);
  }

  // Finds the expected visits to each live bankroll, then sends them through one more session to
  // see where the series ends.
  Series solve_until_target() {
    const std::size_t live = last_live_ - first_live_ + 1;
    const auto start = place(start_) - first_live_;
    const std::size_t below = static_cast<std::size_t>(up_ / step_);  // bankrolls rise: lower band
    const std::size_t above =
        static_cast<std::size_t>(down_ / step_);  // bankrolls fall: upper band
    const double cells = static_cast<double>(live) * static_cast<double>(below + above + 1);
    if (cells > static_cast<double>(kMaxBandCells)) {
      throw TooLarge("the series until the target needs a system of about " + rough(cells) +
                     " cells, more than the " + std::to_string(kMaxBandCells) +
                     " a series solve holds: choose a closer target or a larger base_unit");
    }
    const double work =
        static_cast<double>(live) * static_cast<double>(below + 1) * static_cast<double>(above + 1);
    if (work > kMaxSeriesWork) refuse_work(work);
    // Has to come before the solve: a reachable group of bankrolls with no way out would make the
    // system singular. Unreached ones keep only their diagonal 1 and get 0 visits.
    const std::vector<std::uint8_t> reachable = reachable_live(live, start);
    // Visits x solve x_j - sum over live i of x_i P(i -> j) = [j is the start].
    BandMatrix system(live, below, above);
    std::vector<double> visits(live, 0.0);
    visits[start] = 1.0;
    for (std::size_t j = 0; j < live; ++j) system.add(j, j, 1.0);
    for (std::size_t i = 0; i < live; ++i) {
      if (!reachable[i]) continue;  // never visited: no inflow from it
      ticker_.tick(8);
      for (const auto& [offset, p] : sessions_.outcome(kind_[first_live_ + i]).offsets) {
        const auto to = static_cast<std::int64_t>(i) + offset / step_;
        if (to >= 0 && to < static_cast<std::int64_t>(live)) {
          // An offset of 0 falls on the diagonal, leaving 1 - p there.
          system.add(static_cast<std::size_t>(to), i, -p);
        }
      }
    }
    system.solve(visits, ticker_);
    std::vector<double> mass(kind_.size(), 0.0);
    std::vector<std::uint8_t> ends(kind_.size(), 0);
    double sessions = 0, spins = 0;
    for (std::size_t i = 0; i < live; ++i) {
      if (!reachable[i]) continue;
      const std::size_t j = first_live_ + i;
      const SessionOutcome& outcome = sessions_.outcome(kind_[j]);
      // Visits of a reachable bankroll can underflow to 0 (no infinite spins times 0 then).
      if (visits[i] > 0) {
        sessions += visits[i];
        spins += visits[i] * outcome.table_spins;
      }
      for (const auto& [offset, p] : outcome.offsets) {
        const std::size_t to = j + offset / step_;
        // Moves inside the live range are already counted in the visits; only those that leave it
        // end the series.
        if (to >= first_live_ && to <= last_live_) continue;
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

  /// Live bankrolls reached from the start; refuses when one of them can never
  /// leave the live range (the series would never end).
  std::vector<std::uint8_t> reachable_live(std::size_t live, std::size_t start) {
    std::vector<std::uint8_t> seen(live, 0), leaves(live, 0);
    std::vector<std::size_t> queue{start};
    seen[start] = 1;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      ticker_.tick(8);
      for (const auto& [offset, p] : sessions_.outcome(kind_[first_live_ + queue[q]]).offsets) {
        const auto to = static_cast<std::int64_t>(queue[q]) + offset / step_;
        if (to < 0 || to >= static_cast<std::int64_t>(live)) {
          leaves[queue[q]] = 1;
        } else if (!seen[to]) {
          seen[to] = 1;
          queue.push_back(static_cast<std::size_t>(to));
        }
      }
    }
    // Leaving spreads backwards along the moves: a bankroll leaves when one of
    // its outcomes leads to one that does.
    std::vector<std::size_t> from_start(live + 1, 0), from;
    // Builds the reverse moves in one flat array: counts are stored one place up and then summed,
    // so 2, 0 and 3 incoming moves give the starts 0, 2, 2, 5.
    for (std::size_t i : queue) {
      for (const auto& [offset, p] : sessions_.outcome(kind_[first_live_ + i]).offsets) {
        const auto to = static_cast<std::int64_t>(i) + offset / step_;
        if (to >= 0 && to < static_cast<std::int64_t>(live)) ++from_start[to + 1];
      }
    }
    for (std::size_t i = 0; i < live; ++i) from_start[i + 1] += from_start[i];
    from.resize(from_start[live]);
    std::vector<std::size_t> fill(from_start.begin(), from_start.end() - 1);
    std::vector<std::size_t> spread;
    for (std::size_t i : queue) {
      if (leaves[i]) spread.push_back(i);
      for (const auto& [offset, p] : sessions_.outcome(kind_[first_live_ + i]).offsets) {
        const auto to = static_cast<std::int64_t>(i) + offset / step_;
        if (to >= 0 && to < static_cast<std::int64_t>(live)) from[fill[to]++] = i;
      }
    }
    for (std::size_t q = 0; q < spread.size(); ++q) {
      ticker_.tick(from_start[spread[q] + 1] - from_start[spread[q]] + 1);
      for (std::size_t k = from_start[spread[q]]; k < from_start[spread[q] + 1]; ++k) {
        if (!leaves[from[k]]) {
          leaves[from[k]] = 1;
          spread.push_back(from[k]);
        }
      }
    }
    // One such bankroll is enough to refuse, since the series can arrive there with a positive
    // probability and then never stops.
    for (std::size_t i : queue) {
      if (!leaves[i]) {
        throw Unsolvable("from a bankroll of " + std::to_string(amount(at(first_live_ + i))) +
                         " no sequence of sessions reaches the target or ruin, so the series "
                         "would never end");
      }
    }
    return seen;
  }

  [[noreturn]] static void refuse_work(double work) {
    throw TooLarge("the series would take about " + rough(work) + " steps, more than the " +
                   rough(kMaxSeriesWork) +
                   " a series solve does: choose fewer sessions, a closer target or a larger "
                   "base_unit");
  }

  // Sorts the end points by bankroll and sums them up: 40.00 with 0.25 and 200.00 with 0.75 give
  // an expected final of 160.00. Ruin counts as possible even when its probability has underflowed
  // to 0.
  Series finish(std::vector<std::pair<std::int64_t, double>> finals, double sessions,
                double spins) {
    Series out;
    std::sort(finals.begin(), finals.end());
    for (const auto& [bankroll, p] : finals) {
      // A bankroll reached only through probabilities below a double's range.
      if (p > 0) out.final_bankrolls.emplace_back(amount(bankroll), p);
      out.expected_final += amount(bankroll) * p;
      if (bankroll < cover_) {
        out.ruin += p;
        out.ruin_possible = true;
      }
      if (settings_.has_target && bankroll >= target_) out.target += p;
    }
    out.expected_sessions = sessions;
    out.expected_table_spins = spins;
    // Stays 0 when run returned before laying out a lattice.
    out.states = kind_.size();
    out.session_kinds = sessions_.kinds();
    for (std::size_t k = 0; k < sessions_.kinds(); ++k) {
      out.session_states += sessions_.outcome(k).states;
    }
    return out;
  }

  // Held by reference, so the caller's settings must outlive the solver.
  const SeriesSettings& settings_;
  SessionsByBankroll sessions_;
  Ticker ticker_;
  std::int64_t start_, cover_, target_;
  std::int64_t step_ = 0, up_ = 0, down_ = 0, low_ = 0;
  std::size_t first_live_ = 0, last_live_ = 0;
  std::vector<std::uint32_t> kind_;  // per bankroll of the lattice: its session kind
};

}  // namespace

Series solve_series(const SeriesSettings& settings, const Poll& cancelled) {
  return SeriesSolver(settings, cancelled).run();
}

}  // namespace velloran::exact
