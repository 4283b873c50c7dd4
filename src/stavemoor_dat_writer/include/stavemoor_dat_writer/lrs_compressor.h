// The encoder of compressed record payloads: what decompress_lrs reads back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stavemoor::dat_writer {

// Declared size (u32) followed by the token stream. A greedy matcher over the
// 4 KiB window with short hash chains: linear in the input, modest ratio.
// Inputs are limited to 4 GiB - 1 by the 32-bit declared size.
[[nodiscard]] std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> bytes);

}  // namespace stavemoor::dat_writer
