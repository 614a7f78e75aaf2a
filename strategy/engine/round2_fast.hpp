// Python's round(x, 2) for a double, fast and exact.
//
// CPython rounds a float to two decimals by taking its exact binary value to
// the nearest multiple of 0.01 (ties to even) and reading that decimal back
// correctly rounded. Printing the value in fixed notation and parsing it back
// does the same, but costs about a hundred nanoseconds; the simulator rounds
// two or three times per spin, so it uses the arithmetic form below and only
// falls back to the text form for magnitudes where the arithmetic form is not
// proven exact. Header-only and free of Python so that a plain C++ program can
// check one form against the other.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// round2_fast depends on every product and sum being rounded on its own: a fused
// multiply-add would compute x * 100 - n exactly where it must use the rounded
// x * 100, and send some half cents the wrong way (0.005 to 0.0). The build turns
// contraction off for the module; these pragmas keep it off wherever the header is
// compiled. Clang (clang-cl too) takes the standard pragma, placed inside the
// function so that it holds once inlined, unless -ffp-contract=fast overrides it (the
// build's flag covers that); GCC ignores that pragma but honours its own, scoped to
// this header, and then does not inline the function into code that may fuse; MSVC's
// holds to the end of the file that includes it, where it only stops fusion.
#if defined(_MSC_VER) && !defined(__clang__)
#pragma fp_contract(off)
#elif defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

namespace velloran::money {

/// round(x, 2) through fixed-notation text: exact for every double.
inline double round2_by_text(double x) {
  if (!std::isfinite(x)) return x;
  // Fixed notation of a double needs at most 309 integer digits plus sign and fraction.
  char buffer[400];
#if defined(__EMSCRIPTEN__)
  // The WebAssembly C++ library has no floating-point to_chars; its C library prints
  // and reads decimals exactly (correctly rounded, ties to even) as well.
  std::snprintf(buffer, sizeof buffer, "%.2f", x);
  const double rounded = std::strtod(buffer, nullptr);
#else
  auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  double rounded = 0.0;
  std::from_chars(buffer, written.ptr, rounded);
#endif
  // CPython keeps the sign of a zero result (round(-0.001, 2) is -0.0).
  return rounded == 0.0 ? std::copysign(0.0, x) : rounded;
}

/// round(x, 2) by arithmetic, the same value as round2_by_text for every double.
///
/// For 1e-3 <= |x| < 2^40, y = x * 100 is below 2^47 and x * 100 is exactly
/// y + r with |r| <= ulp(y) / 2. Dekker's product gives r exactly without an
/// fma instruction (which x86-64 only has as a library call by default): split
/// x into a high half of 26 bits and the rest; 100 has 5 significant bits, so
/// both halves times 100 are exact, and r = (high * 100 - y) + low * 100.
/// Adding and taking away 1.5 * 2^52 rounds y to an integer n0, ties to even
/// (default rounding mode, |y| < 2^51). t = y - n0 is exact and a multiple of
/// ulp(y), which is at most 2^-6 and so divides 0.5:
///   |t| < 0.5  -> |t + r| <= 0.5 - ulp(y) / 2 < 0.5, so n0 is the nearest integer;
///   |t| == 0.5 -> the sign of r decides; r == 0 is a true tie, already sent to
///                 the even neighbour.
/// The nearest integer n is exact in a double, and n / 100 is the correctly
/// rounded quotient, i.e. the double nearest to the decimal n / 100.
inline double round2_fast(double x) {
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
  const double magnitude = std::fabs(x);
  if (magnitude < 1e-3) {
    // Below half a cent (and zero): a signed zero, as CPython gives; NaN passes through.
    return magnitude == magnitude ? std::copysign(0.0, x) : x;
  }
  if (!(magnitude < 1099511627776.0)) return round2_by_text(x);  // 2^40, also inf
  const double y = x * 100.0;
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double scaled = kSplitter * x;
  const double high = scaled - (scaled - x);
  const double low = x - high;
  const double r = (high * 100.0 - y) + low * 100.0;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: its ulp is 1
  double n = (y + kShift) - kShift;
  const double t = y - n;
  if (t == 0.5) {
    if (r > 0) n += 1.0;
  } else if (t == -0.5) {
    if (r < 0) n -= 1.0;
  }
  const double rounded = n / 100.0;
  return rounded == 0.0 ? std::copysign(0.0, x) : rounded;
}

}  // namespace velloran::money

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
