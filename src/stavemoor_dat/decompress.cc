#include "decompress.h"

#include <algorithm>

namespace stavemoor::dat {
namespace {

constexpr std::size_t kDeclaredSizeBytes = 4;
constexpr unsigned kMinMatch = 2;
constexpr std::uint64_t kMaxMatch = kMinMatch + 15;

std::uint32_t read_u32_le(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The declared size is untrusted: reserve no more than the source could
// produce (a 2-byte back-reference yields at most 17 bytes, a literal 1).
std::size_t reservation(std::uint32_t declared, std::size_t source_len) {
  const std::uint64_t producible = source_len * kMaxMatch / 2 + 8;
  return static_cast<std::size_t>(std::min<std::uint64_t>(declared, producible));
}

}  // namespace

std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> payload) {
  if (payload.size() < kDeclaredSizeBytes) return {payload.begin(), payload.end()};
  const std::uint32_t declared = read_u32_le(payload);
  const std::span<const std::uint8_t> src = payload.subspan(kDeclaredSizeBytes);
  if (declared == 0 || src.empty()) return {};

  std::vector<std::uint8_t> out;
  out.reserve(reservation(declared, src.size()));
  std::size_t i = 0;
  unsigned mask = 0;
  std::uint8_t flags = 0;
  while (true) {
    if (mask == 0) {
      flags = src[i++];
      mask = 0x80;
    }
    if (flags & mask) {
      if (src.size() - i < 2) break;
      const std::uint8_t b0 = src[i];
      const std::uint8_t b1 = src[i + 1];
      const std::size_t distance = b0 + 256u * (b1 >> 4);
      const unsigned length = (b1 & 0x0Fu) + kMinMatch;
      if (distance == 0) break;  // end marker
      i += 2;
      // With nothing decoded yet there is no byte to copy from: the stream is
      // damaged, so decoding stops and returns the (empty) output.
      if (out.empty()) break;
      for (unsigned k = 0; k < length && out.size() < declared; ++k) {
        const std::size_t n = out.size();
        // A distance beyond the output so far repeats the first byte.
        out.push_back(out[n - std::min(n, distance)]);
      }
    } else {
      if (i >= src.size()) break;
      out.push_back(src[i++]);
    }
    mask >>= 1;
    if (out.size() >= declared || i >= src.size()) break;
  }
  return out;
}

}  // namespace stavemoor::dat
