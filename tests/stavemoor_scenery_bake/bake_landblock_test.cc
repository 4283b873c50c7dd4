/*
 * Bakes one landblock's scenery from tables built in memory and checks which objects are placed,
 * where, and why the others are dropped. BakeLandblockTest holds the region tables, the terrain,
 * the scene and mesh fakes and the footprints; a test edits these, and bake() then passes them all
 * to bake_landblock_impl. To aim an object at a chosen spot, anchor_for inverts the quarter turn
 * of its vertex, using scenery_hash, whose draws are themselves checked against fixed values.
 * Placements are compared by bit pattern, so a number one float step off fails. The last tests
 * attach a RecordingObserver and match its reports to the placements.
 */
#include "stavemoor/scenery_bake/bake_landblock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "scenery_hash.h"

namespace stavemoor::scenery_bake {
namespace {

using ObjectDesc = SceneObject;
using math::Vector3;
using testing::ElementsAre;
namespace hash = scenery_hash;

constexpr std::uint32_t kLandblockId = 0x7D640000;  // bx = 125, by = 100
constexpr std::uint32_t kSceneId = 0x12000001;
constexpr std::uint32_t kModelId = 0x01000ABC;
constexpr std::uint32_t kNoMeshId = 0x03000001;
// Terrain type 1, slot 0: its scene type has an empty scene list.
constexpr std::uint16_t kNoScene = 0x0004;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

// Comparing bit patterns is stricter than ==: +0 and -0 differ, and a NaN equals the same NaN. The
// scale cases below depend on the sign of a zero.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
float up(float f) { return std::nextafter(f, kInf); }
float down(float f) { return std::nextafter(f, -kInf); }

using PlacementBits = std::array<std::uint32_t, 12>;

// Floats go in as bit patterns and integers as they are, so one EXPECT_EQ covers all twelve
// numbers. A field added to Placement has to be added here too, or these comparisons would not see
// it.
PlacementBits bits(const Placement& p) {
  return {p.obj_id,      bits(p.x),       bits(p.y),       bits(p.z),
          bits(p.qw),    bits(p.qx),      bits(p.qy),      bits(p.qz),
          bits(p.scale), p.source_cell_x, p.source_cell_y, p.source_obj_idx};
}

std::vector<PlacementBits> bits(const std::vector<Placement>& placements) {
  std::vector<PlacementBits> out;
  for (const Placement& p : placements) out.push_back(bits(p));
  return out;
}

std::vector<std::uint32_t> object_indices(const std::vector<Placement>& placements) {
  std::vector<std::uint32_t> out;
  for (const Placement& p : placements) out.push_back(p.source_obj_idx);
  return out;
}

class FakeScenes : public SceneLookup {
 public:
  std::optional<std::span<const ObjectDesc>> scene_objects(std::uint32_t id) override {
    // Recorded before the lookup, so a request for a Scene that isn't there still counts. The span
    // returned below points into the map's own vector; changing that Scene's objects while a bake
    // runs could leave it dangling.
    requested.push_back(id);
    const auto it = scenes.find(id);
    if (it == scenes.end()) return std::nullopt;
    return std::span<const ObjectDesc>(it->second);
  }
  std::map<std::uint32_t, std::vector<ObjectDesc>> scenes;
  std::vector<std::uint32_t> requested;
};

class FakeMeshes : public MeshLookup {
 public:
  std::optional<MeshView> mesh(std::uint32_t obj_id) override {
    const auto it = meshes.find(obj_id);
    if (it == meshes.end()) return std::nullopt;
    return MeshView{.vertices = it->second, .outline = {}};
  }
  std::map<std::uint32_t, std::vector<Vector3>> meshes;
};

// Noise is keyed by vertex numbers that run on across landblocks, eight to each: vertex (3, 5) is
// (1003, 805). As a landblock has nine vertices a side, its vertex 8 has the same number as vertex
// 0 of the next one, and both get the same noise.
hash::VertexNoise noise_at(std::uint32_t x, std::uint32_t y) {
  return hash::vertex_noise(125 * 8 + x, 100 * 8 + y);
}

// The anchor that vertex (x, y)'s quarter turn carries to (px, py); exact for
// the positions used here.
Vector3 anchor_for(std::uint32_t x, std::uint32_t y, float px, float py) {
  // This undoes the turn. Vertex (3, 5) stands at (72, 120) with quad 0.89, so for (84, 108) dx =
  // 12 and dy = -12 give the anchor (12, 12). The bake turns an anchor (a, b) there into the
  // offset (b, -a), which is (12, -12) again.
  const double quad = noise_at(x, y).quad;
  const float dx = px - static_cast<float>(x * 24), dy = py - static_cast<float>(y * 24);
  if (quad >= 0.75) return {-dy, dx, 0};
  if (quad >= 0.5) return {-dx, -dy, 0};
  if (quad >= 0.25) return {dy, -dx, 0};
  return {dx, dy, 0};
}

// Always drawn, unscaled, unturned; its mesh spans 2 x 2 units around the anchor.
ObjectDesc object_at(Vector3 anchor) {
  ObjectDesc o;
  o.obj_id = kModelId;
  o.anchor_x = anchor.x;
  o.anchor_y = anchor.y;
  o.frequency = 1;
  o.min_scale = o.max_scale = 1;
  // Slopes are angles in radians, and 1.6 is above pi / 2 (about 1.571), so no ground is too steep
  // for this object in strict mode.
  o.max_slope = 1.6f;
  return o;
}

// Placed from the worked example's vertex (3, 5), at landblock position (px, py).
ObjectDesc object_at(float px, float py) { return object_at(anchor_for(3, 5, px, py)); }

// Repeatable pseudo-random floats in [lo, hi), for busy landblocks.
class Draws {
 public:
  explicit Draws(std::uint32_t seed) : seed_(seed) {}
  float operator()(float lo, float hi) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence everywhere.
    // Dropping the low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 =
    // 16777216 keeps the factor below 1.
    seed_ = seed_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t seed_;
};

// A terrain type's scene types by slot, and a scene type's Scenes.
std::vector<std::uint32_t> terrain_type(std::vector<std::uint32_t> scene_type_indices) {
  return scene_type_indices;
}
std::vector<std::uint32_t> scene_type(std::vector<std::uint32_t> scene_ids) { return scene_ids; }

TEST(SceneryHashTest, ConstantsHaveTheirExactValues) {
  // 2^-32 has the bits 0x3DF0000000000000, so this scale is slightly smaller; 2^-32 itself would
  // fail here.
  EXPECT_EQ(bits(hash::kUnitScale), 0x3DEFFFFFF79322D5u);
  EXPECT_EQ(bits(hash::kDegreesToRadians),
            bits(std::strtod("0.0174532998353242874145507812500", nullptr)));
}

TEST(SceneryHashTest, MatchesReferenceDrawsForLandblock7D64) {
  // Decimals are the shortest strings that read back as the same f64.
  struct Case {
    std::uint32_t x, y, h;
    const char* unit_h;
    std::uint32_t base;
    const char* freq_noise;
    std::uint32_t mul;
    const char *quad, *rnd_offset_x, *rnd_scale;
  };
  const Case cases[] = {
      {0, 0, 0x74B3E299, "0.4558698223609157", 0x96B7AB98, "0.883131905336665", 0xE3865549,
       "0.6640141266966519", "0.18979984526688023", "0.2208232065001676"},
      {3, 5, 0xB45C1034, "0.7045297633188976", 0xECE9DC04, "0.8959365840098082", 0xBA6801B0,
       "0.8902774061992585", "0.5131772648102666", "0.5025742394210518"},
      {8, 8, 0xD5C6AD69, "0.8350628131802885", 0xE6AEB9E8, "0.9096060119780564", 0x78AA15C9,
       "0.14247276666505512", "0.7891834768949673", "0.45822652478577014"},
  };
  const auto f64 = [](const char* text) { return bits(std::strtod(text, nullptr)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertex (" << c.x << ", " << c.y << ")");
    // 1000 and 800 are 125 * 8 and 100 * 8, the same base that noise_at adds for this landblock.
    EXPECT_EQ(hash::scene_choice_hash(1000 + c.x, 800 + c.y), c.h);
    EXPECT_EQ(bits(hash::unit(c.h)), f64(c.unit_h));
    const hash::VertexNoise n = noise_at(c.x, c.y);
    EXPECT_EQ(n.base, c.base);
    EXPECT_EQ(bits(n.freq_noise), f64(c.freq_noise));
    EXPECT_EQ(n.mul, c.mul);
    EXPECT_EQ(bits(n.quad), f64(c.quad));
    EXPECT_EQ(bits(hash::rnd(n, 0, hash::kSaltOffsetX)), f64(c.rnd_offset_x));
    EXPECT_EQ(bits(hash::rnd(n, 0, hash::kSaltScale)), f64(c.rnd_scale));
  }
}

// The worked example: terrain type 0 leads to scene type 0 ([kSceneId]), type 1
// to scene type 1 (no scenes); only vertex (3, 5) has type 0. Flat height 50.
class BakeLandblockTest : public testing::Test {
 protected:
  BakeLandblockTest() {
    region_.land_heights[0] = 50;
    region_.terrain_scene_types = {terrain_type({0}), terrain_type({1})};
    region_.scene_types.emplace({scene_type({kSceneId}), scene_type({})});
    use_only_vertex(3, 5);
    meshes_.meshes[kModelId] = {{-1, -1, 0}, {1, 1, 2}};
  }

  // Height index i stands 0.75 * i high: bumpy ground from varied indices.
  void ramp_land_heights() {
    for (std::size_t i = 0; i < region_.land_heights.size(); ++i)
      region_.land_heights[i] = static_cast<float>(i) * 0.75f;
  }

  void use_only_vertex(std::uint32_t x, std::uint32_t y) {
    // Refilling the whole array also clears words and road bits left by an earlier case. kNoScene
    // has its two low bits, the road bits, clear, so the filled ground is not road. Vertices are
    // stored x first, nine to a column: (3, 5) is word 32.
    cell_.terrain.fill(kNoScene);
    cell_.terrain[x * 9 + y] = 0;
  }

  std::vector<Placement> bake(bool strict = false) {
    return bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_, footprints_,
                               strict ? BakeMode::kStrict : BakeMode::kAceCompat);
  }

  // The one candidate is placed exactly at (px, py), or dropped.
  void expect_placed_at(bool placed, float px, float py) {
    const auto placements = bake();
    // Guards placements[0] below when the bake comes back empty. A failed ASSERT returns from this
    // helper only, so a calling loop still goes on to its next case.
    ASSERT_EQ(placements.size(), placed ? 1u : 0u);
    if (placed) {
      EXPECT_EQ(bits(placements[0].x), bits(px));
      EXPECT_EQ(bits(placements[0].y), bits(py));
    }
  }

  SceneTables region_;
  LandblockTerrain cell_;
  FakeScenes scenes_;
  FakeMeshes meshes_;
  std::vector<Rect> footprints_;
};

TEST_F(BakeLandblockTest, WorkedExampleInBothModes) {
  ObjectDesc a = object_at({12, 12, 0});
  a.offset_range_x = a.offset_range_y = 6;
  const ObjectDesc b = object_at({12, 12, 0});
  ObjectDesc c = object_at({20, 4, 0});
  c.frequency = 0.5f;
  scenes_.scenes[kSceneId] = {a, b, c};

  // Object a's first offset draw is 0.51318, so its anchor x becomes 12 + 0.51318 * 6 = 15.07906.
  // The quarter turn makes that the distance below the vertex at y = 120: 104.92094. Object b has
  // no such range and lands on (84, 108). Object c is missing because its frequency of 0.5 lies
  // under the vertex's noise, 0.896.
  const float x0 = std::bit_cast<float>(0x42AAC28Eu), y0 = std::bit_cast<float>(0x42D1D785u);
  EXPECT_EQ(bits(x0), bits(std::strtof("85.37999", nullptr)));
  EXPECT_EQ(bits(y0), bits(std::strtof("104.92094", nullptr)));
  const std::vector<Placement> expected = {
      {kModelId, x0, y0, 50, 1, 0, 0, 0, 1, 3, 5, 0},
      {kModelId, 84, 108, 50, 1, 0, 0, 0, 1, 3, 5, 1},
  };
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "ace-compat");
    EXPECT_EQ(bits(bake(strict)), bits(expected));
  }

