// A landblock's ground as a glTF mesh: its 9 x 9 vertices at their heights,
// each cell cut along the diagonal the engine's height triangles use, each
// vertex coloured by its terrain type, or as road.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/pictures/ground.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::exports::gltf {

struct TerrainMesh {
  std::vector<float>
      positions;  // 81 x (x, y, z), vertex (i, j) at (24 i, height, -24 j), index i * 9 + j
  std::vector<float> colours;                // 81 x linear RGB
  std::vector<std::uint32_t> indices;        // 128 triangles, counter-clockwise seen from above
  std::vector<std::uint32_t> road_vertices;  // indices i * 9 + j of the vertices with a road
};

[[nodiscard]] TerrainMesh terrain_mesh(std::uint16_t landblock,
                                       const scenery_bake::LandblockTerrain& terrain,
                                       const scenery_bake::SceneTables& tables,
                                       const pictures::TerrainColours& colours);

// An sRGB colour as glTF's linear factors.
[[nodiscard]] std::array<float, 3> linear_rgb(pictures::Rgb c);

}  // namespace stavemoor::exports::gltf
