#include "engine/simulate/spin_sources.hpp"

#include <cmath>

namespace velloran::simulate {

AliasWheel::AliasWheel(const std::array<double, kNumbers>& weights) {
  double total = 0;
  for (double weight : weights) total += weight;
  std::array<double, kNumbers> scaled{};  // probability x 37: 1 is a column's fair share
  for (int n = 0; n < kNumbers; ++n) {
    probabilities_[n] = weights[n] / total;
    scaled[n] = probabilities_[n] * kNumbers;
  }
  // Vose's construction: each short column is topped up from a tall one.
  int small[kNumbers], large[kNumbers];
  int smalls = 0, larges = 0;
  for (int n = 0; n < kNumbers; ++n) (scaled[n] < 1.0 ? small[smalls++] : large[larges++]) = n;
  constexpr double kFull = 4294967296.0;  // 2^32: a threshold every draw is below
  while (smalls > 0 && larges > 0) {
    const int short_one = small[--smalls], tall = large[--larges];
    keep_[short_one] = static_cast<std::uint64_t>(std::llround(scaled[short_one] * kFull));
    alias_[short_one] = tall;
    scaled[tall] -= 1.0 - scaled[short_one];
    (scaled[tall] < 1.0 ? small[smalls++] : large[larges++]) = tall;
  }
  // What is left holds a whole share, up to rounding: it always stands.
  while (larges > 0) {
    const int n = large[--larges];
    keep_[n] = static_cast<std::uint64_t>(kFull);
    alias_[n] = n;
  }
  while (smalls > 0) {
    const int n = small[--smalls];
    keep_[n] = static_cast<std::uint64_t>(kFull);
    alias_[n] = n;
  }
}

}  // namespace velloran::simulate