  // Both candidates lie in cell (3, 4), whose road test reads word 3 * 8 + 4.
  cell_.terrain[28] |= 1;
  // Word 28 is also the terrain of vertex (3, 1), as 3 * 9 + 1 = 28. The road bit leaves its
  // terrain type at 1, so that vertex still draws nothing, and vertex (3, 5) keeps its own word.
  // The empty result therefore comes from the road test.
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "ace-compat");
    EXPECT_TRUE(bake(strict).empty());
  }
}

TEST_F(BakeLandblockTest, SameInputsGiveBitIdenticalPlacementsInVertexThenObjectOrder) {
  // Every vertex draws from a few busy scenes over bumpy ground.
  Draws next(12345);
  ramp_land_heights();
  (*region_.scene_types)[0] = {kSceneId, kSceneId + 1, kSceneId + 2};
  for (std::uint32_t s = 0; s < 3; ++s) {
    std::vector<ObjectDesc> objects;
    for (int j = 0; j < 12; ++j) {
      // Braced initializers are evaluated left to right, so x takes the first draw and y the
      // second with every compiler. As arguments of an ordinary function call their order would be
      // unspecified.
      ObjectDesc o = object_at({next(0, 24), next(0, 24), 0});
      o.frequency = next(0.2f, 1.0f);
      o.offset_range_x = next(0, 12);
      o.offset_range_y = next(0, 12);
      o.max_rotation = next(0, 360);
      o.min_scale = next(0.5f, 1);
      o.max_scale = next(1, 2);
      objects.push_back(o);
    }
    scenes_.scenes[kSceneId + s] = objects;
  }
  for (std::size_t i = 0; i < cell_.terrain.size(); ++i) {
    cell_.terrain[i] = 0;
    cell_.height[i] = static_cast<std::uint8_t>(next(0, 255));
  }
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "ace-compat");
    const std::vector<Placement> first = bake(strict);
    // With next to nothing placed, the comparisons below would pass without testing much.
    ASSERT_GT(first.size(), 20u);
    EXPECT_EQ(bits(bake(strict)), bits(first));
    for (std::size_t k = 1; k < first.size(); ++k) {
      // The first part is the vertex's word number, so (3, 8), which is 35, comes before (4, 0),
      // which is 36. Strictly less also means that no pair of vertex and object appears twice.
      const auto key = [](const Placement& p) {
        return std::pair(p.source_cell_x * 9 + p.source_cell_y, p.source_obj_idx);
      };
      EXPECT_LT(key(first[k - 1]), key(first[k]));
    }
  }
}

