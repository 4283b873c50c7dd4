// Decompression of record payloads stored with the compressed flag: a u32
// declared size, then flag bytes each announcing eight literal-or-back-reference
// tokens over a 4 KiB window (layout in docs/formats.md).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stavemoor::dat {

// Never fails: a truncated or inconsistent stream yields the bytes decoded so
// far, and the output never exceeds the declared size. Inputs shorter than 4
// bytes come back unchanged.
[[nodiscard]] std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> payload);

}  // namespace stavemoor::dat
