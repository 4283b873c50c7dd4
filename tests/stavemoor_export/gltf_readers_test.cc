// `stavemoor export --format glb` read by tools nobody here wrote: Khronos'
// glTF validator (under Node) finds no error and no warning in a landblock,
// a rectangle and an instanced rectangle; three.js's GLTFLoader (Debian's
// libjs-three, in headless Chromium) finds one node per line of the bake's
// placement file, and a placement's node where the placement stands. Without
// the readers the tests are skipped, except where they are required (CI=true
// or STAVEMOOR_REQUIRE_BROWSER, as scripts/test.sh sets): there that fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "gltf_test_util.h"
#include "support/headless_chromium.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::exports {
namespace {

namespace t = stavemoor::testing;
using nlohmann::json;

constexpr std::uint16_t kLandblock = 0xA9B4;  // the middle of the tiny world
// Covers x 0xA8 to 0xAA and y 0xB3 to 0xB5, with kLandblock at its centre.
constexpr const char* kRectangle = "0xA8B3..0xAAB5";

// Skips, or fails where the readers are required.
#define REQUIRE_READER(found, what)                                                    \
  do {                                                                                 \
    if (!(found)) {                                                                    \
      if (t::browser_required())                                                       \
        FAIL() << what                                                                 \
               << " is missing (scripts/install-deps.sh installs it), and CI=true or " \
                  "STAVEMOOR_REQUIRE_BROWSER says a skip is not a pass";               \
      GTEST_SKIP() << what << " is missing";                                           \
    }                                                                                  \
  } while (0)

// The tests share one generated world and one bake of it, since making them runs two programs. A
// test then adds its own .glb files under names no other test uses, so the tests can run in any
// order.
class GltfReadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new t::ScratchDir;
    const auto made =
        t::run_process(WORLDGEN_BIN, {"--size", "tiny", "--quiet", "--out", (*world_ / "dats")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The bake reads the archives, so it has to follow the world generator. It covers the whole
    // rectangle, and the exports of the single landblock draw on it too.
    const auto baked = t::run_process(
        SCENERY_BAKE_BIN,
        {"--dat-dir", *world_ / "dats", "--landblocks", kRectangle, "--out", *world_ / "bake"});
    ASSERT_EQ(baked.exit_code, 0) << baked.err;
  }
  static void TearDownTestSuite() { delete world_; }

  // Exports from the bake over the archives; the path of the file.
  static std::string export_glb(const std::string& name, std::vector<std::string> extra) {
    const std::string out = *world_ / name;
    std::vector<std::string> args = {
        "export", *world_ / "dats", "--bake", *world_ / "bake", "--format",
        "glb",    "--out",          out,      "--force"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = t::run_process(STAVEMOOR_BIN, args);
    // ASSERT cannot be used in a function that returns a string. After a failed export the path is
    // returned all the same and the test goes on, already marked as failed.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return out;
  }

  // Static because gtest runs the suite's set-up and tear-down without a fixture object.
  static t::ScratchDir* world_;
};
t::ScratchDir* GltfReadersTest::world_ = nullptr;

TEST_F(GltfReadersTest, KhronosValidatorFindsNoErrorAndNoWarning) {
  const std::filesystem::path modules = GLTF_VALIDATOR_MODULES;
  // Both outcomes of a missing reader return from the enclosing function, so the macro has to
  // stand in the test body itself; in a helper it would leave only the helper.
  REQUIRE_READER(std::filesystem::exists(NODE_BIN), "node");
  REQUIRE_READER(std::filesystem::exists(modules / "gltf-validator"),
                 "the glTF validator under " + modules.string());
  // The rectangle is exported twice, once with a node per placement and once with instances,
  // because the two write different structures for the same scene.
  const std::pair<const char*, std::vector<std::string>> exports[] = {
      {"landblock.glb", {"--landblocks", fmt::format("0x{:04X}", kLandblock)}},
      {"rectangle.glb", {"--landblocks", kRectangle}},
      {"instanced.glb", {"--landblocks", kRectangle, "--instancing"}},
  };
  for (const auto& [name, args] : exports) {
    SCOPED_TRACE(name);
    const std::string glb = export_glb(name, args);
    const auto run = t::run_process(NODE_BIN, {VALIDATE_GLTF_JS, modules.string(), glb});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json report = json::parse(run.out);
    const json& issues = report["issues"];
    // The verdict comes from the counts in the report. On a failure the validator's own messages
    // are printed with it.
    EXPECT_EQ(issues["numErrors"], 0) << issues["messages"].dump(1);
    EXPECT_EQ(issues["numWarnings"], 0) << issues["messages"].dump(1);
    // Infos and hints are printed for the reader of the log but do not fail the test.
    std::cout << fmt::format(
        "{}: {} errors, {} warnings, {} infos, {} hints; {} draw calls, {} vertices\n", name,
        issues["numErrors"].get<int>(), issues["numWarnings"].get<int>(),
        issues["numInfos"].get<int>(), issues["numHints"].get<int>(),
        report["info"]["drawCallCount"].get<int>(), report["info"]["totalVertexCount"].get<int>());
  }
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // The group is always filled to 24 bits, with zeros for missing bytes. The cast to an unsigned
    // byte stops values from 0x80 up from being sign-extended over the bytes before them.
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    // n bytes give n + 1 digits and the rest is padding. The single byte 0x4D makes v 0x4D0000,
    // whose first two groups are 19 and 16, so the result is TQ==.
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

TEST_F(GltfReadersTest, ThreeJsLoaderFindsEveryPlacementWhereItStands) {
  const auto chromium = t::find_chromium();
  REQUIRE_READER(chromium, "chromium");
  REQUIRE_READER(std::filesystem::exists(THREE_JS_DIR "/build/three.min.js"), "libjs-three");
  const std::string glb =
      export_glb("three.glb", {"--landblocks", fmt::format("0x{:04X}", kLandblock)});
  const std::string file =
      t::read_file(*world_ / fmt::format("bake/0x{:04X}.scenery.jsonl", kLandblock));
  std::vector<json> lines;
  // One JSON object per line. The last line is expected to end in a newline too: `end + 1` is then
  // the file's size and the loop stops.
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find('\n', at);
    lines.push_back(json::parse(file.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_GT(lines.size(), 10u);
  // A line's index in this file is also the placement number the exported node carries, so the
  // page can find the same placement by it. One from the middle would expose an offset in the
  // numbering.
  const std::size_t chosen = lines.size() / 2;

  t::ScratchDir page;
  // No base64 character needs escaping inside a quoted JavaScript string.
  t::write_file(page / "glb.js", "window.GLB = '" + base64(t::read_file(glb)) + "';\n");
  // Doubled braces come out of fmt as single ones; {0} is the library's directory and {1} the
  // chosen placement. GLTFLoader copies a node's extras into `userData`, which is how placements
  // are told from other nodes. `updateMatrixWorld` has to run before `matrixWorld` is read, as
  // nothing has been rendered that would have updated it.
  t::write_file(page / "index.html", fmt::format(R"(<!doctype html><meta charset="utf-8">
<script src="file://{0}/build/three.min.js"></script>
<script src="file://{0}/examples/js/loaders/GLTFLoader.js"></script>
<script src="glb.js"></script>
<script>
window.result = null;
const bytes = Uint8Array.from(atob(window.GLB), (c) => c.charCodeAt(0));
new THREE.GLTFLoader().parse(bytes.buffer, '', (gltf) => {{
  gltf.scene.updateMatrixWorld(true);
  let count = 0, matrix = null;
  gltf.scene.traverse((o) => {{
    if (o.userData.placement === undefined) return;
    ++count;
    if (o.userData.placement === {1}) matrix = Array.from(o.matrixWorld.elements);
  }});
  window.result = {{count, matrix}};
}}, (e) => {{ window.result = {{error: String(e)}}; }});
</script>)",
                                                 THREE_JS_DIR, chosen));
  t::ScratchDir profile;
  auto browser = t::HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(400, 300));
  ASSERT_TRUE(browser->load("file://" + (page / "index.html")));
  json result;
  // The loader calls back later, and `window.result` is null until it does. 200 tries 50 ms apart
  // allow at least ten seconds.
  for (int tries = 0; tries < 200 && (result.is_null()); ++tries) {
    auto value = browser->evaluate("window.result");
    ASSERT_TRUE(value.has_value()) << value.error();
    result = *value;
    if (result.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(result.is_object()) << "the loader never finished";
  ASSERT_FALSE(result.contains("error")) << result["error"];
  EXPECT_EQ(result["count"], lines.size());

  // The world matrix of the chosen placement: the landblock's corner, then
  // the placement's translation, rotation and scale, in glTF's frame.
  // The file prints six decimals: that close.
  const json& p = lines[chosen];
  const double x = p["x"], y = p["y"], z = p["z"], qw = p["qw"], qx = p["qx"], qy = p["qy"],
               qz = p["qz"], s = p["scale"];
  // A point (x, y, z) becomes (x, z, -y) in glTF, where y is up. The vector part of the quaternion
  // changes in the same way and w stays, since the change of axes is itself a rotation.
  const double gx = qx, gy = qz, gz = -qy, gw = qw;  // the rotation in glTF's frame
  // Listed column by column, as three.js stores its matrices: the first three values are the image
  // of the x axis.
  const std::array<double, 9> r = {
      1 - 2 * (gy * gy + gz * gz), 2 * (gx * gy + gz * gw),     2 * (gx * gz - gy * gw),
      2 * (gx * gy - gz * gw),     1 - 2 * (gx * gx + gz * gz), 2 * (gy * gz + gx * gw),
      2 * (gx * gz + gy * gw),     2 * (gy * gz - gx * gw),     1 - 2 * (gx * gx + gy * gy)};
  // The scale multiplies the rotation's columns, and the last column is the position. For 0xA9B4
  // the corner is at 192 * 169 = 32448 and -192 * 180 = -34560.
  const std::array<double, 16> expected = {r[0] * s,
                                           r[1] * s,
                                           r[2] * s,
                                           0,
                                           r[3] * s,
                                           r[4] * s,
                                           r[5] * s,
                                           0,
                                           r[6] * s,
                                           r[7] * s,
                                           r[8] * s,
                                           0,
                                           192.0 * (kLandblock >> 8) + x,
                                           z,
                                           -192.0 * (kLandblock & 0xFF) - y,
                                           1};
  ASSERT_EQ(result["matrix"].size(), 16u);
  // three.js adds the corner in doubles. In a float near 32448 the steps would be about 0.002, far
  // coarser than this tolerance.
  for (std::size_t k = 0; k < 16; ++k)
    EXPECT_NEAR(result["matrix"][k].get<double>(), expected[k], 1e-5) << "element " << k;
  // The streamed message is evaluated only on failure, so `front()` is not called on an empty
  // list.
  EXPECT_TRUE(browser->errors().empty()) << browser->errors().front();
}

}  // namespace
}  // namespace stavemoor::exports
