// The lowest set bit of a word, on every compiler the engine is built with.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace velloran::chain {

/// The place of the lowest set bit of a word that has one.
inline unsigned lowest_bit(std::uint64_t word) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long at;
  _BitScanForward64(&at, word);
  return static_cast<unsigned>(at);
#else
  return static_cast<unsigned>(__builtin_ctzll(word));
#endif
}

}  // namespace velloran::chain
