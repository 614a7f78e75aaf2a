// Amounts and whole cents, as the chains turn one into the other.
#pragma once

#include <cstdint>

namespace velloran::exact {

/// The cents of an amount that is a cent value (round(x, 2)) or a sum of two:
/// amount * 100 lies within a few units in the last place of an integer below
/// 2^52, which this finds exactly.
inline std::int64_t cents_of(double amount) {
  const double scaled = amount * 100.0;
  return static_cast<std::int64_t>(scaled + (scaled >= 0 ? 0.5 : -0.5));
}

/// The amount of whole cents: the double nearest cents / 100, as round(x, 2) gives it.
inline double amount_of(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace velloran::exact
