/*
 * Writes small portal archives into a scratch directory, opens them, and checks what the scene and
 * mesh caches answer from them. The caches are handed the archive at each lookup and count their
 * fetches, so the expected counts depend on the order of the lookups within a test. The lookup
 * adapters work on a cache they are given and share its entries and its count. The meshes then go
 * on to the rectangles that objects and buildings cover on the ground, compared with ones worked
 * out from the plain vertex lists. Each fixture test starts with a new archive and an empty mesh
 * cache.
 */
#include "object_caches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "footprints.h"
#include "stavemoor/scenery_bake/mesh_outline.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "support/dat_dir_fixture.h"
#include "support/scratch_dir.h"

namespace stavemoor::scenery_bake {
// Found by argument-dependent lookup from the matchers below.
bool operator==(const Rect& a, const Rect& b) {
  // Exact comparison, without a tolerance. A NaN side equals nothing, and -0 equals 0; where the
  // sign of zero matters, a test has to compare bits.
  return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}
// GoogleTest calls this to show a rectangle in a failure message; otherwise it would print raw
// bytes.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.min_x << ", " << r.min_y << ")-(" << r.max_x << ", " << r.max_y << ")";
}
}  // namespace stavemoor::scenery_bake

namespace stavemoor::baker {
namespace {

using math::Vector3;
using stavemoor::testing::Bytes;
using stavemoor::testing::gfx_obj_bytes;
using stavemoor::testing::gfx_obj_without_vertices;
using stavemoor::testing::make_object;
using stavemoor::testing::Records;
using stavemoor::testing::scene_bytes;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::setup_model_bytes;
using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::UnorderedElementsAreArray;

// Gives a record that is present but breaks off halfway, as opposed to one that is absent. The
// argument is a copy, so the caller's bytes stay whole.
Bytes truncated(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// Four and six vertices, so that a size alone tells which parts went into a mesh: 4, 6, or 10 for
// both.
const std::vector<Vector3> kFour{{1, 2, 3}, {-4, 5, 6}, {7, -8, 9}, {0.5f, 0.25f, -1}};
const std::vector<Vector3> kSix{{10, 0, 0},  {0, 10, 0},  {0, 0, 10},
                                {-10, 0, 0}, {0, -10, 0}, {3, 3, 3}};

// The top byte of an id tells its kind: 0x01 for a mesh, 0x02 for a model made of parts, 0x12 for
// a scene.
constexpr std::uint32_t kGfxFour = 0x01000004;
constexpr std::uint32_t kGfxSix = 0x01000006;
constexpr std::uint32_t kGfxNoVertices = 0x01000010;
constexpr std::uint32_t kGfxDamaged = 0x01000011;
// No record is written under this id.
constexpr std::uint32_t kGfxMissing = 0x01000099;
constexpr std::uint32_t kSetupBoth = 0x02000001;
constexpr std::uint32_t kSetupOneMissing = 0x02000002;
constexpr std::uint32_t kSetupAllMissing = 0x02000003;
constexpr std::uint32_t kSetupNoParts = 0x02000004;
constexpr std::uint32_t kSetupDamaged = 0x02000005;
constexpr std::uint32_t kScene = 0x12000001;
constexpr std::uint32_t kSceneDamaged = 0x12000002;

// A portal archive with every kind of object the caches distinguish.
class ObjectCachesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<dat::file_type::ObjectDesc> objects{make_object(kGfxFour, 1, 2),
                                                          make_object(kSetupBoth, 3, 4)};
    const std::vector<std::uint32_t> both{kGfxFour, kGfxSix};
    // One part is absent, one is good, and the last is the id of a model where a mesh is expected.
    const std::vector<std::uint32_t> one_missing{kGfxMissing, kGfxSix, kSetupBoth};
    // Three different reasons for a part to have no mesh: absent, without vertices, and cut short.
    const std::vector<std::uint32_t> all_missing{kGfxMissing, kGfxNoVertices, kGfxDamaged};
    const Records records{
        {kGfxFour, gfx_obj_bytes(kFour)},
        {kGfxSix, gfx_obj_bytes(kSix)},
        {kGfxNoVertices, gfx_obj_without_vertices()},
        {kGfxDamaged, truncated(gfx_obj_bytes(kSix))},
        {kSetupBoth, setup_model_bytes(both)},
        {kSetupOneMissing, setup_model_bytes(one_missing)},
        {kSetupAllMissing, setup_model_bytes(all_missing)},
        {kSetupNoParts, setup_model_bytes({})},
        {kSetupDamaged, truncated(setup_model_bytes(both))},
        {kScene, scene_bytes(objects)},
        {kSceneDamaged, truncated(scene_bytes(objects))},
        {0x03000001, gfx_obj_bytes(kFour)},  // a mesh record under an id of another kind
    };
    stavemoor::testing::write_archive(dir_.path() / "client_portal.dat", records);
    auto opened = dat::DatDatabase::open(dir_ / "client_portal.dat");
    // A fatal failure in SetUp skips the test body, so the tests may dereference `portal_`
    // unchecked.
    ASSERT_TRUE(opened) << opened.error().to_string();
    portal_.emplace(std::move(*opened));
  }

