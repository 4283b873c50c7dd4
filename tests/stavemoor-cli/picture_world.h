// A small world for the picture tests, written with the archive writer: one
// Scene whose tree is anchored on its vertex, so every accepted tree stands
// exactly on a vertex, 24 m apart.
//   kTrees:  flat, terrain type 0, a hall whose footprint is (120, 10)-(180, 70),
//            and the road bits of word 28, which the placement reads for cell (3, 4).
//   kEmpty:  flat, terrain type 1, whose empty scene list places nothing.
//   kNoTerrain has no terrain record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/dat_dir_fixture.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {

inline constexpr std::uint32_t kPictureScene = 0x12000001;
inline constexpr std::uint32_t kPictureTree = 0x01000001;  // mesh (-1, -1)..(1, 1)
inline constexpr std::uint32_t kPictureHall = 0x01000002;  // mesh (-30, -30)..(30, 30)
inline constexpr std::uint16_t kTrees = 0x2020;
inline constexpr std::uint16_t kEmpty = 0x2021;
inline constexpr std::uint16_t kNoTerrain = 0x2022;
inline constexpr double kHallX = 150, kHallY = 40;
inline constexpr std::size_t kRoadWord = 3 * 8 + 4;
inline constexpr double kRoadCellX = 84, kRoadCellY = 108;  // the centre of cell (3, 4)

inline void write_picture_world(const ScratchDir& dir) {
  DatDirRecords r;
  r.portal[kRegionId] = region_bytes(make_region({{0}, {1}}, {{kPictureScene}, {}}));
  const std::vector<dat::file_type::ObjectDesc> objects{make_object(kPictureTree, 0, 0)};
  r.portal[kPictureScene] = scene_bytes(objects);
  const std::vector<math::Vector3> tree{{-1, -1, 0}, {1, 1, 3}, {-1, 1, 0}, {1, -1, 0}, {0, 0, 5}};
  const std::vector<math::Vector3> hall{{-30, -30, 0}, {30, 30, 5}};
  r.portal[kPictureTree] = gfx_obj_bytes(tree);
  r.portal[kPictureHall] = gfx_obj_bytes(hall);

  auto trees = make_cell_landblock(kTrees, 0x0000, 3);
  trees.terrain[kRoadWord] |= 1;
  r.cell[cell_landblock_id(kTrees)] = cell_landblock_bytes(trees);
  const std::vector<Building> hall_at{{kPictureHall, {kHallX, kHallY, 0}}};
  r.cell[landblock_info_id(kTrees)] = landblock_info_bytes(kTrees, hall_at);
  r.cell[cell_landblock_id(kEmpty)] = cell_landblock_bytes(make_cell_landblock(kEmpty, 0x0004, 3));
  r.local[0x21000001] = {1, 2, 3, 4};
  write_dat_dir(dir.path(), r);
}

}  // namespace stavemoor::testing
