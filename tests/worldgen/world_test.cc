// Generated worlds: the same options give the same bytes, every record the
// bake reads decodes, the terrain looks like land, and the world bakes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/worldgen/generate_world.h"
#include "stavemoor/worldgen/world_options.h"
#include "support/scratch_dir.h"
#include "trig.h"

namespace stavemoor::worldgen {
namespace {

using dat::DatDatabase;
using stavemoor::testing::ScratchDir;

// `name` of the preset must exist, since the result is dereferenced unchecked; only the seed
// differs from the preset.
WorldOptions tiny(std::uint64_t seed) {
  WorldOptions o = *preset("tiny");
  o.seed = seed;
  return o;
}

// A 6 x 6 block with the tiny preset's models: room for towns and roads.
WorldOptions six_by_six() {
  // Both bounds are inclusive: x runs 0x40 to 0x45 and y 0x60 to 0x65, which makes 36 landblocks.
  WorldOptions o = tiny(5);
  o.x_lo = 0x40, o.x_hi = 0x45, o.y_lo = 0x60, o.y_hi = 0x65;
  return o;
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: the failure is
// recorded, but the calling test carries on.
void generate(const WorldOptions& o, const std::filesystem::path& dir) {
  const auto report = generate_world(o, dir);
  ASSERT_TRUE(report.has_value()) << report.error().message();
}

DatDatabase open(const std::filesystem::path& path) {
  auto db = DatDatabase::open(path.string());
  if (!db) ADD_FAILURE() << path << ": " << db.error().to_string();
  return std::move(*db);
}

// The top byte of an id is its kind and the next byte must be 0xFF: 0x01FF0005 matches, while
// 0x0100FF05 does not.
bool modder_allocated(std::uint32_t id) {
  const std::uint32_t kind = id >> 24;
  return kind >= 0x01 && kind <= 0x78 && ((id >> 16) & 0xFF) == 0xFF;
}

// Ids of the landblocks in the inclusive rectangle, x in the high byte and y in the low one: x
// 0x40 and y 0x60 give 0x4060.
std::vector<std::uint16_t> landblocks_of(const WorldOptions& o) {
  std::vector<std::uint16_t> out;
  for (int x = o.x_lo; x <= o.x_hi; ++x)
    for (int y = o.y_lo; y <= o.y_hi; ++y) out.push_back(static_cast<std::uint16_t>(x << 8 | y));
  return out;
}

// Two worlds share seed 7, so any dependence on time, addresses or the directory's name shows up
// as differing bytes; seed 8 must change each of the three files.
TEST(WorldgenTest, SameSeedGivesSameBytesAndAnotherSeedAnotherWorld) {
  ScratchDir a, b, c;
  generate(tiny(7), a.path());
  generate(tiny(7), b.path());
  generate(tiny(8), c.path());
  std::uintmax_t total = 0;
  for (const std::string_view name : {kPortalFile, kCellFile, kLocalFile}) {
    SCOPED_TRACE(name);
    const std::string first = stavemoor::testing::read_file(a.path() / name);
    EXPECT_EQ(first, stavemoor::testing::read_file(b.path() / name));
    EXPECT_NE(first, stavemoor::testing::read_file(c.path() / name));
    total += first.size();
  }
  EXPECT_LT(total, 1u << 20) << "the tiny preset stays under 1 MiB";
}

TEST(WorldgenTest, EveryRecordTheBakeReadsDecodes) {
  ScratchDir dir;
  const WorldOptions o = tiny(11);
  generate(o, dir.path());
  const DatDatabase portal = open(dir.path() / kPortalFile);
  const DatDatabase cell = open(dir.path() / kCellFile);
  const DatDatabase local = open(dir.path() / kLocalFile);

  // No record in any of the three databases may have an id in the range that modder_allocated
  // describes.
  for (const DatDatabase* db : {&portal, &cell, &local})
    for (const auto& [id, entry] : db->directory())
      EXPECT_FALSE(modder_allocated(id)) << std::hex << id;

  // Reports a missing record and goes on with an empty one. EXPECT_TRUE is used because
  // ASSERT_TRUE cannot stand in a lambda that returns a value.
  auto bytes = [&](std::uint32_t id) {
    auto b = portal.get_file(id);
    EXPECT_TRUE(b.has_value()) << std::hex << id;
    return b ? std::move(*b) : std::vector<std::uint8_t>{};
  };
  std::size_t models = 0, scenes = 0;
  for (const auto& [id, entry] : portal.directory()) {
    SCOPED_TRACE(::testing::Message() << "record 0x" << std::hex << id);
    const std::vector<std::uint8_t> record = bytes(id);
    // The top byte of the id selects the decoder. Records of a kind without a case are still
    // fetched, but not decoded.
    switch (id >> 24) {
      case 0x01: {
        auto obj = dat::file_type::GfxObj::unpack(record);
        ASSERT_TRUE(obj.has_value()) << obj.error().to_string();
        EXPECT_GE(obj->vertex_array.vertices.size(), 20u);
        EXPECT_LE(obj->vertex_array.vertices.size(), 500u);
        EXPECT_FALSE(obj->polygons_a.empty());
        EXPECT_TRUE(obj->bsp_a.has_value());
        ++models;
        break;
      }
      case 0x02: {
        auto model = dat::file_type::SetupModel::unpack(record);
        ASSERT_TRUE(model.has_value()) << model.error().to_string();
        EXPECT_FALSE(model->parts.empty());
        // A part is an id in the same portal file; one that leads nowhere would decode here
        // without complaint, so it is looked up.
        for (std::uint32_t part : model->parts) EXPECT_TRUE(portal.directory().contains(part));
        ++models;
        break;
      }
      case 0x12: {
        auto scene = dat::file_type::Scene::unpack(record);
        ASSERT_TRUE(scene.has_value()) << scene.error().to_string();
        EXPECT_GE(scene->objects.size(), 1u);
        EXPECT_LE(scene->objects.size(), 20u);
        ++scenes;
        break;
      }
      case 0x13: {
        auto region = dat::file_type::Region::unpack(record);
        ASSERT_TRUE(region.has_value()) << region.error().to_string();
        EXPECT_EQ(region->terrain_desc.terrain_types.size(), 32u);
        ASSERT_TRUE(region->scene_desc.has_value());
        for (const auto& type : region->scene_desc->scene_types)
          for (std::uint32_t scene : type.scene_ids)
            EXPECT_TRUE(portal.directory().contains(scene));
        break;
      }
    }
  }
  // Kinds 0x01 and 0x02 share one counter, hence the sum. Equality catches surplus records as well
  // as missing ones.
  EXPECT_EQ(models, o.gfx_objs + o.setup_models);
  EXPECT_EQ(scenes, o.scenes);

  for (std::uint16_t lb : landblocks_of(o)) {
    SCOPED_TRACE(::testing::Message() << "landblock 0x" << std::hex << lb);
    auto terrain = cell.get_file(dat::landblock::cell_landblock_id(lb));
    ASSERT_TRUE(terrain.has_value());
    EXPECT_TRUE(dat::landblock::CellLandblock::unpack(*terrain).has_value());
    // The terrain record is required for each landblock, but the info record may be absent and is
    // decoded only where it exists.
    if (auto info = cell.get_file(dat::landblock::landblock_info_id(lb))) {
      EXPECT_TRUE(dat::landblock::LandblockInfo::unpack(*info).has_value());
    }
  }
}

TEST(WorldgenTest, TerrainHasHillsRoadsAndBuildingsAndBakesToScenery) {
  ScratchDir dir;
  const WorldOptions o = six_by_six();
  generate(o, dir.path());
  auto world = baker::Baker::open(dir.path().string());
  ASSERT_TRUE(world) << world.error().message();
  std::set<int> terrain_types, heights;
  std::size_t road_vertices = 0, footprints = 0, placements = 0, steepest = 0;
  for (std::uint16_t lb : landblocks_of(o)) {
    const auto inputs = world->load_landblock(lb);
    // Two layers are checked: the load must succeed and it must have found a landblock. The code
    // below dereferences both.
    ASSERT_TRUE(inputs && *inputs);
    EXPECT_FALSE((*inputs)->buildings_error);
    const scenery_bake::LandblockTerrain& terrain = (*inputs)->terrain;
    for (int x = 0; x < 9; ++x)
      for (int y = 0; y < 9; ++y) {
        // Vertices are stored column by column, nine to a column: (2, 3) is at 2 * 9 + 3 = 21. So
        // i + 9 is the neighbour in x and i + 1 the one in y.
        const int i = x * 9 + y;
        // Bits 2 to 6 hold the terrain type and the two lowest bits the road: 0x2E gives type 11
        // and road 2.
        terrain_types.insert((terrain.terrain[i] >> 2) & 0x1F);
        heights.insert(terrain.height[i]);
        road_vertices += (terrain.terrain[i] & 3) != 0;
        // The last column has no neighbour inside the landblock: at x = 8 the index i + 9 would be
        // 81 or more, past the grid. Steps across landblock borders are not measured.
        if (x < 8)
          steepest =
              std::max<std::size_t>(steepest, std::abs(terrain.height[i] - terrain.height[i + 9]));
        // At y = 8 the index i + 1 is no neighbour but the start of the next column: (0, 8) is 8,
        // and 9 is (1, 0).
        if (y < 8)
          steepest =
              std::max<std::size_t>(steepest, std::abs(terrain.height[i] - terrain.height[i + 1]));
      }
    footprints += (*inputs)->footprints.size();
    placements += world->place(**inputs, scenery_bake::BakeMode::kAceCompat).value().size();
  }
  EXPECT_GE(terrain_types.size(), 4u);
  EXPECT_GE(heights.size(), 20u) << "hills, not a plain";
  EXPECT_LE(steepest, 40u) << "neighbouring vertices rise smoothly";
  EXPECT_GT(road_vertices, 0u);
  EXPECT_GT(footprints, 0u);
  // This bounds the sum over the 36 landblocks at more than 360, an average above ten; a single
  // landblock may have none.
  EXPECT_GT(placements, 36u * 10) << "scenery on most landblocks";
}

TEST(WorldgenTest, SinCosAgreesWithTheMathLibrary) {
  // Covers zero, the quarter and half turn, angles in between, a negative one, a full turn, and
  // 100 radians, almost 16 turns, where reducing the angle matters most.
  for (double angle : {0.0, 0.5, kPi / 6, kPi / 2, 2.0, kPi, -3 * kPi / 4, 4.5, 2 * kPi, 100.0}) {
    SCOPED_TRACE(angle);
    const SinCos sc = sin_cos(angle);
    // The tolerance is absolute, so it also works at kPi, where the sine is almost but not exactly
    // zero.
    EXPECT_NEAR(sc.sin, std::sin(angle), 1e-14);
    EXPECT_NEAR(sc.cos, std::cos(angle), 1e-14);
  }
}

}  // namespace
}  // namespace stavemoor::worldgen
