// The two records the cell archive holds per landblock: the terrain grid
// (CellLandblock, id lb<<16 | 0xFFFF) and the buildings (LandblockInfo, lb<<16 | 0xFFFE).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/dat_error.h"

namespace stavemoor::dat::landblock {

inline constexpr int kVerticesPerSide = 9;
inline constexpr int kVertexCount = kVerticesPerSide * kVerticesPerSide;  // x-major: x * 9 + y
// id, has_objects, 81 terrain words, 81 height bytes, one padding byte.
inline constexpr std::size_t kCellLandblockSize = 4 + 4 + 2 * kVertexCount + kVertexCount + 1;
// LandblockInfo::pack_mask bit: a RestrictionTable follows the buildings.
inline constexpr std::uint16_t kPackMaskRestrictions = 0x1;

// Record ids of a landblock's two records in the cell archive; `landblock`
// is the 16-bit packed key (x index high byte, y index low byte).
constexpr std::uint32_t cell_landblock_id(std::uint16_t landblock) {
  return std::uint32_t{landblock} << 16 | 0xFFFF;
}
constexpr std::uint32_t landblock_info_id(std::uint16_t landblock) {
  return std::uint32_t{landblock} << 16 | 0xFFFE;
}
// The landblock whose terrain record `id` is, if it is one.
constexpr std::optional<std::uint16_t> landblock_of_terrain_id(std::uint32_t id) {
  if (cell_landblock_id(static_cast<std::uint16_t>(id >> 16)) != id) return std::nullopt;
  return static_cast<std::uint16_t>(id >> 16);
}

// Same layout as graphics::Frame; its context lines name this module.
struct STAVEMOOR_EXPORT Frame {
  math::Vector3 origin;
  math::Quaternion orientation;
  friend bool operator==(const Frame&, const Frame&) = default;

  [[nodiscard]] static DecodeResult<Frame> read(Cursor& cursor);
};

struct STAVEMOOR_EXPORT CellLandblock {
  std::uint32_t id = 0;
  std::uint32_t has_objects = 0;
  // Terrain word per vertex: bits 0-1 road, 2-6 terrain type, 11-15 scene-type slot.
  std::array<std::uint16_t, kVertexCount> terrain{};
  // Index into the Region's land height table per vertex.
  std::array<std::uint8_t, kVertexCount> height{};
  friend bool operator==(const CellLandblock&, const CellLandblock&) = default;

  [[nodiscard]] static DatResult<CellLandblock> unpack(std::span<const std::uint8_t> bytes);
};

struct Stab {
  std::uint32_t id = 0;
  Frame frame;
  friend bool operator==(const Stab&, const Stab&) = default;
};

struct PortalInternal {
  std::uint16_t flags = 0;
  std::uint16_t other_cell_id = 0;
  std::uint16_t other_portal_id = 0;
  std::vector<std::uint16_t> stab_list;
  friend bool operator==(const PortalInternal&, const PortalInternal&) = default;
};

struct BuildInfo {
  std::uint32_t model_id = 0;
  Frame frame;
  std::uint32_t num_leaves = 0;
  std::vector<PortalInternal> portals;
  friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

struct RestrictionTable {
  std::uint16_t bucket_size = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> tables;  // a repeated key keeps its last value
  friend bool operator==(const RestrictionTable&, const RestrictionTable&) = default;
};

struct STAVEMOOR_EXPORT LandblockInfo {
  std::uint32_t id = 0;
  std::uint32_t num_cells = 0;
  std::vector<Stab> objects;
  std::uint16_t pack_mask = 0;
  std::vector<BuildInfo> buildings;
  std::optional<RestrictionTable> restriction_tables;  // present when pack_mask bit 0 is set
  friend bool operator==(const LandblockInfo&, const LandblockInfo&) = default;

  [[nodiscard]] static DatResult<LandblockInfo> unpack(std::span<const std::uint8_t> bytes);
};

}  // namespace stavemoor::dat::landblock