TEST_F(BakeLandblockTest, RegionWithoutSceneDescPlacesNothing) {
  scenes_.scenes[kSceneId] = {object_at(84, 108)};
  region_.scene_types.reset();
  for (bool strict : {false, true}) {
    EXPECT_TRUE(bake(strict).empty());
  }
  // An empty result could also come from objects dropped later; the lack of requests shows that no
  // vertex got as far as a Scene.
  EXPECT_TRUE(scenes_.requested.empty());
}

TEST_F(BakeLandblockTest, TerrainWordSelectsSceneOrSkipsVertex) {
  region_.terrain_scene_types.push_back(terrain_type({7}));
  struct Case {
    std::uint16_t word;
    bool looked_up;
    const char* why;
  };
  // The two low bits are road, the terrain type starts at bit 2 and the slot at bit 11. So 0x000C
  // is type 3 where only 0 to 2 exist, 0x0800 is slot 1 of a list with one slot, and 0x0008 is
  // type 2, which points to the absent scene type 7.
  const Case cases[] = {
      {0x0000, true, "type 0, slot 0"},
      {0x0780, true, "bits 7-10 are ignored"},
      {0x0003, true, "road bits do not gate the vertex"},
      {0x0004, false, "scene type with no scenes"},
      {0x000C, false, "terrain type beyond the list"},
      {0x0800, false, "slot beyond the scene type indices"},
      {0x0008, false, "scene type index beyond the scene types"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    cell_.terrain[3 * 9 + 5] = c.word;
    scenes_.requested.clear();
    // No Scene is stored in this test, so each bake is empty. The recorded request is what tells a
    // word that reached a Scene id from one that stopped earlier.
    EXPECT_TRUE(bake().empty());
    EXPECT_EQ(scenes_.requested.size(), c.looked_up ? 1u : 0u);
  }
}

TEST_F(BakeLandblockTest, SceneChoiceScalesDrawByListLength) {
  // unit(h) at vertex (3, 5) is 0.7045297633188976.
  struct Case {
    std::uint32_t n, index;
  };
  // The index is the whole part of the draw times the length: 0.7045 * 2 = 1.41 gives 1, 0.7045 *
  // 3 = 2.11 gives 2 and 0.7045 * 10 = 7.05 gives 7.
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{10, 7}}) {
    SCOPED_TRACE(c.n);
    auto& ids = (*region_.scene_types)[0];
    ids.clear();
    for (std::uint32_t k = 0; k < c.n; ++k) ids.push_back(0x12000100 + k);
    scenes_.requested.clear();
    bake();
    EXPECT_THAT(scenes_.requested, ElementsAre(0x12000100 + c.index));
  }
}

