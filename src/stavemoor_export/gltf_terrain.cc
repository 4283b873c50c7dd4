/*
 * Builds a landblock's coloured ground mesh from its packed terrain words and height values. One
 * pass writes a position and a colour for each grid vertex, in row order, and notes those with a
 * road; a second pass joins them into two triangles per cell. Both passes must number vertices the
 * same way, since the indices depend on it.
 */
#include "gltf_terrain.h"

#include <cmath>

#include "gltf_frame.h"
#include "stavemoor/scenery_bake/height.h"

namespace stavemoor::exports::gltf {
namespace {

constexpr std::uint32_t kSide = scenery_bake::kVerticesPerSide;
constexpr float kCellMetres = 24.0f;
constexpr std::uint16_t kRoadBits = 0x3;
constexpr int kTypeShift = 2;
constexpr std::uint16_t kTypeMask = 0x1F;

float linear_channel(std::uint8_t v) {
  // The sRGB curve has a straight part near black: 10 falls on it (10 / 255 is about 0.039), 11 on
  // the power curve.
  const double c = v / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

}  // namespace

std::array<float, 3> linear_rgb(pictures::Rgb c) {
  return {linear_channel(c.r), linear_channel(c.g), linear_channel(c.b)};
}

TerrainMesh terrain_mesh(std::uint16_t landblock, const scenery_bake::LandblockTerrain& terrain,
                         const scenery_bake::SceneTables& tables,
                         const pictures::TerrainColours& colours) {
  const scenery_bake::height::HeightGrid heights =
      scenery_bake::height::vertex_heights(tables.land_heights, terrain.height);
  TerrainMesh mesh;
  mesh.positions.reserve(3 * scenery_bake::kVertexCount);
  mesh.colours.reserve(3 * scenery_bake::kVertexCount);
  for (std::uint32_t i = 0; i < kSide; ++i)
    for (std::uint32_t j = 0; j < kSide; ++j) {
      const std::uint32_t v = i * kSide + j;
      const Vec3 p = to_gltf(kCellMetres * static_cast<float>(i),
                             kCellMetres * static_cast<float>(j), heights[v]);
      mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
      // Road bits lie lowest, the type above them: 0x2D is type 11 with road bits 1. The road
      // colour wins over the type's.
      const std::uint16_t word = terrain.terrain[v];
      const bool road = (word & kRoadBits) != 0;
      if (road) mesh.road_vertices.push_back(v);
      const auto rgb =
          linear_rgb(road ? pictures::palette::kRoad : colours[(word >> kTypeShift) & kTypeMask]);
      mesh.colours.insert(mesh.colours.end(), rgb.begin(), rgb.end());
    }
  // Counter-clockwise in (x, y) seen from above stays so in glTF's frame.
  mesh.indices.reserve(6 * 64);
  for (std::uint32_t x = 0; x + 1 < kSide; ++x)
    for (std::uint32_t y = 0; y + 1 < kSide; ++y) {
      // Cell (1, 2) gives v00 = 11, v10 = 20, v01 = 12, v11 = 21.
      const std::uint32_t v00 = x * kSide + y, v10 = v00 + kSide, v01 = v00 + 1, v11 = v10 + 1;
      if (scenery_bake::height::splits_along_main_diagonal(landblock, x, y))
        mesh.indices.insert(mesh.indices.end(), {v00, v10, v11, v00, v11, v01});
      else
        mesh.indices.insert(mesh.indices.end(), {v00, v10, v01, v10, v11, v01});
    }
  return mesh;
}

}  // namespace stavemoor::exports::gltf
