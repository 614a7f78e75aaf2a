// Checks the arithmetic round2_fast against the text form round2_by_text.
//
// Usage: round2_check SEED COUNT < values
// Reads doubles as hexadecimal floats, one a line, and writes for each the
// value round2_fast gives (hexadecimal float), so that Python can compare it
// with its own round(x, 2). Then sweeps COUNT random values of every kind
// (uniform money values, exact and near halves of a cent, random bit
// patterns) and prints "mismatches N" for the sweep.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "round2_fast.hpp"

using velloran::money::round2_by_text;
using velloran::money::round2_fast;

namespace {

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

long long mismatches = 0;

void check(double x) {
  const double fast = round2_fast(x);
  const double text = round2_by_text(x);
  if (!same(fast, text)) {
    if (mismatches < 20) std::printf("mismatch %a fast %a text %a\n", x, fast, text);
    ++mismatches;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::mt19937_64 rng(std::strtoull(argv[1], nullptr, 10));
  const long long count = std::strtoll(argv[2], nullptr, 10);

  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    const double x = std::strtod(line, nullptr);
    check(x);
    std::printf("%a\n", round2_fast(x));
  }

  std::uniform_real_distribution<double> money(-1e6, 1e6);
  std::uniform_int_distribution<long long> cents(-100000000000LL, 100000000000LL);
  std::uniform_int_distribution<int> steps(-4, 4);
  std::uniform_int_distribution<int> exponent(-12, 45);
  for (long long i = 0; i < count; ++i) {
    check(money(rng));
    // Values near a half cent: k / 200 and its neighbours a few ulps away.
    double near_half = static_cast<double>(2 * cents(rng) + 1) / 200.0;
    for (int s = steps(rng); s != 0; s += s > 0 ? -1 : 1) {
      near_half = std::nextafter(near_half, s > 0 ? INFINITY : -INFINITY);
    }
    check(near_half);
    // Exact binary halves of a cent do not exist, but exact quarters of a unit
    // scaled by powers of two give true ties of x * 100.
    check(std::ldexp(static_cast<double>(cents(rng) | 1), -exponent(rng) / 4 - 2));
    check(std::ldexp(money(rng), exponent(rng) - 20));
    std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    check(any);
  }
  std::printf("mismatches %lld\n", mismatches);
  return mismatches == 0 ? 0 : 1;
}
