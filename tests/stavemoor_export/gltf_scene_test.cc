// The .glb of landblocks written from archives the writer builds: every
// placement's transform, a model's vertices and the terrain's heights read
// back bit for bit; the cells cut as the engine's heights are; and the
// refusals and markers of missing, damaged or empty records.
#include "stavemoor/export/gltf_scene.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "gltf_object_mesh.h"
#include "gltf_test_util.h"
#include "stavemoor/scenery_bake/height.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"
#include "support/dat_dir_fixture.h"
#include "support/scratch_dir.h"

namespace stavemoor::exports {
namespace {

using dat::file_type::GfxObj;
using dat::graphics::Polygon;
using math::Vector3;
using nlohmann::json;
using scenery_bake::Placement;
using ::testing::HasSubstr;
namespace t = stavemoor::testing;

constexpr std::uint16_t kLb = 0x0102;  // at world (192, 384)
// SetUp writes no record for this landblock, so a scene that names it must be refused.
constexpr std::uint16_t kNoTerrain = 0x0103;
constexpr std::uint32_t kScene = 0x12000001;
constexpr std::uint32_t kCube = 0x01000010;    // a box of six quads
constexpr std::uint32_t kPart = 0x01000011;    // one triangle, a part of kSetup
constexpr std::uint32_t kBare = 0x01000012;    // vertices and no polygon
constexpr std::uint32_t kBroken = 0x01000013;  // cut short
// Absent from the archive, so fetching it fails; kBroken can be fetched and fails in parsing.
constexpr std::uint32_t kMissing = 0x01000099;
constexpr std::uint32_t kSetup = 0x02000020;

// Vertices and polygons are numbered by their position in the arguments. Polygon indices are not
// checked here, which lets the triangle test name a vertex that does not exist.
GfxObj gfx_with_polygons(const std::vector<Vector3>& vertices,
                         const std::vector<std::vector<std::uint16_t>>& polygons) {
  GfxObj obj;
  obj.flags = GfxObj::kHasPolygonsA;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    auto& v = obj.vertex_array.vertices[static_cast<std::uint16_t>(i)];
    v.origin = vertices[i];
  }
  // The BSP tree is a single leaf that lists each polygon, the smallest tree that covers them all.
  dat::physics::BspNode::Leaf leaf{
      .leaf_index = 0, .leaf_word = 0, .sphere = math::Sphere{}, .polygons = {}};
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    Polygon p;
    // Both flags are set because the vertices are given no texture coordinates.
    p.poly_flags = Polygon::kNoPosUvs | Polygon::kNoNegUvs;
    p.vertex_ids = polygons[k];
    obj.polygons_a.emplace(static_cast<std::uint16_t>(k), std::move(p));
    leaf.polygons.push_back(static_cast<std::uint16_t>(k));
  }
  obj.bsp_a = dat::physics::BspTree{.kind = GfxObj::kBspAKind,
                                    .nodes = {dat::physics::BspNode{.value = leaf}}};
  return obj;
}

// A unit box standing on z = 0: vertices 0 to 3 are the bottom and 4 to 7 the top, in the same
// order round.
const std::vector<Vector3> kCubeVertices = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0},  {0.5f, 0.5f, 0},
                                            {-0.5f, 0.5f, 0},  {-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1},
                                            {0.5f, 0.5f, 1},   {-0.5f, 0.5f, 1}};
