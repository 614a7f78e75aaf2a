// Where a simulated session's spins come from: a seeded wheel of 37 weights,
// or a recording dealt in order. Plain C++, no interpreter types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloran::simulate {

inline constexpr int kNumbers = 37;

/// splitmix64: the mixing step that turns (seed, session) into generator states.
inline std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/// xoshiro256**: small, fast, and good enough for any count of spins a run makes.
class Generator {
 public:
  /// The generator of one session: its stream depends on the seed and the
  /// session's index only, so a run gives the same sessions on any number of threads.
  Generator(std::uint64_t seed, std::uint64_t session) {
    std::uint64_t mix = seed;
    std::uint64_t state = splitmix64(mix) ^ (session * 0xD1B54A32D192ED03ULL);
    for (auto& word : s_) word = splitmix64(state);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> s_{};
};

/// A wheel of 37 probabilities, drawn by Walker's alias method: one draw of 64
/// bits gives a column (high 32 bits) and a threshold (low 32 bits).
class AliasWheel {
 public:
  /// `weights`: 37 finite, non-negative values with a positive sum (checked by the caller).
  explicit AliasWheel(const std::array<double, kNumbers>& weights);

  int draw(Generator& generator) const {
    const std::uint64_t bits = generator.next();
    const auto column = static_cast<int>(((bits >> 32) * kNumbers) >> 32);
    const auto threshold = static_cast<std::uint32_t>(bits);
    return threshold < keep_[column] ? column : alias_[column];
  }

  /// The probability of each number, as the weights give it.
  const std::array<double, kNumbers>& probabilities() const { return probabilities_; }

 private:
  std::array<std::uint64_t, kNumbers> keep_{};  // threshold below which the column stands
  std::array<int, kNumbers> alias_{};
  std::array<double, kNumbers> probabilities_{};
};

/// The spins of one session on a seeded wheel: never runs out.
class WheelSpins {
 public:
  WheelSpins(const AliasWheel& wheel, std::uint64_t seed, std::uint64_t session)
      : wheel_(wheel), generator_(seed, session) {}
  bool next(int& result) {
    result = wheel_.draw(generator_);
    return true;
  }

 private:
  const AliasWheel& wheel_;
  Generator generator_;
};

/// A recording dealt in order from `position`; next() is false past its end.
class RecordedSpins {
 public:
  RecordedSpins(const std::vector<std::uint8_t>& results, std::size_t position)
      : results_(results), position_(position) {}
  bool next(int& result) {
    if (position_ >= results_.size()) return false;
    result = results_[position_++];
    return true;
  }
  std::size_t position() const { return position_; }

 private:
  const std::vector<std::uint8_t>& results_;
  std::size_t position_;
};

}  // namespace velloran::simulate
