/*
 * Decides what stands on each landblock and builds its info record and interior cells. plan_site
 * comes first and fixes the kind of site and the cells of each building; the caller may then raise
 * the cell total, and make_landblock_info turns site and total into a record. make_interior_cell
 * needs neither result, only the landblock, an index and the total. Each of the three opens a
 * stream of its own, so they do not disturb one another, but within one of them the order of draws
 * shapes the output.
 */
#include "landblock_contents.h"

#include <algorithm>
#include <numeric>

#include "rng.h"
#include "stavemoor/scenery_bake/terrain.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "trig.h"

namespace stavemoor::worldgen {
namespace {

using dat::landblock::BuildInfo;
using dat::landblock::Frame;
using dat::landblock::LandblockInfo;
using dat::landblock::PortalInternal;
using dat::landblock::Stab;

// These are widths of adjoining slices of one roll in plan_site: on land, below 0.04 is a dungeon,
// up to 0.065 a homestead and up to 0.145 a camp. Off land, rolls from 0.04 up leave the site as
// it started.
constexpr double kDungeonChance = 0.04;
constexpr double kHomesteadChance = 0.025;
constexpr double kCampChance = 0.08;
constexpr float kLandblockSize = scenery_bake::kLandblockSide;
// Separate streams for the site's outline and for its details.
constexpr std::uint32_t kSiteStream = 0x20000, kDetailStream = 0x30000;

std::uint32_t pick(Rng& rng, const std::vector<std::uint32_t>& pool, std::uint32_t fallback) {
  // An empty pool returns the fallback without a draw, so whether a pool is empty also shifts the
  // later draws of that stream.
  return pool.empty() ? fallback : pool[rng.below(static_cast<std::uint32_t>(pool.size()))];
}

Frame frame_on_ground(const Terrain& terrain, std::uint16_t lb, float x, float y, double yaw) {
  // Takes the height of the nearest terrain vertex, 24 units apart, without interpolating.
  // Landblock 0x0203 with x = 50 gives 2 * 8 + 2 = 18. The clamp allows 8 because the far edge is
  // the next landblock's first vertex.
  const int gx = (lb >> 8) * 8 + std::clamp(saturating_cast<int>(x / 24 + 0.5f), 0, 8);
  const int gy = (lb & 0xFF) * 8 + std::clamp(saturating_cast<int>(y / 24 + 0.5f), 0, 8);
  return {{x, y, terrain.height(gx, gy)}, yaw_quaternion(yaw)};
}

std::vector<Stab> make_stabs(const WorldPlan& plan, const Terrain& terrain, std::uint16_t lb,
                             int count, Rng& rng) {
  std::vector<Stab> stabs;
  for (int i = 0; i < count; ++i) {
    const bool setup = rng.chance(0.3);
    const auto kind =
        static_cast<std::size_t>(rng.chance(0.6) ? ModelKind::kProp : ModelKind::kRock);
    const std::uint32_t id = setup ? pick(rng, plan.setups_by_kind[kind], plan.gfx_id(1))
                                   : pick(rng, plan.gfx_by_kind[kind], plan.gfx_id(1));
    // Separate declarators fix that x is drawn before y; as two arguments of one call their order
    // would be up to the compiler.
    const float x = rng.uniformf(4, kLandblockSize - 4), y = rng.uniformf(4, kLandblockSize - 4);
    stabs.push_back({id, frame_on_ground(terrain, lb, x, y, rng.uniform(0, 360))});
  }
  return stabs;
}

}  // namespace

std::uint32_t Site::interior_cells() const {
  return std::accumulate(building_cells.begin(), building_cells.end(), std::uint32_t{0});
}

Site plan_site(const WorldPlan& plan, const Terrain& terrain, std::uint16_t lb) {
  Rng rng = stream(plan.options.seed, Stream::kLandblock, kSiteStream | lb);
  Site site;
  if (terrain.is_town(lb)) {
    site.kind = SiteKind::kTown;
    // A building may get 0 cells and then has no interior and no portals.
    for (int b = rng.range(3, 12); b > 0; --b) site.building_cells.push_back(rng.below(13));
    return site;
  }
  const double roll = rng.unit();
  const bool land = terrain.is_land(lb);
  if (roll < kDungeonChance) {
    site.kind = SiteKind::kDungeon;
  } else if (land && roll < kDungeonChance + kHomesteadChance) {
    site.kind = SiteKind::kHomestead;
    for (int b = rng.range(1, 2); b > 0; --b) site.building_cells.push_back(rng.range(1, 4));
  } else if (land && roll < kDungeonChance + kHomesteadChance + kCampChance) {
    site.kind = SiteKind::kCamp;
  }
  return site;
}

std::optional<LandblockInfo> make_landblock_info(const WorldPlan& plan, const Terrain& terrain,
                                                 std::uint16_t lb, const Site& site,
                                                 std::uint32_t cells) {
  // A wild landblock that was handed extra cells still needs an info, so the kind alone does not
  // decide.
  if (site.kind == SiteKind::kWild && cells == 0) return std::nullopt;
  Rng rng = stream(plan.options.seed, Stream::kLandblock, kDetailStream | lb);
  LandblockInfo info;
  info.id = static_cast<std::uint32_t>(lb) << 16 | 0xFFFE;
  info.num_cells = cells;
  const auto& building_setups = plan.setups_by_kind[static_cast<std::size_t>(ModelKind::kBuilding)];
  const auto& building_gfx = plan.gfx_by_kind[static_cast<std::size_t>(ModelKind::kBuilding)];

  // Buildings on distinct plots of a 4 x 4 grid, squared to the compass with a little play.
  std::vector<int> plots(16);
  std::iota(plots.begin(), plots.end(), 0);
  std::uint32_t first_cell = 0;
  for (std::size_t b = 0; b < site.building_cells.size() && b < plots.size(); ++b) {
    // One step of a shuffle: picks among the plots not yet used, so no two buildings share one.
    // For b = 2 the draw covers positions 2 to 15.
    const std::size_t take = b + rng.below(static_cast<std::uint32_t>(plots.size() - b));
    std::swap(plots[b], plots[take]);
    // NOLINTNEXTLINE(bugprone-integer-division): the plot's row of a 4 x 4 grid
    const float x = 36 + 40 * static_cast<float>(plots[b] / 4) + rng.uniformf(-6, 6);
    // Plot 6 is row 1, column 2, centred on x = 76 and y = 116. Centres lie 40 apart and shift by
    // up to 6, so neighbours stay at least 28 apart.
    const float y = 36 + 40 * static_cast<float>(plots[b] % 4) + rng.uniformf(-6, 6);
    const double yaw = 90.0 * rng.below(4) + (rng.chance(0.3) ? rng.uniform(-10, 10) : 0.0);
    BuildInfo building;
    // The 0.7 chance is drawn only when both pools have entries; otherwise the filled one is used.
    // The fallback 0 is never reached, as that branch requires setups, while gfx_id(1) serves when
    // both pools are empty.
    building.model_id = !building_setups.empty() && (building_gfx.empty() || rng.chance(0.7))
                            ? pick(rng, building_setups, 0)
                            : pick(rng, building_gfx, plan.gfx_id(1));
    building.frame = frame_on_ground(terrain, lb, x, y, yaw);
    building.num_leaves = rng.range(1, 8);
    const std::uint32_t own = site.building_cells[b];
    // The limit is drawn anew before each pass, so moving it out of the loop would change the
    // later draws. A building with cells gets at least one portal and at most four, never more
    // than it has cells.
    for (std::uint32_t p = 0; own > 0 && p < std::min<std::uint32_t>(own, rng.range(1, 4)); ++p) {
      PortalInternal portal{
          .flags = static_cast<std::uint16_t>(rng.below(4)),
          .other_cell_id = static_cast<std::uint16_t>(kFirstInteriorCell + first_cell + p),
          .other_portal_id = static_cast<std::uint16_t>(p),
          .stab_list = {}};
      for (std::uint32_t c = 0; c < own && c < 8; ++c)
        portal.stab_list.push_back(static_cast<std::uint16_t>(kFirstInteriorCell + first_cell + c));
      building.portals.push_back(std::move(portal));
    }
    // Gives each building its own run of cells: with 3 and 5 cells the first owns 0 to 2 and the
    // second 3 to 7. The indexes after the last run are the extra cells.
    first_cell += own;
    info.buildings.push_back(std::move(building));
  }

  int stabs = 0;
  switch (site.kind) {
    case SiteKind::kTown:
      stabs = rng.range(4, 24);
      break;
    case SiteKind::kHomestead:
      stabs = rng.range(2, 10);
      break;
    case SiteKind::kCamp:
      stabs = rng.range(1, 6);
      break;
    case SiteKind::kDungeon:
      stabs = rng.range(0, 3);
      break;
    case SiteKind::kWild:
      break;
  }
  info.objects = make_stabs(plan, terrain, lb, stabs, rng);

  if (site.kind == SiteKind::kTown && rng.chance(0.4)) {
    info.pack_mask = dat::landblock::kPackMaskRestrictions;
    dat::landblock::RestrictionTable table{.bucket_size = 8, .tables = {}};
    // The right side of an assignment is evaluated first, so the value is drawn before the cell. A
    // cell drawn twice keeps the later value, and std::max avoids a draw from an empty range when
    // there are no cells.
    for (int k = rng.range(1, 4); k > 0; --k)
      table.tables[interior_cell_id(lb, rng.below(std::max<std::uint32_t>(cells, 1)))] =
          0x7F000000 + rng.below(5000);
    info.restriction_tables = std::move(table);
  }
  return info;
}

std::vector<std::uint8_t> make_interior_cell(const WorldPlan& plan, std::uint16_t lb,
                                             std::uint32_t index, std::uint32_t cells) {
  // Keyed by the cell's id, so a cell comes out the same whenever it is made, given the same plan
  // and total.
  Rng rng = stream(plan.options.seed, Stream::kInteriorCell, interior_cell_id(lb, index));
  const std::uint32_t id = interior_cell_id(lb, index);
  const bool has_stabs = rng.chance(0.4), has_restriction = rng.chance(0.05);
  const int surfaces = rng.range(1, 8), portals = rng.range(1, 6);
  // Keeps the upper bound between 2 and 120: a total of 300 gives 120, a total of 1 gives 2. The
  // ids listed may therefore repeat.
  const std::uint32_t visible_cap = std::min<std::uint32_t>(std::max<std::uint32_t>(cells, 2), 120);
  const int visible = rng.range(1, static_cast<int>(visible_cap));

  // An environment cell: flags, its surfaces, structure, position, portals
  // to its neighbours, the cells it can see and the objects inside it.
  dat_writer::ByteWriter w;
  w.u32(id);
  // Announces the optional parts at the end of the record, so each bit must match its block below;
  // with both present the value is 0xA.
  w.u32((has_stabs ? 0x2u : 0u) | (has_restriction ? 0x8u : 0u));
  w.u32(id);
  w.u8(static_cast<std::uint8_t>(surfaces));
  w.u8(static_cast<std::uint8_t>(portals));
  w.u16(static_cast<std::uint16_t>(visible));
  for (int s = 0; s < surfaces; ++s) w.u16(static_cast<std::uint16_t>(rng.below(6000)));
  w.u16(static_cast<std::uint16_t>(rng.below(4000)));  // environment
  w.u16(static_cast<std::uint16_t>(rng.below(64)));    // structure within it
  // A braced list is evaluated left to right, which fixes the order of the three draws.
  w.vector3(
      {rng.uniformf(0, kLandblockSize), rng.uniformf(0, kLandblockSize), rng.uniformf(-120, 0)});
  w.quaternion(yaw_quaternion(90.0 * rng.below(4)));
  for (int p = 0; p < portals; ++p) {
    w.u16(static_cast<std::uint16_t>(rng.below(4)));
    w.u16(static_cast<std::uint16_t>(rng.below(32)));
    w.u16(static_cast<std::uint16_t>(kFirstInteriorCell +
                                     rng.below(std::max<std::uint32_t>(cells, 1))));
    w.u16(static_cast<std::uint16_t>(rng.below(6)));
  }
  for (int v = 0; v < visible; ++v)
    w.u16(static_cast<std::uint16_t>(kFirstInteriorCell +
                                     rng.below(std::max<std::uint32_t>(cells, 1))));
  if (has_stabs) {
    const int stabs = rng.range(1, 12);
    w.u32(static_cast<std::uint32_t>(stabs));
    for (int s = 0; s < stabs; ++s) {
      // The 1 + is there because model numbers count from 1, as in write_portal.
      w.u32(plan.gfx_id(1 + rng.below(plan.options.gfx_objs)));
      w.vector3({rng.uniformf(-10, 10), rng.uniformf(-10, 10), 0});
      w.quaternion(yaw_quaternion(rng.uniform(0, 360)));
    }
  }
  if (has_restriction) w.u32(0x7F000000 + rng.below(5000));
  return std::move(w).take();
}

}  // namespace stavemoor::worldgen
