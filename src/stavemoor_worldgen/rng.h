// The generator's only source of randomness: splitmix64 and xoshiro256**,
// written out here so a seed gives the same world with every compiler and
// standard library (the std distributions are not portable).
#pragma once

#include <cstdint>
#include <span>

namespace stavemoor::worldgen {

// The splitmix64 finaliser: a well-mixed 64-bit function of one value.
constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// xoshiro256** seeded through splitmix64.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (std::uint64_t& s : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      s = mix64(seed);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }
  // 0 .. n - 1 (n > 0), by multiply-shift: no modulo bias worth naming here.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(u32()) * n) >> 32);
  }
  // lo .. hi inclusive.
  int range(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  // [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  float uniformf(double lo, double hi) { return static_cast<float>(uniform(lo, hi)); }
  bool chance(double p) { return unit() < p; }

  void fill(std::span<std::uint8_t> out) {
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
      const std::uint64_t v = next();
      for (int k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    if (i < out.size()) {
      const std::uint64_t v = next();
      for (int k = 0; i < out.size(); ++i, ++k) out[i] = static_cast<std::uint8_t>(v >> (8 * k));
    }
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// Kinds of things that own a random stream; a stream depends only on the
// seed, the kind and the thing's id, never on the order of generation.
enum class Stream : std::uint32_t {
  kPlan = 1,
  kGfxObj,
  kSetupModel,
  kScene,
  kRegion,
  kTerrainNoise,
  kLandblock,
  kInteriorCell,
  kFiller,
};

inline Rng stream(std::uint64_t seed, Stream kind, std::uint64_t id) {
  return Rng(mix64(seed ^ mix64((static_cast<std::uint64_t>(kind) << 40) ^ id)));
}

}  // namespace stavemoor::worldgen