TEST_F(BakeLandblockTest, MissingOrEmptySceneSkipsOnlyItsVertex) {
  // Vertex (3, 5) draws scene 0x12000002 (terrain type 2); vertex (4, 4) draws kSceneId.
  region_.terrain_scene_types.push_back(terrain_type({2}));
  region_.scene_types->push_back(scene_type({0x12000002}));
  cell_.terrain[3 * 9 + 5] = 0x0008;
  cell_.terrain[4 * 9 + 4] = 0;
  scenes_.scenes[kSceneId] = {object_at(anchor_for(4, 4, 100, 100))};
  for (bool empty_scene : {false, true}) {
    SCOPED_TRACE(empty_scene ? "empty scene" : "missing scene");
    // The empty Scene stays in the map once stored, so the missing case has to run first.
    if (empty_scene) scenes_.scenes[0x12000002] = {};
    scenes_.requested.clear();
    const auto placements = bake();
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].source_cell_x, 4u);
    EXPECT_EQ(placements[0].source_cell_y, 4u);
    // Vertex (3, 5) is word 32 and (4, 4) is word 40, so the vertex that fails asks first and the
    // later one still gets its turn.
    EXPECT_THAT(scenes_.requested, ElementsAre(0x12000002, kSceneId));
  }
}

TEST_F(BakeLandblockTest, ObjectGatesInBothModes) {
  // Vertex (3, 5)'s f64 noise lies just below its nearest f32: that f32 passes,
  // the one below it does not (an f32 comparison would reject both).
  const double noise = noise_at(3, 5).freq_noise;
  // The cast rounds to the nearest float, which here lies above the noise. The two assertions stop
  // the test if another vertex or hash makes it round down, since the first two frequency cases
  // would then mean nothing.
  const float above = static_cast<float>(noise);
  ASSERT_GT(static_cast<double>(above), noise);
  ASSERT_LT(static_cast<double>(down(above)), noise);

  struct Case {
    const char* name;
    ObjectDesc o;
    bool placed_ace, placed_strict;
  };
  const ObjectDesc base = object_at(84, 108);
  const auto with = [&base](auto edit) {
    ObjectDesc o = base;
    edit(o);
    return o;
  };
  // The ground is flat, so the slope is exactly +0.
  const Case cases[] = {
      {"frequency just above noise", with([&](ObjectDesc& o) { o.frequency = above; }), true, true},
      {"frequency just below noise", with([&](ObjectDesc& o) { o.frequency = down(above); }), false,
       false},
      {"frequency 0", with([](ObjectDesc& o) { o.frequency = 0; }), false, false},
      {"negative frequency", with([](ObjectDesc& o) { o.frequency = -1; }), false, false},
      {"NaN frequency", with([](ObjectDesc& o) { o.frequency = kNaN; }), false, false},
      {"not scenery", with([](ObjectDesc& o) { o.not_scenery = 1; }), false, false},
      {"no mesh", with([](ObjectDesc& o) { o.obj_id = kNoMeshId; }), false, false},
      {"slope limits 0..0", with([](ObjectDesc& o) { o.min_slope = o.max_slope = 0; }), true, true},
      {"slope limits -0..-0", with([](ObjectDesc& o) { o.min_slope = o.max_slope = -0.0f; }), true,
       true},
      {"min slope above 0", with([](ObjectDesc& o) { o.min_slope = kDenorm; }), true, false},
      {"max slope below 0", with([](ObjectDesc& o) { o.min_slope = -1, o.max_slope = -kDenorm; }),
       true, false},
      {"min slope > max slope", with([](ObjectDesc& o) { o.min_slope = 1, o.max_slope = 0.5f; }),
       true, false},
      {"NaN slope limits", with([](ObjectDesc& o) { o.min_slope = o.max_slope = kNaN; }), true,
       true},
  };
  // A NaN frequency fails its gate while NaN slope limits pass theirs. The frequency comparison
  // must hold for an object to be drawn, whereas a slope drops it when it is below the minimum or
  // above the maximum, and both are false for NaN. Rewriting either as its negated opposite would
  // flip the NaN rows. The modes differ in the rows whose limits exclude a slope of 0, because
  // compat mode does not apply the limits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenes_.scenes[kSceneId] = {c.o};
    EXPECT_EQ(bake(false).size(), c.placed_ace ? 1u : 0u);
    EXPECT_EQ(bake(true).size(), c.placed_strict ? 1u : 0u);
  }
}