  // Gives a copy, and an empty vector when there is no mesh, so callers can match on the content
  // directly.
  std::vector<Vector3> mesh_of(std::uint32_t id) {
    const auto mesh = meshes_.lookup(*portal_, id);
    if (!mesh) return {};
    return {mesh->begin(), mesh->end()};
  }

  // Declared before `portal_` and so destroyed after it: the directory outlives the archive opened
  // from it.
  ScratchDir dir_;
  std::optional<dat::DatDatabase> portal_;
  MeshCache meshes_;
};

TEST_F(ObjectCachesTest, SceneCacheRemembersSuccessesAndFailures) {
  SceneCache scenes;
  const auto scene = scenes.lookup(*portal_, kScene);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->objects.size(), 2u);
  EXPECT_EQ(scene->objects[1].obj_id, kSetupBoth);
  EXPECT_EQ(scenes.lookup(*portal_, kScene), scene);

  EXPECT_EQ(scenes.lookup(*portal_, 0x12000099), std::nullopt);
  EXPECT_EQ(scenes.lookup(*portal_, kSceneDamaged), std::nullopt);
  // One fetch each for the good, the absent and the damaged scene. The repeated lookup of the good
  // one added none.
  EXPECT_EQ(scenes.fetches(), 3u);
  EXPECT_EQ(scenes.lookup(*portal_, 0x12000099), std::nullopt);
  EXPECT_EQ(scenes.lookup(*portal_, kSceneDamaged), std::nullopt);
  EXPECT_EQ(scenes.lookup(*portal_, kScene), scene);
  EXPECT_EQ(scenes.fetches(), 3u);

  // The adapter reads through the cache filled above, so the count stays at 3, for the failure as
  // well.
  CachedSceneLookup lookup(scenes, *portal_);
  const auto objects = lookup.scene_objects(kScene);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->size(), 2u);
  EXPECT_EQ(lookup.scene_objects(kSceneDamaged), std::nullopt);
  EXPECT_EQ(scenes.fetches(), 3u);
}

TEST_F(ObjectCachesTest, GfxLocalMeshIsTheVertexOrigins) {
  // The order of the vertices within one record is left open; only the set must agree.
  EXPECT_THAT(gfx_local_mesh(*portal_, kGfxFour), Optional(UnorderedElementsAreArray(kFour)));
  for (const std::uint32_t id : {kGfxNoVertices, kGfxDamaged, kGfxMissing}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(gfx_local_mesh(*portal_, id), std::nullopt);
  }
}

TEST_F(ObjectCachesTest, SetupModelMeshConcatenatesItsPartsInOrder) {
  const std::vector<Vector3> both = mesh_of(kSetupBoth);
  ASSERT_EQ(both.size(), 10u);
  // The parts must come in the model's order, four vertices and then six, though each part's own
  // vertices may be in any order.
  EXPECT_THAT(std::vector<Vector3>(both.begin(), both.begin() + 4),
              UnorderedElementsAreArray(kFour));
  EXPECT_THAT(std::vector<Vector3>(both.begin() + 4, both.end()), UnorderedElementsAreArray(kSix));

  // The missing part adds nothing, and a part id is read as a GfxObj even when it names a model.
  EXPECT_THAT(mesh_of(kSetupOneMissing), UnorderedElementsAreArray(kSix));
}

