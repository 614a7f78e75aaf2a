// The expected number of visits of every state of a chain, from its start.
// For a state where the session ends, that is the chance it ends there.
#pragma once

#include <memory>
#include <vector>

#include "engine/exact/exact_chain.hpp"

namespace velloran::exact {

/// Solves chains exactly, one strongly connected component at a time in
/// topological order (see exact_visits.cpp). Components too large for a direct
/// solve are iterated from a guess. The components and the iteration's edges of
/// the last chain are kept: with whole-cent stakes, the groups at successive
/// highs have the same shape, and only their solve is done again.
class VisitsSolver {
 public:
  VisitsSolver();
  ~VisitsSolver();

  /// Whether `chain` has the shape of the last chain solved, whose components it then shares.
  bool repeats(const Chain& chain) const;

  /// The visits of every state of `chain`. Components iterate from `guess`
  /// (visits per state; 0 past its end): the visits of a group much like this
  /// one make the iteration settle in a few sweeps.
  std::vector<double> solve(const Chain& chain, const std::vector<double>& guess, Ticker& ticker);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

}  // namespace velloran::exact