TEST_F(BakeLandblockTest, StrictSlopeAndHeightFollowTheSampledCell) {
  // Cell (0, 0) slopes (slope 0.28955108); the object lands at (10.5, 7.25).
  region_.land_heights[1] = 10;
  region_.land_heights[2] = 12.5f;
  region_.land_heights[3] = 14;
  region_.land_heights[4] = 20;
  // Heights are stored like the terrain words, nine to a column, so entries 0, 9, 1 and 10 are the
  // corners (0, 0), (1, 0), (0, 1) and (1, 1), at heights 10, 12.5, 14 and 20.
  cell_.height[0] = 1;
  cell_.height[9] = 2;
  cell_.height[1] = 3;
  cell_.height[10] = 4;
  use_only_vertex(0, 0);
  // The number follows from the corners: opposite edges rise on average 4.25 along x and 5.75
  // along y over 24 units, a gradient of length 0.2979, and the arctangent of that is 0.28955
  // radians.
  const float slope = std::strtof("0.28955108", nullptr);
  ObjectDesc o = object_at(anchor_for(0, 0, 10.5f, 7.25f));

  o.max_slope = slope;
  scenes_.scenes[kSceneId] = {o};
  const auto ace = bake(false), strict = bake(true);
  ASSERT_EQ(ace.size(), 1u);
  ASSERT_EQ(strict.size(), 1u);
  // With u = 10.5 / 24 = 0.4375 and v = 7.25 / 24 = 0.30208, compat mode takes the plane through
  // three corners: 10 + 2.5u + 4v = 12.30208. Strict mode interpolates between all four, which
  // adds 3.5uv and gives 12.76465.
  EXPECT_EQ(bits(ace[0].z), bits(std::strtof("12.302083", nullptr)));
  EXPECT_EQ(bits(strict[0].z), bits(std::strtof("12.764648", nullptr)));

  // A limit equal to the slope was accepted above; one float step lower, strict mode drops the
  // object and compat mode still keeps it.
  o.max_slope = down(slope);
  scenes_.scenes[kSceneId] = {o};
  EXPECT_TRUE(bake(true).empty());
  EXPECT_EQ(bake(false).size(), 1u);

  o.max_slope = 1;
  o.min_slope = up(slope);
  scenes_.scenes[kSceneId] = {o};
  EXPECT_TRUE(bake(true).empty());
}

TEST_F(BakeLandblockTest, BoundsIncludeZeroAnd192Only) {
  // Vertex (0, 0) turns offsets by a half turn, vertex (8, 8) not at all.
  struct Case {
    std::uint32_t vx, vy;
    float px, py;
    bool placed;
  };
  const Case cases[] = {
      {0, 0, 0, 10, true},         {0, 0, -kDenorm, 10, false}, {0, 0, 10, 0, true},
      {0, 0, 10, -kDenorm, false}, {8, 8, 192, 180, true},      {8, 8, up(192), 180, false},
      {8, 8, 180, 192, true},      {8, 8, 180, up(192), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.px << ", " << c.py << ")");
    // The vertex stands on the border under test so that the tiny step survives. At (0, 0) the
    // offset is added to 0 and -kDenorm is kept, while added to 72 it would round away. At (8, 8)
    // the step above 192 is 2^-16, which the subtraction in anchor_for keeps exactly.
    use_only_vertex(c.vx, c.vy);
    scenes_.scenes[kSceneId] = {object_at(anchor_for(c.vx, c.vy, c.px, c.py))};
    expect_placed_at(c.placed, c.px, c.py);
  }
}

TEST_F(BakeLandblockTest, RoadTestReadsWordAtStrideEight) {
  struct Case {
    float px, py;
    std::size_t road_word;
    std::uint16_t road_bits;
    bool placed;
  };
  // Either low bit alone makes a word road, as the values 1 and 2 both reject. Vertices (1, 0) and
  // (8, 0) are words 9 and 72 at nine to a column, but the road test strides eight over the same
  // array and reads words 8 and 64.
  const Case cases[] = {
      {30, 10, 8, 1, false},    // cell (1, 0) reads word 1 * 8 + 0
      {30, 10, 9, 1, true},     // the 9-wide vertex (1, 0) is not consulted
      {192, 10, 64, 2, false},  // x = 192 is cell 8
      {192, 10, 72, 3, true},  {84, 108, 28, 2, false},  // cell (3, 4)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.px << ", " << c.py << ") word " << c.road_word);
    // Also clears the road bits of the case before; left in word 8, they would reject the second
    // case, which lies in the same cell.
    use_only_vertex(3, 5);
    cell_.terrain[c.road_word] |= c.road_bits;
    scenes_.scenes[kSceneId] = {object_at(c.px, c.py)};
    expect_placed_at(c.placed, c.px, c.py);
  }
}