// A model listing parts again gives, as the engine and the footprints use
// it, exactly the rectangles of its whole part list laid end to end, for
// ordinary, NaN, infinite and outline-defeating vertices alike.
TEST(SetupModelMeshTest, RepeatedPartsGiveTheRectanglesOfTheWholeList) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The expected side is built from this table and not from the archive. The last part has zeros
  // of both signs, which only a comparison of bits can tell apart.
  const std::map<std::uint32_t, std::vector<Vector3>> parts{
      {0x01000001, kFour},
      {0x01000002, kSix},
      {0x01000003, {{kNaN, 1, 0}, {2, kNaN, 0}, {-3, -kInf, 0}, {0.5f, 0.5f, 0}}},
      {0x01000004, {{1e31f, -2, 0}, {-1, 3, 0}, {0, 0, 0}}},
      {0x01000005, {{-0.0f, 0.0f, 0}, {0.0f, -0.0f, 0}}},
  };
  const std::vector<std::vector<std::uint32_t>> models{
      {0x01000001, 0x01000001, 0x01000001, 0x01000001, 0x01000001},
      {0x01000001, 0x01000002, 0x01000001, 0x01000002, 0x01000002},
      {0x01000003, 0x01000001, 0x01000003},
      {0x01000004, 0x01000002, 0x01000004, 0x01000002},
      {0x01000005, 0x01000002, 0x01000005, 0x01000009},  // and a missing part
  };
  Records records;
  for (const auto& [id, vertices] : parts) records[id] = gfx_obj_bytes(vertices);
  for (std::uint32_t i = 0; i < models.size(); ++i)
    records[0x02000001 + i] = setup_model_bytes(models[i]);
  ScratchDir dir;
  stavemoor::testing::write_archive(dir.path() / "client_portal.dat", records);
  auto portal = dat::DatDatabase::open(dir / "client_portal.dat");
  ASSERT_TRUE(portal);

  struct Pose {
    float angle, scale, x, y;
  };
  // Besides ordinary poses there are a negative scale, a very large scale and a very large offset,
  // to reach the limits within which an outline may be used.
  const std::vector<Pose> poses{{0, 1, 10, 20},       {0.7f, 1.3f, 100, 5}, {3.1f, -2, -7, 190},
                                {-1.2f, 0.25f, 0, 0}, {0.3f, 1e7f, 1, 1},   {1, 1, 1e37f, 3}};
  MeshCache meshes;
  CachedMeshLookup lookup(meshes, *portal);
  for (std::uint32_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE(i);
    // The full list with every repetition, and nothing for a part that is absent. It is what the
    // shortened mesh of the cache has to stand in for.
    std::vector<Vector3> whole;
    for (const std::uint32_t part : models[i])
      if (const auto found = parts.find(part); found != parts.end())
        whole.insert(whole.end(), found->second.begin(), found->second.end());
    const auto view = lookup.mesh(0x02000001 + i);
    ASSERT_TRUE(view);
    for (const Pose& p : poses) {
      SCOPED_TRACE(p.angle);
      // The outline may replace the vertices only if there is one and it holds for this pose;
      // otherwise the rectangle is taken from all vertices.
      const bool use_outline =
          !view->outline.empty() && scenery_bake::outline_applies(p.scale, p.x, p.y);
      EXPECT_EQ(scenery_bake::bounding_rect(use_outline ? view->outline : view->vertices, p.angle,
                                            p.scale, p.x, p.y),
                scenery_bake::bounding_rect(whole, p.angle, p.scale, p.x, p.y));
      dat::landblock::Frame frame;
      frame.origin = {p.x, p.y, 0};
      // A unit quaternion, w first, about the vertical axis. It turns by twice the angle, so 0.7
      // gives 1.4 radians; this does no harm, as both sides use the same frame.
      frame.orientation = {std::cos(p.angle), 0, 0, std::sin(p.angle)};
      const auto mine = footprint_rect(*meshes.lookup(*portal, 0x02000001 + i), frame);
      const auto theirs = footprint_rect(whole, frame);
      using Bits = std::array<std::uint32_t, 4>;
      // Stricter than the comparison above: the sign of a zero and the bits of a NaN must agree
      // too.
      EXPECT_EQ(std::bit_cast<Bits>(mine), std::bit_cast<Bits>(theirs));
    }
  }
  // Five copies of one part are one part.
  EXPECT_EQ(meshes.lookup(*portal, 0x02000001)->size(), kFour.size());
}