// Faces are wound counter-clockwise seen from outside. The bottom, 0 3 2 1, therefore runs
// clockwise when seen from above.
const std::vector<std::vector<std::uint16_t>> kCubeFaces = {
    {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// The default frames of kSetup's two parts: one moved, one turned a quarter about z.
const dat::graphics::Frame kPartFrames[2] = {
    {.origin = {1.5f, -2.25f, 0.75f}, .orientation = {1, 0, 0, 0}},
    {.origin = {0, 0, 2}, .orientation = {0.70710677f, 0, 0, 0.70710677f}}};

// A failed encoding is recorded and gives an empty record, since ASSERT cannot be used in a
// function that returns a value.
t::Bytes encoded(const GfxObj& obj) {
  auto bytes = dat_writer::encode(obj);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? *bytes : t::Bytes{};
}

t::Bytes setup_bytes() {
  dat::file_type::SetupModel setup;
  // Both parts are the same GfxObj, so a test can check that they share one mesh and differ in
  // their frames alone.
  setup.parts = {kPart, kPart};
  setup.placements[0].frames = {kPartFrames[0], kPartFrames[1]};
  auto bytes = dat_writer::encode(setup);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? *bytes : t::Bytes{};
}

// Each test gets fresh archives with one landblock, and a Baker opened over them. `build` writes a
// scene and parses the bytes back, so the tests judge the file itself. What it should hold comes
// from `engine_placements`, from the height functions, or from a list handed to `with_placements`.
class GltfSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t::DatDirRecords records;
    records.portal[t::kRegionId] = t::region_bytes(t::make_region({{0}}, {{kScene}}));
    // One object of each kind the exporter treats differently: a plain GfxObj, a SetupModel made
    // of parts, and a GfxObj with no polygon to draw.
    const dat::file_type::ObjectDesc objects[] = {
        t::make_object(kCube, 12, 12), t::make_object(kSetup, 4, 20), t::make_object(kBare, 20, 4)};
    records.portal[kScene] = t::scene_bytes(objects);
    records.portal[kCube] = encoded(gfx_with_polygons(kCubeVertices, kCubeFaces));
    records.portal[kPart] =
        encoded(gfx_with_polygons({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    records.portal[kBare] = t::gfx_obj_bytes(kCubeVertices);
    records.portal[kBroken] = encoded(gfx_with_polygons(kCubeVertices, kCubeFaces));
    // Cutting a valid record in half leaves it listed in the archive but impossible to parse.
    records.portal[kBroken].resize(records.portal[kBroken].size() / 2);
    records.portal[kSetup] = setup_bytes();
    auto cell = t::make_cell_landblock(kLb, 0);
    // 37 and 101 share no factor, so the 81 values all differ (0, 37, 74, 10, ...) and stay at or
    // below 100. Uneven cells make it visible along which diagonal each one is cut.
    for (std::size_t i = 0; i < cell.height.size(); ++i)
      cell.height[i] = static_cast<std::uint8_t>((i * 37) % 101);
    // Vertices are stored column by column, index = 9 * x + y, so 80 is (8, 8). The two vertices
    // use different bits, and either must count as a road.
    cell.terrain[0] |= 0x1;   // a road at vertex (0, 0)
    cell.terrain[80] |= 0x2;  // and at (8, 8)
    records.cell[t::cell_landblock_id(kLb)] = t::cell_landblock_bytes(cell);
    const t::Building buildings[] = {
        {.model_id = kCube, .origin = {96, 90, 120}, .orientation = {1, 0, 0, 0}}};
    records.cell[t::landblock_info_id(kLb)] = t::landblock_info_bytes(kLb, buildings);
    // The records have to be on disk before the baker opens the directory.
    t::write_dat_dir(dir_.path(), records);
    auto baker = baker::Baker::open(dir_.str());
    ASSERT_TRUE(baker) << baker.error().message();
    baker_.emplace(std::move(*baker));
  }

  // A refusal is passed on with its whole error, so that tests of bad input can look at the
  // message.
  Result<Glb> build(const GltfScene& scene) {
    auto bytes = build_glb(*baker_, scene);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return Glb::parse(*bytes);
  }
  std::vector<Placement> engine_placements() {
    // Two things can go wrong here: loading may fail, or it may succeed and hold nothing for the
    // landblock. Both are checked before the double dereference below.
    auto inputs = baker_->load_landblock(kLb);
    EXPECT_TRUE(inputs && *inputs);
    auto placed = baker_->place(**inputs, scenery_bake::BakeMode::kAceCompat);
    EXPECT_TRUE(placed);
    return *placed;
  }
  // A scene of kLb whose placements are these, as a bake's file would give them.
  static GltfScene with_placements(std::vector<Placement> placements) {
    // The lambda keeps its own copy of the placements because the scene outlives this call. It
    // ignores the landblock asked for, so a scene with several would get the same list in each.
    GltfScene scene{.landblocks = {kLb}};
    scene.placement_sets = {
        {.name = "",
         .bake_files = [placements](std::uint16_t)
             -> Result<std::optional<std::vector<Placement>>> { return placements; }}};
    return scene;
  }

  // Declared before `baker_` and so destroyed after it: the directory object outlives the baker
  // that was opened on it.
  t::ScratchDir dir_;
  std::optional<baker::Baker> baker_;
};

// Joins the contexts of an error with colons, so a test can look for a part of the message at
// whatever depth it was added.
std::string error_text(const Error& e) { return fmt::format("{}", fmt::join(e.chain(), ": ")); }

TEST_F(GltfSceneTest, PlacementNodesHoldThePlacementsFloatsBitForBit) {
  const std::vector<Placement> placements = engine_placements();
  // Guards against a bake that places next to nothing, with which the loop below would prove
  // little.
  ASSERT_GT(placements.size(), 3u);
  auto glb = build({.landblocks = {kLb}});
  ASSERT_TRUE(glb) << error_text(glb.error());
  const std::size_t root = glb->doc["scenes"][0]["nodes"][0];
  // North is -z in glTF, so world y 384 becomes z -384. The landblock's node holds this corner,
  // and the placements below it stay relative to it.
  EXPECT_EQ(glb->node(root)["translation"], json({192.0, 0.0, -384.0}));
  const auto set = glb->child_named(root, "placements");
  ASSERT_TRUE(set);
  const auto nodes = glb->children(*set);
  ASSERT_EQ(nodes.size(), placements.size());
  std::set<std::uint32_t> objects;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    SCOPED_TRACE(n);
    const Placement& p = placements[n];
    const json& node = glb->node(nodes[n]);
    EXPECT_EQ(node["extras"], json({{"landblock", "0x0102"},
                                    {"placement", n},
                                    {"obj_id", fmt::format("0x{:08X}", p.obj_id)}}));
    // The order of the glTF fields: translation (x, z, -y), rotation as x, y, z, w made from (qx,
    // qz, -qy, qw), and one scale repeated for three axes.
    const std::vector<float> expected = {p.x,   p.z,  -p.y,    p.qx,    p.qz,
                                         -p.qy, p.qw, p.scale, p.scale, p.scale};
    const json got = {node["translation"][0], node["translation"][1], node["translation"][2],
                      node["rotation"][0],    node["rotation"][1],    node["rotation"][2],
                      node["rotation"][3],    node["scale"][0],       node["scale"][1],
                      node["scale"][2]};
    // Comparing bits tells -0.0 from 0.0 and allows no rounding on the way through the JSON text.
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(bits_of(got[k]), bits_of(expected[k])) << k;
    objects.insert(p.obj_id);
  }
  // Shows that all three kinds of object were among the placements just compared.
  EXPECT_EQ(objects, (std::set<std::uint32_t>{kCube, kSetup, kBare}));
}

TEST_F(GltfSceneTest, TerrainVerticesAreTheHeightsCutAsTheEngineCutsItsCells) {
  auto glb = build({.landblocks = {kLb}});
  ASSERT_TRUE(glb) << error_text(glb.error());
  const auto mesh = glb->mesh_named("terrain 0x0102");
  ASSERT_TRUE(mesh);
  const json& primitive = glb->doc["meshes"][*mesh]["primitives"][0];
  const std::vector<float> positions = glb->floats(primitive["attributes"]["POSITION"]);
  const std::vector<std::uint32_t> indices = glb->indices(primitive["indices"]);
  // A landblock has 9 by 9 vertices of three floats, and 8 by 8 cells of two triangles, which is
  // six indices a cell.
  ASSERT_EQ(positions.size(), 81u * 3);
  ASSERT_EQ(indices.size(), 64u * 6);
  const auto heights = scenery_bake::height::vertex_heights(
      baker_->scene_tables().land_heights, baker_->load_landblock(kLb).value()->terrain.height);
  for (std::size_t v = 0; v < 81; ++v) {
    SCOPED_TRACE(v);
    // Vertex 10 is column 1, row 1: x = 24 and z = -24, at 24 units a cell.
    EXPECT_EQ(bits_of(positions[3 * v]), bits_of(24.0f * static_cast<float>(v / 9)));
    EXPECT_EQ(bits_of(positions[3 * v + 1]), bits_of(heights[v]));
    EXPECT_EQ(bits_of(positions[3 * v + 2]), bits_of(-24.0f * static_cast<float>(v % 9)));
  }
  // Inside each triangle, the plane through its corners is the engine's height there.
  for (std::size_t tri = 0; tri < indices.size(); tri += 3) {
    // The centroid lies strictly inside its triangle, so the engine's choice of triangle there
    // does not hang on rounding at an edge.
    double cx = 0, cz = 0;
    for (std::size_t k = 0; k < 3; ++k)
      cx += positions[3 * indices[tri + k]] / 3.0, cz += positions[3 * indices[tri + k] + 2] / 3.0;
    // Takes a vertex back from glTF's axes to the landblock's, where z is up again.
    const auto corner = [&](std::size_t k) {
      const std::uint32_t i = indices[tri + k];
      return std::array<double, 3>{positions[3 * i], -positions[3 * i + 2], positions[3 * i + 1]};
    };
    const auto a = corner(0), b = corner(1), c = corner(2);
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    // The cross product of two edges is the normal. A positive z means counter-clockwise seen from
    // above, and it is also the divisor in the plane equation below, so it must not be zero.
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    EXPECT_GT(nz, 0) << "triangle " << tri / 3 << " faces down";
    const double x = cx, y = -cz;
    // Solves n . (p - a) = 0 for the height at the centroid.
    const double plane = a[2] - (nx * (x - a[0]) + ny * (y - a[1])) / nz;
    const float engine = scenery_bake::height::triangle_plane_height_from_grid(
        heights, kLb, static_cast<float>(x), static_cast<float>(y));
    // The tolerance covers the engine's float arithmetic. Cutting a cell along the other diagonal
    // would give different planes.
    EXPECT_NEAR(engine, plane, 1e-3) << "triangle " << tri / 3;
  }
  // The road vertices are the road's colour and listed.
  const std::size_t terrain = *glb->child_named(glb->doc["scenes"][0]["nodes"][0], "terrain");
  EXPECT_EQ(glb->node(terrain)["extras"]["road_vertices"], json({{0, 0}, {8, 8}}));
  const std::vector<float> colours = glb->floats(primitive["attributes"]["COLOR_0"]);
  // There are three floats per vertex, so this compares the red of vertex (0, 0), a road, with
  // that of (0, 1), which is none. The first and last vertices are both roads and must match in
  // full.
  EXPECT_NE(colours[0], colours[3]);
  EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 3),
            std::vector<float>(colours.end() - 3, colours.end()));
}