TEST_F(BakeLandblockTest, TouchingRectanglesOverlapAndOnlyAcceptedOnesCount) {
  // Object 0 covers [83, 85] x [107, 109].
  scenes_.scenes[kSceneId] = {
      object_at(84, 108),     object_at(86, 108),  // touches along x: dropped
      object_at(84, 110),                          // touches along y: dropped
      object_at(up(86), 108),                      // clear of 0; would overlap 1 had 1 been kept
      object_at(84, 104),                          // clear of 0 and 3
  };
  // up(86) is 86 + 2^-17, so object 3 begins that much past 85 and no longer touches object 0. It
  // does cross object 1's [85, 87], so its being kept shows that a dropped object leaves no
  // rectangle behind.
  EXPECT_THAT(object_indices(bake()), ElementsAre(0u, 3u, 4u));
}

TEST_F(BakeLandblockTest, LongScenesDrawEveryObjectUnderItsOwnIndex) {
  // 150 objects 4 units apart, every third one never drawn: the draws cross
  // the engine's groups of 64 objects.
  std::vector<ObjectDesc> objects;
  std::vector<std::uint32_t> expected;
  for (std::uint32_t j = 0; j < 150; ++j) {
    // The objects are 2 wide and 4 apart, so none touch and the frequency alone decides. With 40
    // to a row they end at x = 160 and y = 92, well inside the landblock, and 100 of the 150
    // remain.
    ObjectDesc o = object_at(4.0f + 4.0f * static_cast<float>(j % 40),
                             80.0f + 4.0f * static_cast<float>(j / 40));
    if (j % 3 == 1) {
      o.frequency = 0;
    } else {
      expected.push_back(j);
    }
    objects.push_back(o);
  }
  scenes_.scenes[kSceneId] = objects;
  EXPECT_EQ(object_indices(bake()), expected);
}

TEST_F(BakeLandblockTest, ObjectWithoutMeshIsDroppedAndClaimsNoSpace) {
  ObjectDesc no_mesh = object_at(84, 108);
  no_mesh.obj_id = kNoMeshId;
  scenes_.scenes[kSceneId] = {no_mesh, no_mesh, object_at(84, 108)};
  EXPECT_THAT(object_indices(bake()), ElementsAre(2u));
}

TEST_F(BakeLandblockTest, FootprintsRejectOverlappingAndTouchingObjects) {
  // The object covers [83, 85] x [107, 109].
  scenes_.scenes[kSceneId] = {object_at(84, 108)};
  struct Case {
    std::vector<Rect> footprints;
    bool placed;
  };
  const Case cases[] = {
      {{{85, 0, 100, 192}}, false},
      {{{up(85), 0, 100, 192}}, true},
      {{{0, 0, 83, 192}}, false},
      {{{0, 0, down(83), 192}}, true},
      {{{0, 109, 192, 192}}, false},
      {{{0, up(109), 192, 192}}, true},
      {{{0, 0, 192, 107}}, false},
      {{{0, 0, 192, down(107)}}, true},
      {{{83.5f, 107.5f, 84.5f, 108.5f}}, false},
      {{{0, 0, 10, 10}, {84, 108, 84, 108}}, false},
      {{{0, 0, 10, 10}, {150, 150, 160, 160}}, true},
  };
  // A Rect lists min x, min y, max x, max y, and its edges count as covered: 85 meets the object's
  // edge and rejects it, up(85) does not. A footprint without area, {84, 108, 84, 108}, still
  // rejects; it comes second in its list, so a miss on the first must not end the search.
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    footprints_ = cases[k].footprints;
    EXPECT_EQ(bake().size(), cases[k].placed ? 1u : 0u);
  }
}