// An archive listing one record under many ids costs one decode and one copy:
// every alias answers with the same storage.
TEST(ChainSharingTest, IdsListingOneChainShareOneDecode) {
  ScratchDir dir;
  auto writer = dat_writer::ArchiveWriter::create(dir / "client_portal.dat");
  ASSERT_TRUE(writer);
  // The second id is an alias of the first, so the three entries all name one mesh.
  const std::vector<std::uint32_t> parts{0x01000001, 0x01000002, 0x01000001};
  const std::vector<dat::file_type::ObjectDesc> objects{make_object(0x01000001, 1, 2)};
  const std::vector<std::pair<std::uint32_t, Bytes>> records{{0x01000001, gfx_obj_bytes(kSix)},
                                                             {0x02000001, setup_model_bytes(parts)},
                                                             {0x12000001, scene_bytes(objects)}};
  for (const auto& [id, bytes] : records) {
    auto entry = writer->add(id, bytes);
    ASSERT_TRUE(entry);
    // Adds a second directory entry that differs only in its id, so both ids lead to the same
    // stored record: 0x01000001 and 0x01000002, and likewise for the model and the scene.
    entry->id = id + 1;  // the alias
    writer->add_entry(*entry);
  }
  ASSERT_TRUE(writer->finish());
  auto portal = dat::DatDatabase::open(dir / "client_portal.dat");
  ASSERT_TRUE(portal);

  MeshCache meshes;
  const auto gfx = meshes.view(*portal, 0x01000001), gfx_alias = meshes.view(*portal, 0x01000002);
  ASSERT_TRUE(gfx && gfx_alias);
  EXPECT_EQ(gfx->vertices.data(), gfx_alias->vertices.data());
  // The model's parts are one mesh under two ids: taken once.
  const auto model = meshes.view(*portal, 0x02000001), alias = meshes.view(*portal, 0x02000002);
  ASSERT_TRUE(model && alias);
  // With a single distinct part left, the model answers with that part's own storage and not with
  // a copy of it.
  EXPECT_EQ(model->vertices.data(), gfx->vertices.data());
  EXPECT_EQ(model->vertices.size(), kSix.size());
  EXPECT_EQ(alias->vertices.data(), model->vertices.data());
  // Four ids were asked for, but only two records read: one mesh and one model.
  EXPECT_EQ(meshes.fetches(), 2u);

  SceneCache scenes;
  const auto scene = scenes.objects(*portal, 0x12000001),
             scene_alias = scenes.objects(*portal, 0x12000002);
  ASSERT_TRUE(scene && scene_alias);
  EXPECT_EQ(scene->data(), scene_alias->data());
  EXPECT_EQ(scenes.fetches(), 1u);
}

TEST_F(ObjectCachesTest, NoMeshCases) {
  // The models fail in three ways: no part has a mesh, no parts are listed, or the record itself
  // is cut short.
  for (const std::uint32_t id :
       {kGfxNoVertices, kGfxDamaged, kGfxMissing, kSetupAllMissing, kSetupNoParts, kSetupDamaged}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(meshes_.lookup(*portal_, id), std::nullopt);
  }
}

