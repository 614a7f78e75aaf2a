// Chances that add up to 1, as the answers give them. Summed in doubles, the
// parts of a certainty can come out a few ulps over or under 1 (a ruin of
// 1.0000000000000702, say); the answers clamp each to [0, 1] and scale them to
// sum 1, as nearly as doubles can.
#pragma once

#include <algorithm>
#include <cmath>

namespace velloran::exact {

/// A sum of many doubles that keeps the bits rounding drops (Neumaier).
class CompensatedSum {
 public:
  void add(double x) {
    const double t = sum_ + x;
    lost_ += std::fabs(sum_) >= std::fabs(x) ? (sum_ - t) + x : (x - t) + sum_;
    sum_ = t;
  }
  double value() const { return sum_ + lost_; }

 private:
  double sum_ = 0, lost_ = 0;
};

/// Clamps to [0, 1] and scales to sum 1 every chance that `each(f)` passes to f
/// (as a double&). Chances that are all 0 stay so.
template <class Each>
void settle_chances(Each&& each) {
  CompensatedSum total;
  each([&](double& p) {
    p = std::clamp(p, 0.0, 1.0);
    total.add(p);
  });
  const double sum = total.value();
  if (sum > 0 && sum != 1.0) each([&](double& p) { p = std::min(p / sum, 1.0); });
}

}  // namespace velloran::exact