TEST_F(BakeLandblockTest, EqualScaleLimitsAreTakenAsIs) {
  struct Case {
    float min, max;
    std::uint32_t expected;
  };
  // +0 and -0 compare equal, so the mixed rows count as equal limits and show that max_scale is
  // the one returned: 0 with -0 gives 0x80000000. Going through the ratio max / min would make a
  // NaN of 0 / 0 and of infinity / infinity.
  const Case cases[] = {
      {1.5f, 1.5f, bits(1.5f)}, {0, 0, 0}, {0, -0.0f, 0x80000000}, {-0.0f, 0, 0},
      {kInf, kInf, bits(kInf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    ObjectDesc o = object_at(84, 108);
    o.min_scale = c.min;
    o.max_scale = c.max;
    scenes_.scenes[kSceneId] = {o};
    const auto placements = bake();
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(bits(placements[0].scale), c.expected);
  }
}

TEST_F(BakeLandblockTest, ScaleDrawsPowerBetweenLimits) {
  ObjectDesc o = object_at(84, 108);
  o.min_scale = 1.25f;
  o.max_scale = 2.5f;
  scenes_.scenes[kSceneId] = {o};
  // The scale is min * (max / min)^draw, here 1.25 * 2^0.50257, about 1.771. The volatile operands
  // keep the compiler from folding pow itself, whose last bit could differ from the library's at
  // run time.
  volatile double ratio = 2.0;                                        // 2.5 / 1.25
  volatile double draw = std::strtod("0.5025742394210518", nullptr);  // rnd(0, 32593)
  const auto expected = static_cast<float>(std::pow(ratio, draw) * 1.25);
  const auto placements = bake();
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(bits(placements[0].scale), bits(expected));
}

TEST_F(BakeLandblockTest, RotationIsHalfAngleAboutVertical) {
  struct Case {
    float max_rotation;
    bool turned;
  };
  for (const Case c : {Case{0, false}, Case{-0.0f, false}, Case{-90, false}, Case{90, true}}) {
    SCOPED_TRACE(c.max_rotation);
    ObjectDesc o = object_at(84, 108);
    o.max_rotation = c.max_rotation;
    scenes_.scenes[kSceneId] = {o};
    const auto placements = bake();
    ASSERT_EQ(placements.size(), 1u);
    const Placement& p = placements[0];
    // Limits of zero or less, negative ones included, leave the identity quaternion.
    float qw = 1, qz = 0;
    if (c.turned) {
      const double degrees =
          static_cast<double>(c.max_rotation) * hash::rnd(noise_at(3, 5), 0, 63127);
      // The order of rounding decides the last bit: the product is formed in double, rounded once
      // to float, and then halved. sincosf stores the sine through its first pointer, so qz comes
      // before qw.
      volatile float half =
          static_cast<float>(degrees * std::strtod("0.0174532998353242874145507812500", nullptr)) *
          0.5f;
      ::sincosf(half, &qz, &qw);
      ASSERT_NE(bits(qz), 0u);
    }
    EXPECT_EQ(bits(p.qw), bits(qw));
    EXPECT_EQ(bits(p.qz), bits(qz));
    EXPECT_EQ(bits(p.qx), 0u);
    EXPECT_EQ(bits(p.qy), 0u);
  }
}

// Keeps every report an engine call makes.
class RecordingObserver : public PlacementObserver {
 public:
  void vertex(const VertexReport& r) override { vertices.push_back(r); }
  void candidate(const CandidateReport& r) override { candidates.push_back(r); }
  std::vector<ObjectFate> fates() const {
    std::vector<ObjectFate> out;
    for (const CandidateReport& c : candidates) out.push_back(c.fate);
    return out;
  }
  std::vector<VertexReport> vertices;
  std::vector<CandidateReport> candidates;
};

TEST_F(BakeLandblockTest, ObserverHearsEveryObjectsFateWithItsDecidingValues) {
  using enum ObjectFate;
  // Cell (2, 5) is road: word 2 * 8 + 5 (vertex (2, 3), which draws no Scene).
  cell_.terrain[21] |= 1;
  footprints_ = {{0, 0, 1, 1}, {99, 99, 101, 101}};
  const auto with = [](ObjectDesc o, auto edit) {
    edit(o);
    return o;
  };
  const ObjectDesc at_84_108 = object_at(84, 108);
  scenes_.scenes[kSceneId] = {
      with(at_84_108, [](ObjectDesc& o) { o.frequency = 0; }),
      with(at_84_108, [](ObjectDesc& o) { o.not_scenery = 1; }),
      object_at(200, 108),
      object_at(60, 130),
      with(at_84_108, [](ObjectDesc& o) { o.min_slope = 1, o.max_slope = 2; }),
      with(at_84_108, [](ObjectDesc& o) { o.obj_id = kNoMeshId; }),
      object_at(100, 100),
      at_84_108,
      object_at(85, 108),
      object_at(120, 140),
  };
  // Strict mode is needed for object 4: its limits of 1 to 2 exclude the flat ground's slope of 0,
  // which compat mode would let pass.
  RecordingObserver seen;
  const auto placements = bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_,
                                              footprints_, BakeMode::kStrict, &seen);

  EXPECT_THAT(seen.fates(), ElementsAre(kFrequency, kNotScenery, kOutsideLandblock, kRoad, kSlope,
                                        kNoMesh, kFootprint, kPlaced, kOverlap, kPlaced));
  ASSERT_EQ(seen.candidates.size(), 10u);
  const auto& c = seen.candidates;
  // The frequency noise belongs to the vertex, so all ten objects report the same number, and a
  // Scene's objects differ at that gate by their own frequency alone.
  for (std::uint32_t j = 0; j < c.size(); ++j) {
    EXPECT_EQ(c[j].object_index, j);
    EXPECT_EQ(bits(c[j].freq_noise), bits(noise_at(3, 5).freq_noise));
  }
  EXPECT_EQ(bits(c[2].x), bits(200.0f));
  EXPECT_EQ(c[3].cell_x, 2);
  EXPECT_EQ(c[3].cell_y, 5);
  EXPECT_EQ(bits(c[4].slope), bits(0.0f));  // flat ground
  EXPECT_EQ(c[5].obj_id, kNoMeshId);
  // What index counts depends on the fate: the footprint that was hit, the earlier placement that
  // was overlapped, or, for a placed object, its own position in the result.
  EXPECT_EQ(c[6].index, 1u);  // the second footprint
  EXPECT_EQ(bits(c[6].rect.min_x), bits(99.0f));
  EXPECT_EQ(c[8].index, 0u);  // the placement of object 7
  EXPECT_EQ(c[9].index, 1u);

  // The placed reports carry the placements' numbers.
  ASSERT_EQ(placements.size(), 2u);
  for (const CandidateReport* r : {&c[7], &c[9]}) {
    const Placement& p = placements[r->index];
    // The quaternion's x and y are filled in as 0 because the turn is about the vertical and the
    // report is read for qw and qz alone.
    EXPECT_EQ(bits(Placement{r->obj_id, r->x, r->y, r->z, r->qw, 0, 0, r->qz, r->scale, r->vertex_x,
                             r->vertex_y, r->object_index}),
              bits(p));
  }
}

TEST_F(BakeLandblockTest, ObserverHearsWhyEachVertexIsSkipped) {
  using enum VertexFate;
  // These become terrain types 2 and 3. Type 2 points to scene type 7, which doesn't exist; type 3
  // points to scene type 2, added below, whose Scene is not stored. Type 4, word 0x0010, is the
  // first beyond the list.
  region_.terrain_scene_types.push_back(terrain_type({7}));
  region_.terrain_scene_types.push_back(terrain_type({2}));
  region_.scene_types->push_back(scene_type({0x12000002}));
  scenes_.scenes[kSceneId] = {object_at(84, 108), object_at(100, 100)};
  struct Case {
    std::uint16_t word;
    VertexFate fate;
  };
  const Case cases[] = {
      {0x0000, kVisited},       {0x0004, kEmptySceneList}, {0x0010, kTerrainType},
      {0x0800, kSceneTypeSlot}, {0x0008, kSceneType},      {0x000C, kSceneMissing},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    cell_.terrain[3 * 9 + 5] = k.word;
    RecordingObserver seen;
    (void)bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_, footprints_,
                              BakeMode::kAceCompat, &seen);
    // A landblock has 9 x 9 vertices and skipped ones are reported too, so a report's position is
    // the vertex's word number.
    ASSERT_EQ(seen.vertices.size(), 81u);
    const VertexReport& r = seen.vertices[3 * 9 + 5];
    EXPECT_EQ(r.fate, k.fate);
    EXPECT_EQ(r.terrain, k.word);
    EXPECT_EQ(seen.candidates.size(), k.fate == kVisited ? 2u : 0u);
    if (k.fate == kVisited) {
      EXPECT_EQ(r.scene_id, kSceneId);
      EXPECT_EQ(r.object_count, 2u);
    }
  }
  // The vertex still holds 0x000C from the last case, so storing its Scene without objects turns
  // kSceneMissing into kSceneEmpty. Reordering the cases above would break this step.
  scenes_.scenes[0x12000002] = {};
  RecordingObserver seen;
  (void)bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_, footprints_,
                            BakeMode::kAceCompat, &seen);
  EXPECT_EQ(seen.vertices[3 * 9 + 5].fate, kSceneEmpty);

  region_.scene_types.reset();
  seen = {};
  EXPECT_TRUE(bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_, footprints_,
                                  BakeMode::kAceCompat, &seen)
                  .empty());
  ASSERT_EQ(seen.vertices.size(), 81u);
  for (const VertexReport& r : seen.vertices) EXPECT_EQ(r.fate, kNoSceneTypes);
}