TEST_F(GltfSceneTest, AModelsMeshIsItsVerticesMappedAndPartsSitAtTheirDefaultFrames) {
  auto glb = build({.landblocks = {kLb}});
  ASSERT_TRUE(glb) << error_text(glb.error());
  const auto cube = glb->mesh_named(fmt::format("0x{:08X}", kCube));
  ASSERT_TRUE(cube);
  const json& primitive = glb->doc["meshes"][*cube]["primitives"][0];
  const std::vector<float> positions = glb->floats(primitive["attributes"]["POSITION"]);
  // Sets, because the mesh may repeat a corner for each face that meets there and may list them in
  // another order.
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> got, expected;
  for (std::size_t i = 0; i < positions.size(); i += 3)
    got.emplace(bits_of(positions[i]), bits_of(positions[i + 1]), bits_of(positions[i + 2]));
  for (const Vector3& v : kCubeVertices)
    expected.emplace(bits_of(v.x), bits_of(v.z), bits_of(-v.y));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(glb->indices(primitive["indices"]).size(),
            6u * 2 * 3);  // each quad fanned into two triangles
  for (const float n : glb->floats(primitive["attributes"]["NORMAL"]))
    EXPECT_TRUE(std::isfinite(n));

  // The building stands at its frame, drawn with the same GfxObj.
  const std::size_t root = glb->doc["scenes"][0]["nodes"][0];
  const auto buildings = glb->child_named(root, "buildings");
  ASSERT_TRUE(buildings);
  ASSERT_EQ(glb->children(*buildings).size(), 1u);
  const json& building = glb->node(glb->children(*buildings)[0]);
  EXPECT_EQ(building["mesh"], *cube + 0)
      << "a mesh of its own colour is fine, but it must be the cube's";
  EXPECT_EQ(building["translation"], json({96.0, 120.0, -90.0}));

  // Each placement of the SetupModel has its two parts as children at their frames.
  const auto set = glb->child_named(root, "placements");
  // The set also holds nodes of the other objects, which are passed over.
  for (const std::size_t n : glb->children(*set)) {
    const json& node = glb->node(n);
    if (node["extras"]["obj_id"] != fmt::format("0x{:08X}", kSetup)) continue;
    ASSERT_EQ(glb->children(n).size(), 2u);
    const json& first = glb->node(glb->children(n)[0]);
    const json& second = glb->node(glb->children(n)[1]);
    // (1.5, -2.25, 0.75) becomes (1.5, 0.75, 2.25) by the same change of axes as for placements.
    EXPECT_EQ(first["translation"], json({1.5, 0.75, 2.25}));
    EXPECT_EQ(second["translation"], json({0.0, 2.0, -0.0}));
    // A quarter turn about z is one about y in glTF, so its two halves sit in the y and w
    // components.
    EXPECT_EQ(bits_of(second["rotation"][1]), bits_of(0.70710677f));
    EXPECT_EQ(bits_of(second["rotation"][3]), bits_of(0.70710677f));
    EXPECT_EQ(first["mesh"], second["mesh"]);
    // The SetupModel's own node only carries the placement's transform; what is drawn hangs on its
    // parts.
    EXPECT_FALSE(node.contains("mesh"));
  }
}

