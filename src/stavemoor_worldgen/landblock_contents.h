// What stands on each landblock besides scenery: towns and homesteads with
// their buildings (LandblockInfo with BuildInfo and portals into interior
// cells), camps of static objects, and dungeons of many interior cells. The
// interior cell records (id lb << 16 | 0x0100 + n) fill the cell archive the
// way a client's building and dungeon interiors do.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavemoor/dat/landblock.h"
#include "terrain.h"
#include "world_plan.h"

namespace stavemoor::worldgen {

enum class SiteKind : std::uint8_t { kWild, kCamp, kHomestead, kTown, kDungeon };

struct Site {
  SiteKind kind = SiteKind::kWild;
  std::vector<std::uint32_t> building_cells;  // interior cells behind each building
  std::uint32_t interior_cells() const;
};

inline constexpr std::uint32_t kFirstInteriorCell = 0x0100;
// Keeps interior ids clear of the two landblock records (0xFFFE, 0xFFFF).
inline constexpr std::uint32_t kMaxInteriorCells = 0xF000;

Site plan_site(const WorldPlan& plan, const Terrain& terrain, std::uint16_t lb);

// The landblock's LandblockInfo, or nothing for a wild landblock without
// interior cells. `cells` counts all its interior cells (buildings' first).
[[nodiscard]] std::optional<dat::landblock::LandblockInfo> make_landblock_info(
    const WorldPlan& plan, const Terrain& terrain, std::uint16_t lb, const Site& site,
    std::uint32_t cells);

// Interior cell `index` (0-based) of a landblock with `cells` of them.
std::vector<std::uint8_t> make_interior_cell(const WorldPlan& plan, std::uint16_t lb,
                                             std::uint32_t index, std::uint32_t cells);

inline std::uint32_t interior_cell_id(std::uint16_t lb, std::uint32_t index) {
  return static_cast<std::uint32_t>(lb) << 16 | (kFirstInteriorCell + index);
}

}  // namespace stavemoor::worldgen