TEST_F(BakeLandblockTest, ObserverChangesNoPlacementAndHearsEveryObject) {
  Draws next(777);
  ramp_land_heights();
  // 70 objects: the frequency draw runs in two words.
  std::vector<ObjectDesc> objects;
  for (int j = 0; j < 70; ++j) {
    ObjectDesc o = object_at({next(0, 24), next(0, 24), 0});
    o.frequency = next(0, 1);
    o.offset_range_x = next(0, 12);
    o.max_rotation = next(0, 360);
    o.max_slope = next(0, 0.5f);
    o.not_scenery = j % 11 == 0;
    objects.push_back(o);
  }
  scenes_.scenes[kSceneId] = objects;
  for (std::size_t i = 0; i < cell_.terrain.size(); ++i) {
    // Multiples of 7 draw no Scene. Of the rest, multiples of 13 get the word 1: terrain type 0
    // with a road bit, so the vertex still draws while the cell that reads this word is road.
    cell_.terrain[i] = i % 7 == 0 ? kNoScene : static_cast<std::uint16_t>(i % 13 == 0);
    cell_.height[i] = static_cast<std::uint8_t>(next(0, 40));
  }
  footprints_ = {{60, 60, 90, 90}};
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "ace-compat");
    RecordingObserver seen;
    const auto observed =
        bake_landblock_impl(region_, cell_, kLandblockId, scenes_, meshes_, footprints_,
                            strict ? BakeMode::kStrict : BakeMode::kAceCompat, &seen);
    // bake() passes no observer, so this compares an observed run with an unobserved one on the
    // same inputs.
    EXPECT_EQ(bits(observed), bits(bake(strict)));
    std::size_t reached = 0;
    for (const VertexReport& v : seen.vertices) reached += v.object_count;
    // Each object of each visited vertex gets exactly one report, whatever its fate. The sum also
    // needs skipped vertices to report an object count of 0.
    EXPECT_EQ(seen.candidates.size(), reached);
    std::vector<Placement> placed;
    for (const CandidateReport& r : seen.candidates) {
      if (r.fate != ObjectFate::kPlaced) continue;
      // Placed reports arrive in the order of the result, so the index equals the number of
      // placements collected so far.
      EXPECT_EQ(r.index, placed.size());
      placed.push_back({r.obj_id, r.x, r.y, r.z, r.qw, 0, 0, r.qz, r.scale, r.vertex_x, r.vertex_y,
                        r.object_index});
    }
    EXPECT_EQ(bits(placed), bits(observed));
  }
}

}  // namespace
}  // namespace stavemoor::scenery_bake
