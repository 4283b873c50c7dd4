// What world to generate: the seed, the landblock rectangle, how many models
// and scenes, and how large each archive should grow with filler records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stavemoor::worldgen {

struct WorldOptions {
  std::uint64_t seed = 1;
  // Landblock rectangle, inclusive. x and y stay within 0x00..0xFE.
  std::uint8_t x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  std::uint32_t gfx_objs = 0;      // 0x01 meshes
  std::uint32_t setup_models = 0;  // 0x02 multi-part models
  std::uint32_t scenes = 0;        // 0x12 Scene records
  std::uint32_t scene_types = 0;   // entries of the Region's scene table
  // Approximate archive sizes in bytes; filler records are added until the
  // archive reaches them (an archive already larger gets no filler).
  std::uint64_t portal_bytes = 0;
  std::uint64_t cell_bytes = 0;
  std::uint64_t local_bytes = 0;

  std::uint32_t landblock_count() const {
    return static_cast<std::uint32_t>(x_hi - x_lo + 1) *
           static_cast<std::uint32_t>(y_hi - y_lo + 1);
  }
};

// "tiny", "small", "medium" or "retail"; nothing for another name.
[[nodiscard]] std::optional<WorldOptions> preset(std::string_view name);

// The last valid landblock index along either axis: 0xFF is kept out so no
// cell record id can look modder-allocated (0x01..0x78 then 0xFF).
inline constexpr std::uint8_t kMaxLandblockIndex = 0xFE;
inline constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace stavemoor::worldgen
