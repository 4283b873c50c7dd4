// One placement as a row of every export format: the same columns, in the
// same order, in GeoPackage, CSV and GeoJSON (docs/export.md lists them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::exports {

inline constexpr std::array<std::string_view, 17> kColumns = {"landblock",
                                                              "placement",
                                                              "obj_id",
                                                              "world_x",
                                                              "world_y",
                                                              "x",
                                                              "y",
                                                              "z",
                                                              "qw",
                                                              "qx",
                                                              "qy",
                                                              "qz",
                                                              "scale",
                                                              "heading",
                                                              "source_cell_x",
                                                              "source_cell_y",
                                                              "source_obj_idx"};

// A landblock's side in metres, the engine's; world metres grow east (x) and
// north (y) from the south-west corner of landblock 0x0000.
inline constexpr double kLandblockMetres = scenery_bake::kLandblockSide;

struct PlacementRow {
  std::uint16_t landblock = 0;
  std::uint32_t placement = 0;  // 0-based position in the landblock's file
  scenery_bake::Placement p;
  double world_x = 0, world_y = 0;  // 192 * landblock x (or y) + x (or y), in double
  double heading = 0;               // degrees from +x towards +y, 0 <= h < 360 (NaN from NaN)
};

[[nodiscard]] PlacementRow placement_row(std::uint16_t landblock, std::uint32_t index,
                                         const scenery_bake::Placement& p);

// The heading of a placement's quaternion (w, 0, 0, z) in degrees, as the
// web map's tooltip shows it.
[[nodiscard]] double heading_degrees(const scenery_bake::Placement& p);

// A double with six decimals, correctly rounded (half to even from its exact
// value), as the placement files print their floats; empty for NaN and infinities.
void append_fixed6(std::string& out, double value);

// What a text format writes for each column of a row. Text columns
// (landblock, obj_id) come as their bare text; a number that is not finite
// comes as an empty cell, which CSV leaves empty and GeoJSON writes as null.
struct RowCells {
  std::array<std::string, kColumns.size()> cells;
  static constexpr std::array<bool, kColumns.size()> kIsText = {
      true,  false, true,  false, false, false, false, false, false,
      false, false, false, false, false, false, false, false};
};
void row_cells(const PlacementRow& row, RowCells& out);

}  // namespace stavemoor::exports