TEST_F(GltfSceneTest, WithInstancingEachObjectsPlacementsAreItsInstances) {
  const std::vector<Placement> placements = engine_placements();
  GltfScene scene{.landblocks = {kLb}};
  scene.instancing = true;
  auto glb = build(scene);
  ASSERT_TRUE(glb) << error_text(glb.error());
  EXPECT_EQ(glb->doc["extensionsUsed"], json({"EXT_mesh_gpu_instancing"}));
  const std::size_t root = glb->doc["scenes"][0]["nodes"][0];
  std::size_t instances = 0;
  for (const std::size_t n : glb->children(*glb->child_named(root, "placements"))) {
    const json& node = glb->node(n);
    // The k-th number here names the placement whose transform is the k-th instance, so the two
    // lists have to keep the same order.
    const auto lines = node["extras"]["placements"].get<std::vector<std::size_t>>();
    const std::vector<float> translations =
        glb->floats(node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"]["TRANSLATION"]);
    // Rotations take four floats an instance: 4 * k + 1 is the y component, which holds qz.
    const std::vector<float> rotations =
        glb->floats(node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"]["ROTATION"]);
    ASSERT_EQ(translations.size(), 3 * lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Placement& p = placements.at(lines[k]);
      EXPECT_EQ(node["extras"]["obj_id"], fmt::format("0x{:08X}", p.obj_id));
      EXPECT_EQ(bits_of(translations[3 * k + 2]), bits_of(-p.y));
      EXPECT_EQ(bits_of(rotations[4 * k + 1]), bits_of(p.qz));
    }
    // A SetupModel's two parts are two nodes sharing one set of instances.
    if (node["extras"]["obj_id"] != fmt::format("0x{:08X}", kSetup)) instances += lines.size();
  }
  std::size_t not_setups = 0;
  for (const Placement& p : placements) not_setups += p.obj_id != kSetup;
  // The totals would differ if a placement were dropped or put into two groups.
  EXPECT_EQ(instances, not_setups);
}

TEST_F(GltfSceneTest, TwoPlacementSetsStandSideBySideEachNamed) {
  const Placement one{
      .obj_id = kCube, .x = 10, .y = 20, .z = 30, .qw = 1, .qx = 0, .qy = 0, .qz = 0, .scale = 2};
  GltfScene scene = with_placements({one});
  scene.placement_sets[0].name = "b";
  // Set a has no `bake_files`, so the engine places its objects, as the count below confirms. Set
  // b holds the single placement given above.
  scene.placement_sets.insert(scene.placement_sets.begin(),
                              GltfPlacementSet{.name = "a", .bake_files = {}});
  auto glb = build(scene);
  ASSERT_TRUE(glb) << error_text(glb.error());
  const std::size_t root = glb->doc["scenes"][0]["nodes"][0];
  const auto a = glb->child_named(root, "placements a"), b = glb->child_named(root, "placements b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(glb->children(*a).size(), engine_placements().size());
  ASSERT_EQ(glb->children(*b).size(), 1u);
  const json& node = glb->node(glb->children(*b)[0]);
  // Nodes of a named set also carry "set" in their extras; those of the unnamed set in the first
  // test do not.
  EXPECT_EQ(
      node["extras"],
      json({{"landblock", "0x0102"}, {"placement", 0}, {"obj_id", "0x01000010"}, {"set", "b"}}));
  EXPECT_EQ(node["translation"], json({10.0, 30.0, -20.0}));
  EXPECT_EQ(glb->node(glb->children(*a)[0])["extras"]["set"], "a");
}

TEST_F(GltfSceneTest, BadInputIsRefusedNamingItOrMarked) {
  // The centre of the 192-unit landblock; `placed` fills in the object id for each case.
  const Placement at_centre{
      .obj_id = 0, .x = 96, .y = 96, .z = 60, .qw = 1, .qx = 0, .qy = 0, .qz = 0, .scale = 1};
  const auto placed = [&](std::uint32_t obj_id) {
    Placement p = at_centre;
    p.obj_id = obj_id;
    return std::vector<Placement>{p};
  };
  struct Case {
    const char* name;
    GltfScene scene;
    const char* error;  // nullptr: the build succeeds
  };
  std::vector<Case> cases;
  cases.push_back({"no terrain", GltfScene{.landblocks = {kLb, kNoTerrain}},
                   "landblock 0x0103 has no terrain record"});
  // The count alone must cause the refusal. 401 entries are one more than the 400 in the message.
  cases.push_back({"too many",
                   GltfScene{.landblocks = std::vector<std::uint16_t>(kMaxGltfLandblocks + 1)},
                   "a .glb takes at most 400"});
  cases.push_back(
      {"missing", with_placements(placed(kMissing)), "fetch GfxObj 0x01000099 from portal.dat"});
  cases.push_back({"damaged", with_placements(placed(kBroken)), "parse GfxObj 0x01000013"});
  // This is kScene: the record exists, but its id is not that of a model.
  cases.push_back({"not a model", with_placements(placed(0x12000001)),
                   "0x12000001 is neither a GfxObj nor a SetupModel"});
  // 600 placements at three nodes each make 1800. Counting the placements without their parts
  // would give 600 and stay under the limit of 1000.
  GltfScene crowded = with_placements(std::vector<Placement>(600, placed(kSetup)[0]));
  crowded.max_nodes = 1000;  // each placement of kSetup is three nodes
  cases.push_back({"too many nodes", crowded, "the scene passes 1000 nodes"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto glb = build(c.scene);
    ASSERT_FALSE(glb);
    EXPECT_THAT(error_text(glb.error()), HasSubstr(c.error));
  }

  // Marked instead: a magenta marker, and the record named in the scene's extras.
  for (const std::uint32_t id : {kMissing, kBroken}) {
    GltfScene scene = with_placements(placed(id));
    scene.mark_damaged_objects = true;
    auto glb = build(scene);
    ASSERT_TRUE(glb) << error_text(glb.error());
    const json& damaged = glb->doc["scenes"][0]["extras"]["damaged_objects"];
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0]["obj_id"], fmt::format("0x{:08X}", id));
    EXPECT_THAT(damaged[0]["error"].get<std::string>(),
                HasSubstr(fmt::format("GfxObj 0x{:08X}", id)));
    const std::size_t root = glb->doc["scenes"][0]["nodes"][0];
    const json& node = glb->node(glb->children(*glb->child_named(root, "placements"))[0]);
    EXPECT_EQ(node["extras"]["damaged"], true);
    EXPECT_EQ(glb->doc["meshes"][node["mesh"].get<std::size_t>()]["name"], "marker #e600e6");
  }

  // A GfxObj without polygons is drawn as a marker of its own colour.
  auto bare = build(with_placements(placed(kBare)));
  ASSERT_TRUE(bare) << error_text(bare.error());
  const std::size_t root = bare->doc["scenes"][0]["nodes"][0];
  const json& node = bare->node(bare->children(*bare->child_named(root, "placements"))[0]);
  EXPECT_THAT(bare->doc["meshes"][node["mesh"].get<std::size_t>()]["name"].get<std::string>(),
              HasSubstr("marker #"));
  EXPECT_FALSE(node["extras"].contains("damaged"));
}

// Calls the triangulation directly, without archives, on polygons whose indices or vertices are
// bad, and checks that the remaining triangles are still usable.
TEST(GfxObjTrianglesTest, UntrustedPolygonsLoseOnlyTheTrianglesTheySpoil) {
  std::vector<Vector3> vertices = {
      {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {std::nanf(""), 0, 0}};
  struct Case {
    const char* name;
    std::vector<std::uint16_t> polygon;
    std::size_t triangles;
  };
  // A polygon is fanned from its first vertex. 0 1 2 77 keeps 0 1 2 and loses 0 2 77; 0 1 1 2
  // loses the flat 0 1 1 and keeps 0 1 2. In 0 1 4 2 3 the NaN vertex 4 spoils 0 1 4 and 0 4 2,
  // which leaves 0 2 3.
  const Case cases[] = {
      {"a quad fans into two", {0, 1, 2, 3}, 2}, {"a vertex the table lacks", {0, 1, 2, 77}, 1},
      {"a vertex repeated", {0, 1, 1, 2}, 1},    {"a vertex not finite", {0, 1, 4, 2, 3}, 1},
      {"fewer than three", {0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gltf::TriangleMesh mesh =
        gltf::gfx_obj_triangles(gfx_with_polygons(vertices, {c.polygon}));
    EXPECT_EQ(mesh.indices.size(), 3 * c.triangles);
    // An index counts vertices while `positions` counts floats, hence the factor of three.
    for (const std::uint32_t i : mesh.indices) ASSERT_LT(3 * i, mesh.positions.size());
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    for (std::size_t i = 0; i < mesh.normals.size(); i += 3)
      EXPECT_NEAR(std::hypot(mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]), 1.0, 1e-6);
    for (const float p : mesh.positions) EXPECT_TRUE(std::isfinite(p));
  }
}

}  // namespace
}  // namespace stavemoor::exports
