/*
 * Compresses by replacing repeated runs with references to earlier input. Tokens come in groups of
 * eight behind a flag byte, whose bits, highest first, mark each token as a two-byte match or a
 * one-byte literal. At each position the main loop asks MatchFinder for the longest earlier run,
 * emits one token, then inserts the positions it consumed. A search relies on that order: all
 * earlier positions with three bytes left are already in, and the current one is not.
 */
#include "stavemoor_dat_writer/lrs_compressor.h"

#include <algorithm>
#include <array>
#include <memory>

namespace stavemoor::dat_writer {
namespace {

constexpr std::size_t kWindow = 4096;       // distances 1..4095; 0 ends the stream
constexpr std::size_t kMinMatch = 3;        // a 2-byte match saves nothing over literals
constexpr std::size_t kMaxMatch = 17;       // length nibble + 2
constexpr std::size_t kMaxChainSteps = 32;  // bounds the work per position
constexpr unsigned kHashBits = 13;
constexpr std::int64_t kNone = -1;

// Packs three bytes into 24 bits, multiplies, and keeps the top 13 bits, which index the 8192
// heads. Different triples may collide; longest() compares the actual bytes, so a collision costs
// time but not correctness.
std::uint32_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Most recent position per 3-byte hash and, per window slot, the previous
// position with the same hash.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const std::uint8_t> in) : in_(in) {
    head_.fill(kNone);
    prev_.fill(kNone);
  }

  // Positions must arrive in ascending order. The last two bytes of the input can't start a match,
  // so they are left out.
  void insert(std::size_t pos) {
    if (in_.size() - pos < kMinMatch) return;
    const std::uint32_t h = hash3(&in_[pos]);
    prev_[pos % kWindow] = head_[h];
    head_[h] = static_cast<std::int64_t>(pos);
  }

  struct Match {
    std::size_t distance = 0;
    std::size_t length = 0;
  };

  Match longest(std::size_t pos) const {
    Match best;
    if (in_.size() - pos < kMinMatch) return best;
    const std::size_t limit = std::min(kMaxMatch, in_.size() - pos);
    std::int64_t cand = head_[hash3(&in_[pos])];
    for (std::size_t step = 0; step < kMaxChainSteps && cand != kNone; ++step) {
      const auto c = static_cast<std::size_t>(cand);
      // Chains run from newer to older positions, so once one candidate is too far away the rest
      // are too, and the search can stop.
      if (c >= pos || pos - c >= kWindow) break;
      std::size_t len = 0;
      while (len < limit && in_[c + len] == in_[pos + len]) ++len;
      // Strictly longer, so the nearest of several equally long matches is kept.
      if (len > best.length) best = {pos - c, len};
      if (len == limit) break;
      const std::int64_t next = prev_[c % kWindow];
      if (next >= cand) break;  // slot reused by a newer position: the chain ends
      cand = next;
    }
    return best;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::array<std::int64_t, std::size_t{1} << kHashBits> head_;
  std::array<std::int64_t, kWindow> prev_;
};

}  // namespace

std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> bytes) {
  const auto declared = static_cast<std::uint32_t>(bytes.size());
  std::vector<std::uint8_t> stream{
      static_cast<std::uint8_t>(declared), static_cast<std::uint8_t>(declared >> 8),
      static_cast<std::uint8_t>(declared >> 16), static_cast<std::uint8_t>(declared >> 24)};
  // Room for the worst case, all literals: the size, the input and one flag byte per eight tokens.
  stream.reserve(4 + bytes.size() + bytes.size() / 8 + 1);
  auto finder = std::make_unique<MatchFinder>(bytes);  // 96 KiB of tables: not on the stack
  std::size_t flag_at = 0;
  unsigned mask = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (mask == 0) {
      flag_at = stream.size();
      stream.push_back(0);
      mask = 0x80;
    }
    const MatchFinder::Match m = finder->longest(pos);
    if (m.length >= kMinMatch) {
      stream[flag_at] |= static_cast<std::uint8_t>(mask);
      stream.push_back(static_cast<std::uint8_t>(m.distance & 0xFF));
      // Distance 300 (0x12C) with length 10 gives 0x2C, then 0x18: high nibble 1 from the
      // distance, low nibble 10 - 2.
      stream.push_back(static_cast<std::uint8_t>(((m.distance >> 8) << 4) | (m.length - 2)));
      for (std::size_t k = 0; k < m.length; ++k) finder->insert(pos + k);
      pos += m.length;
    } else {
      stream.push_back(bytes[pos]);
      finder->insert(pos);
      ++pos;
    }
    mask >>= 1;
  }
  return stream;
}

}  // namespace stavemoor::dat_writer