TEST_F(ObjectCachesTest, OtherKindsHaveNoMeshWithoutArchiveAccess) {
  // The first id does have a good mesh record in the archive, so a missing answer shows that the
  // id's kind decides and not the content.
  for (const std::uint32_t id : {0x03000001u, 0x00000001u, 0x13000000u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(meshes_.lookup(*portal_, id), std::nullopt);
  }
  EXPECT_EQ(meshes_.fetches(), 0u);
}

TEST_F(ObjectCachesTest, MeshCacheFetchesEachRecordOnce) {
  ASSERT_TRUE(meshes_.lookup(*portal_, kGfxFour));
  ASSERT_FALSE(meshes_.lookup(*portal_, kGfxMissing));
  ASSERT_TRUE(meshes_.lookup(*portal_, kSetupBoth));  // the model and its new part
  // Two for the first lookups, the failed one included, then the model and its six-vertex part.
  // The four-vertex part was already there.
  EXPECT_EQ(meshes_.fetches(), 4u);
  // A part already read, as an object or as another model's part, is not read again.
  ASSERT_TRUE(meshes_.lookup(*portal_, kSetupOneMissing));  // parts: missing, six, a model
  // The fifth is the model. The sixth is its last part: that id was read before as a model, but
  // here it is read as a mesh. The absent part and the six-vertex one are remembered.
  EXPECT_EQ(meshes_.fetches(), 6u);

  CachedMeshLookup lookup(meshes_, *portal_);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(lookup.mesh(kGfxFour)->vertices.size(), 4u);
    EXPECT_EQ(lookup.mesh(kGfxMissing), std::nullopt);
    EXPECT_EQ(lookup.mesh(kSetupBoth)->vertices.size(), 10u);
    // The outline comes with the mesh: never more vertices, never none.
    EXPECT_LE(lookup.mesh(kSetupBoth)->outline.size(), 10u);
    EXPECT_FALSE(lookup.mesh(kSetupBoth)->outline.empty());
  }
  EXPECT_EQ(meshes_.fetches(), 6u);
}

TEST(FootprintRect, RotatesAboutTheVerticalAxisAndMovesToTheOrigin) {
  // Ten wide and four deep around the origin. The heights differ but must not affect the result.
  const std::vector<Vector3> box{{-5, -2, 0}, {5, -2, 1}, {5, 2, 2}, {-5, 2, 3}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The centre moves to (100, 50), so the unturned box spans 95 to 105 and 48 to 52. A quarter
  // turn swaps the extents to 98 to 102 and 45 to 55.
  const struct {
    const char* name;
    math::Quaternion orientation;
    scenery_bake::Rect expected;
  } cases[] = {
      {"no rotation", {1, 0, 0, 0}, {95, 48, 105, 52}},
      {"x and y of the quaternion are ignored", {1, 0.5f, -0.5f, 0}, {95, 48, 105, 52}},
      {"quarter turn", {0.7071068f, 0, 0, 0.7071068f}, {98, 45, 102, 55}},
      {"half turn", {0, 0, 0, 1}, {95, 48, 105, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const dat::landblock::Frame frame{{100, 50, 7}, c.orientation};
    EXPECT_EQ(footprint_rect(box, frame), c.expected);
  }

  // Only (1, 2) counts, moved to (11, 22). A vertex with one NaN is left out whole: the 3 of the
  // last one would otherwise stretch the rectangle to 13.
  const std::vector<Vector3> with_nan{{nan, 0, 0}, {1, 2, 0}, {3, nan, 0}};
  EXPECT_EQ(footprint_rect(with_nan, {{10, 20, 0}, {1, 0, 0, 0}}),
            (scenery_bake::Rect{11, 22, 11, 22}));
}

TEST_F(ObjectCachesTest, BuildingsWithoutMeshCastNoFootprint) {
  const auto building = [](std::uint32_t model, float x) {
    dat::landblock::BuildInfo b;
    b.model_id = model;
    b.frame = {{x, 10, 0}, {1, 0, 0, 0}};
    return b;
  };
  // The first mesh spans -4 to 7 and -8 to 5, which around (20, 10) gives 16 to 27 and 2 to 15.
  // The second building leaves no gap in the result, so positions there do not follow those of the
  // buildings.
  const std::vector<dat::landblock::BuildInfo> buildings{
      building(kGfxFour, 20), building(kGfxNoVertices, 40), building(kSetupBoth, 60)};
  EXPECT_THAT(building_footprints(buildings, meshes_, *portal_),
              ElementsAre(scenery_bake::Rect{16, 2, 27, 15}, scenery_bake::Rect{50, 0, 70, 20}));
  EXPECT_TRUE(building_footprints({}, meshes_, *portal_).empty());
}

}  // namespace
}  // namespace stavemoor::baker
