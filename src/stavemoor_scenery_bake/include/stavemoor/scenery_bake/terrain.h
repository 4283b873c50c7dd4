// What the placement reads of the world, as plain data: the Region's height
// and scene tables, and one landblock's terrain grid. The engine takes these
// rather than decoded records, so it builds and links without the archive
// reader and any source of terrain can feed it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace stavemoor::scenery_bake {

// The side of a landblock in metres, x east and y north from its south-west corner.
inline constexpr float kLandblockSide = 192.0f;
inline constexpr std::size_t kVerticesPerSide = 9;
inline constexpr std::size_t kVertexCount = kVerticesPerSide * kVerticesPerSide;
inline constexpr std::size_t kLandHeightCount = 256;

// The Region's tables the placement uses.
struct SceneTables {
  // Height of each of the 256 land height indices.
  std::array<float, kLandHeightCount> land_heights{};
  // Per terrain type: the scene-type index of each scene-type slot.
  std::vector<std::vector<std::uint32_t>> terrain_scene_types;
  // Per scene type: the Scene ids it draws from. Nothing when the Region has
  // no scene part at all, which places nothing anywhere.
  std::optional<std::vector<std::vector<std::uint32_t>>> scene_types;
};

// One landblock's 9 x 9 vertex grid, x-major (index = x * 9 + y).
struct LandblockTerrain {
  // Bits 0-1 road, 2-6 terrain type, 11-15 scene-type slot.
  std::array<std::uint16_t, kVertexCount> terrain{};
  // Index into SceneTables::land_heights.
  std::array<std::uint8_t, kVertexCount> height{};
};

}  // namespace stavemoor::scenery_bake
