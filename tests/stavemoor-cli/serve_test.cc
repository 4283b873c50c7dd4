// `stavemoor serve` over HTTP, on the generated tiny world and its two bakes:
// what it refuses and how, that its tiles are the pictures' pixels, that its
// placements, explanations, diff and 3D scenes are those of the files and of
// the other subcommands, and that many clients at once get the bytes one
// client gets.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "picture_test_util.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/preview_picture.h"
#include "stavemoor/raster/png_codec.h"
#include "support/bake_dir_fixture.h"
#include "support/serve_process.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

// The high byte is the column and the low byte the row, counted upwards. 0xA9B4 lies in the centre
// of columns 0xA8 to 0xAA and rows 0xB3 to 0xB5, so its eight neighbours are in the tiny world too
// and drawing across borders can be tested on it.
constexpr std::uint16_t kMiddle = 0xA9B4;

// One answer reduced to what the tests compare. Status 0 means that no HTTP answer came at all.
struct Got {
  int status = 0;
  std::string type, body;
};

// A transport failure is not asserted here but returned as status 0 with the reason in the body.
// The callers' status checks then fail, and those that print the body show why.
Got get(httplib::Client& client, const std::string& path) {
  const auto res = client.Get(path.c_str());
  if (!res) return {0, "", fmt::format("no answer: {}", httplib::to_string(res.error()))};
  return {res->status, res->get_header_value("Content-Type"), res->body};
}

class ServeTest : public BakeDirFixture {};

// The JSON chunk of a .glb answer, after its header and chunk framing are checked.
Json glb_json(const std::string& glb) {
  // Reads four bytes as a little-endian number, as glTF binary stores them. There is no bounds
  // check, so the caller must know that at + 3 lies within the string.
  const auto u32 = [&glb](std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte: 67 6C 54 46 in the file becomes 0x46546C67. The cast to unsigned
    // char keeps bytes from 0x80 up from being sign-extended into the bits above.
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(glb[at + static_cast<std::size_t>(i)]);
    return v;
  };
  // The 12-byte file header and the 8-byte header of the first chunk make 20 bytes. EXPECT records
  // a failure without leaving the function, so the plain return below is what keeps the reads that
  // follow inside the string.
  EXPECT_GE(glb.size(), 20u);
  if (glb.size() < 20) return Json();
  EXPECT_EQ(u32(0), 0x46546C67u) << "magic glTF";
  EXPECT_EQ(u32(4), 2u) << "version";
  EXPECT_EQ(u32(8), glb.size()) << "length";
  EXPECT_EQ(u32(16), 0x4E4F534Au) << "the first chunk is JSON";
  // A chunk length reaching past the end is caught before substr would silently shorten the text.
  // The size is at least 20 by now, so the subtraction cannot wrap.
  if (u32(12) > glb.size() - 20) return Json();
  return Json::parse(glb.substr(20, u32(12)));
}

// Placement nodes of a glTF scene by "set/landblock" ("" without a set
// name), each landblock's placement numbers sorted.
std::map<std::string, std::vector<std::size_t>> placement_nodes(const Json& gltf) {
  std::map<std::string, std::vector<std::size_t>> out;
  for (const Json& node : gltf.value("nodes", Json::array())) {
    // Nodes that carry no placement number are passed over, so the result counts placements and
    // nothing else in the scene.
    if (!node.contains("extras") || !node["extras"].contains("placement")) continue;
    const Json& e = node["extras"];
    // The slash is there with or without a set: "A/0xA9B4" in a comparison, "/0xA9B4" for a single
    // bake. A number met twice is kept twice, so a placement drawn double shows as a difference.
    out[e.value("set", "") + "/" + e["landblock"].get<std::string>()].push_back(
        e["placement"].get<std::size_t>());
  }
  // The order of nodes in the scene is of no interest to the tests, which compare with numbers
  // counted upwards from 0.
  for (auto& [key, numbers] : out) std::sort(numbers.begin(), numbers.end());
  return out;
}

// The server gets neither --bake nor --compare, so the paths that need a second bake answer 404.
// All requests go to one process, and a request that brought it down would fail the next one.
TEST_F(ServeTest, RefusesWhatItDoesNotServeWithAJsonError) {
  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  EXPECT_THAT(server.url(), ::testing::StartsWith("http://127.0.0.1:"));
  auto client = server.client();
  struct Case {
    std::string method, path;
    int status;
  };
  // 9015 characters in all. The answer expected is the ordinary 400 for a malformed id, not a
  // refusal for length.
  const std::string long_path = "/api/landblock/" + std::string(9000, 'a');
  // Broadly, 400 is for a malformed or out-of-range value, 404 for a well-formed request with
  // nothing behind it or an unknown path, and 405 for a method other than GET or HEAD. Zoom 3 has
  // 2^3 = 8 tiles a side, numbered 0 to 7, so 8 is the first number refused on either axis.
  const std::vector<Case> cases{
      {"GET", "/tiles/12/0/0.png", 400},  // beyond the deepest zoom
      {"GET", "/tiles/3/8/0.png", 400},   // x beyond 2^z - 1
      {"GET", "/tiles/3/0/8.png", 400},
      {"GET", "/tiles/a/0/0.png", 400},
      {"GET", "/tiles/-1/0/0.png", 400},
      {"GET", "/tiles/0/0/0.jpg", 400},
      {"GET", "/tiles/0/0/0/0.png", 400},
      {"GET", "/tiles/99999999999/0/0.png", 400},
      {"GET", "/api/landblock/0xZZZZ", 400},
      {"GET", "/api/landblock/0x12345", 400},
      {"GET", "/api/landblock/A9B4", 400},
      {"GET", "/api/landblock/0x", 400},
      {"GET", "/api/landblock/0x0101", 404},  // no terrain record
      {"GET", "/api/glb/0x0101", 404},
      {"GET", "/api/glb/0xZZZZ", 400},
      {"GET", "/api/glb/0xA9B4/more", 404},
      {"GET", "/api/landblock/0xA9B4/compared", 404},  // no --compare
      {"GET", "/api/explain/0x0101", 404},
      {"GET", "/landblock/0x0101/preview.png", 404},
      {"GET", "/api/near/0xA9B4/nan/1/2", 400},
      {"GET", "/api/near/0xA9B4/1e9/1/2", 400},
      {"GET", "/api/near/0xA9B4/10/10/100", 400},
      {"GET", "/api/near/0xA9B4/10/10", 400},
      {"GET", "/api/find/0x01000001/0x0000/0xFFFF", 400},  // too many landblocks
      {"GET", "/api/find/0x01000001/0xAAB5/0xA8B3", 400},  // reversed
      {"GET", "/api/find/0x123456789/0xA8B3/0xAAB5", 400},
      {"GET", "/api/diff", 404},  // no --compare
      {"GET", "/api/nothing", 404},
      {"GET", "/landblock/0xA9B4/../../../etc/passwd", 404},
      {"GET", "/landblock/0xA9B4/%2e%2e%2f%2e%2e%2fetc%2fpasswd", 404},
      {"GET", "/etc/passwd", 404},
      {"GET", "/static/../../serve_web/serve.js", 404},
      {"GET", long_path, 400},  // within the request memory: an id that is none
      {"POST", "/api/info", 405},
      {"PUT", "/tiles/0/0/0.png", 405},
      {"DELETE", "/", 405},
      {"OPTIONS", "/", 405},
      {"PATCH", "/api/info", 405},
  };
  for (const Case& c : cases) {
    // The path is cut so that the 9015-character one does not flood the failure output.
    SCOPED_TRACE(c.method + " " + c.path.substr(0, 80));
    // Building the request by hand lets one loop send any method, and sends them without a body.
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    const auto res = client.send(req);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    // With false as the last argument a body that is not JSON gives a discarded value instead of
    // an exception, so the next line can fail with the body shown.
    const Json body = Json::parse(res->body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << res->body;
    // The status is repeated inside the body. A missing field reads as 0, which matches no case.
    EXPECT_EQ(body.value("status", 0), c.status);
    EXPECT_FALSE(body.value("error", "").empty());
  }
  // HEAD is GET without the body.
  const auto head = client.Head("/api/info");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // The server went on through all that.
  EXPECT_EQ(get(client, "/api/info").status, 200);
  EXPECT_EQ(server.stop(), 0) << "SIGTERM ends it cleanly";
}

// The tiles of zoom 6 (64 pixels a landblock) against `stavemoor map --px 64`
// of the same landblocks: the same pixels wherever a landblock is drawn.
TEST_F(ServeTest, TilePixelsAreThoseOfTheMapPicture) {
  ScratchDir out;
  const auto map = run_process(STAVEMOOR_BIN, {"map", dat_dir(), "--landblocks", "0xA8B3..0xAAB5",
                                               "--px", "64", "--out", out / "map.png"});
  ASSERT_EQ(map.exit_code, 0) << map.err;
  const raster::Canvas picture = tools::read_png(out / "map.png");

  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  // Zoom 6 has 64 tiles of 256 pixels a side, 16384 pixels for 256 landblocks, hence 64 pixels
  // each. kMargin is the offset of the first landblock from the left and top edges of the map
  // picture.
  constexpr int kZoom = 6, kSide = 64, kMargin = 8;
  // Four landblocks fit along a tile's side, so the landblocks share tiles: they all lie in 42/18
  // and 42/19. Each tile is fetched and decoded once.
  std::map<std::pair<int, int>, raster::Canvas> tiles;
  std::size_t compared = 0;
  for (const std::uint16_t lb : kLandblocks) {
    // The low byte of a landblock grows upwards while tile rows grow downwards, hence 255 minus
    // it. 0xA9B4 is column 169, row 75.
    const int col = lb >> 8, row = 255 - (lb & 0xFF);
    // Integer division picks the tile holding the landblock's top left corner: 169 * 64 / 256 = 42
    // and 75 * 64 / 256 = 18. As 64 divides 256, the landblock lies wholly inside that tile.
    const int tx = col * kSide / 256, ty = row * kSide / 256;
    if (!tiles.contains({tx, ty})) {
      const Got got = get(client, fmt::format("/tiles/{}/{}/{}.png", kZoom, tx, ty));
      ASSERT_EQ(got.status, 200) << got.body;
      EXPECT_EQ(got.type, "image/png");
      auto tile = raster::decode_png(
          std::span(reinterpret_cast<const std::uint8_t*>(got.body.data()), got.body.size()));
      ASSERT_TRUE(tile.has_value());
      tiles.emplace(std::pair(tx, ty), std::move(*tile));
    }
    const raster::Canvas& tile = tiles.at({tx, ty});
    // Where the landblock begins inside its tile. For 0xA9B4 this is 10816 - 10752 = 64 across and
    // 4800 - 4608 = 192 down.
    const int in_x = col * kSide - tx * 256, in_y = row * kSide - ty * 256;
    // The map picture starts at column 0xA8 and, at the top, row 0xB5, so 0xA9B4 begins at pixel
    // (72, 72).
    const int map_x = kMargin + (col - 0xA8) * kSide,
              map_y = kMargin + (0xB5 - (lb & 0xFF)) * kSide;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // ASSERT ends the test at the first wrong pixel, where EXPECT could print thousands of
        // failures.
        ASSERT_EQ(tools::rgb_text(tile.at(in_x + x, in_y + y)),
                  tools::rgb_text(picture.at(map_x + x, map_y + y)))
            << fmt::format("landblock 0x{:04X} pixel ({}, {})", lb, x, y);
        ++compared;
      }
  }
  // Guards against a pass that compared too little. Nine landblocks of 64 by 64 pixels make 36864.
  EXPECT_EQ(compared, kLandblocks.size() * kSide * kSide);
}

// The sixteen tiles of the middle landblock at zoom 10 (1024 pixels a
// landblock) against one picture of all nine landblocks drawn whole by the
// pictures code: ground, buildings, then every object (neighbours' outlines
// reach into the landblock).
TEST_F(ServeTest, ObjectZoomTilesAreCutsOfTheWholeLandblocksPicture) {
  // At zoom 10 there are 1024 tiles of 256 pixels for 256 landblocks, so the number of tiles a
  // side and the pixels a landblock are both 1024. A landblock is four tiles wide and four high.
  constexpr int kZoom = 10, kSide = 1 << kZoom;
  auto baker = baker::Baker::open(dat_dir());
  ASSERT_TRUE(baker.has_value());
  // The server below is started without --mode, so the pictures can agree only if its default
  // draws what this mode draws.
  const auto mode = scenery_bake::BakeMode::kAceCompat;
  const pictures::TerrainColours colours =
      pictures::terrain_colours(pictures::terrain_type_names(baker->region()));
  raster::Canvas picture(3 * kSide, 3 * kSide, pictures::palette::kNoLandblock);
  std::vector<std::pair<pictures::LandblockFrame, pictures::LandblockView>> views;
  for (int col = 0xA8; col <= 0xAA; ++col)
    for (int lby = 0xB5; lby >= 0xB3; --lby) {  // rows top down, as the tiles go
      const auto lb = static_cast<std::uint16_t>(col << 8 | lby);
      auto inputs = baker->load_landblock(lb);
      // Both levels are checked: the load may fail, or succeed without yielding a landblock.
      ASSERT_TRUE(inputs && *inputs);
      auto placed = baker->place(**inputs, mode);
      ASSERT_TRUE(placed.has_value());
      const pictures::LandblockFrame frame{(col - 0xA8) * kSide, (0xB5 - lby) * kSide, kSide};
      pictures::draw_ground(picture, frame, baker->scene_tables(), (*inputs)->terrain, lb, mode,
                            colours, pictures::GroundStyle{});
      pictures::draw_footprints(picture, frame, (*inputs)->footprints);
      // Views are kept for a second pass. An object drawn now could reach into a landblock whose
      // ground is still to come and be painted over there.
      views.emplace_back(frame,
                         pictures::make_landblock_view(*baker, **inputs, mode, *placed, "engine"));
    }
  // The dot size has to equal the one used for the tiles, or the pixels differ. A landblock is 192
  // units wide, so this gives 0.6 * 1024 / 192 = 3.2, inside the limits of 1.0 and 3.5.
  const double dot = std::clamp(0.6 * kSide / 192, 1.0, 3.5);
  for (const auto& [frame, view] : views)
    pictures::draw_placed_shapes(picture, frame, view.placed, dot);

  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  // The middle landblock's top left tile: 169 * 4 = 676 across and 75 * 4 = 300 down.
  const int tx0 = (kMiddle >> 8) * kSide / 256, ty0 = (255 - (kMiddle & 0xFF)) * kSide / 256;
  for (int ty = ty0; ty < ty0 + kSide / 256; ++ty)
    for (int tx = tx0; tx < tx0 + kSide / 256; ++tx) {
      const Got got = get(client, fmt::format("/tiles/{}/{}/{}.png", kZoom, tx, ty));
      ASSERT_EQ(got.status, 200) << got.body;
      auto tile = raster::decode_png(
          std::span(reinterpret_cast<const std::uint8_t*>(got.body.data()), got.body.size()));
      ASSERT_TRUE(tile.has_value());
      // The middle landblock begins one landblock, 1024 pixels, in from the picture's left and top
      // edges. Tile 677/300 is therefore compared with the square that starts at (1280, 1024).
      const int left = kSide + (tx - tx0) * 256, top = kSide + (ty - ty0) * 256;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          ASSERT_EQ(tools::rgb_text(tile->at(x, y)), tools::rgb_text(picture.at(left + x, top + y)))
              << fmt::format("tile {}/{}/{} pixel ({}, {})", kZoom, tx, ty, x, y);
    }
}

// With --bake the features are the file's lines, its link is the file, and
// the why-panel's counts are those `stavemoor explain` prints.
TEST_F(ServeTest, PlacementsAreTheFilesAndExplainCountsAreTheCommands) {
  const std::string bake = reference("ace-compat");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  for (const std::uint16_t lb : kLandblocks) {
    SCOPED_TRACE(fmt::format("0x{:04X}", lb));
    const std::string file = read_file(bake + "/" + placement(lb));
    const Got link = get(client, fmt::format("/landblock/0x{:04X}/placements.jsonl", lb));
    ASSERT_EQ(link.status, 200);
    EXPECT_EQ(link.body, file);
    const auto placements = baker::parse_placement_lines(file);
    ASSERT_TRUE(placements.has_value());
    const Got got = get(client, fmt::format("/api/landblock/0x{:04X}", lb));
    ASSERT_EQ(got.status, 200) << got.body;
    const Json features = Json::parse(got.body)["placements"];
    // ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(features.size(), placements->size());
    for (std::size_t i = 0; i < placements->size(); ++i) {
      const auto& p = (*placements)[i];
      const Json& f = features[i];
      EXPECT_EQ(f["obj_id"], fmt::format("0x{:08X}", p.obj_id));
      // Coordinates and scale travel as text with fixed decimals, so they can be compared exactly,
      // with no tolerance for rounding.
      EXPECT_EQ(f["x"], baker::format_fixed6(p.x));
      EXPECT_EQ(f["y"], baker::format_fixed6(p.y));
      EXPECT_EQ(f["z"], baker::format_fixed6(p.z));
      EXPECT_EQ(f["scale"], baker::format_fixed6(p.scale));
      EXPECT_EQ(f["vertex"], Json::array({p.source_cell_x, p.source_cell_y}));
      EXPECT_EQ(f["object_index"], p.source_obj_idx);
      // wx counts from the left edge of the whole world, x from that of the landblock. In 0xA9B4
      // the two differ by 169 * 192 = 32448.
      EXPECT_DOUBLE_EQ(f["wx"].get<double>(), (lb >> 8) * 192.0 + p.x);
    }
    // The same numbers from the engine itself.
    const auto explain =
        run_process(STAVEMOOR_BIN, {"explain", dat_dir(), fmt::format("0x{:04X}", lb)});
    ASSERT_EQ(explain.exit_code, 0) << explain.err;
    // Takes the last line of the output. The search starts two characters from the end to skip the
    // closing newline: in "a\nb\n" it finds index 1 and keeps "b\n". With a single line rfind
    // returns npos, and adding 1 wraps to 0, which keeps the whole output.
    const std::string last =
        explain.out.substr(explain.out.rfind('\n', explain.out.size() - 2) + 1);
    const Got why = get(client, fmt::format("/api/explain/0x{:04X}", lb));
    ASSERT_EQ(why.status, 200) << why.body;
    // The command splits its answer, with the JSON summary as the last line of standard output and
    // the readable text on standard error. The server returns both in one object.
    EXPECT_EQ(Json::parse(why.body)["summary"], Json::parse(last));
    EXPECT_EQ(Json::parse(why.body)["text"], explain.err);
  }
  // The records link holds the landblock's two records as `inspect` prints them.
  const Got records = get(client, "/landblock/0xA9B4/records.json");
  ASSERT_EQ(records.status, 200) << records.body;
  // The two records share the landblock's number in the high half of their id and differ in the
  // low half.
  for (const auto& [key, id] :
       {std::pair("terrain", "0xA9B4FFFF"), std::pair("info", "0xA9B4FFFE")}) {
    const auto inspect = run_process(STAVEMOOR_BIN, {"inspect", dat_dir(), id});
    ASSERT_EQ(inspect.exit_code, 0) << inspect.err;
    EXPECT_EQ(Json::parse(records.body)[key], Json::parse(inspect.out)) << key;
  }
  // The candidates near a placement include it, as `explain --near` lists them.
  const auto placements = baker::parse_placement_lines(read_file(bake + "/" + placement(kMiddle)));
  ASSERT_TRUE(placements && !placements->empty());
  // The position is formatted the same way for the command line and for the URL, so both sides
  // search around exactly the same point.
  const auto& p = placements->front();
  const auto near = run_process(
      STAVEMOOR_BIN, {"explain", dat_dir(), "0xA9B4", "--near",
                      fmt::format("{},{}", baker::format_fixed6(p.x), baker::format_fixed6(p.y)),
                      "--radius", "3"});
  ASSERT_EQ(near.exit_code, 0) << near.err;
  const Got got = get(client, fmt::format("/api/near/0xA9B4/{}/{}/3", baker::format_fixed6(p.x),
                                          baker::format_fixed6(p.y)));
  ASSERT_EQ(got.status, 200) << got.body;
  Json lines = Json::array();
  std::istringstream text(near.out);
  // The command's lines of other kinds are dropped. The candidates keep their order, which the
  // answer must match as well.
  for (std::string line; std::getline(text, line);)
    if (const Json j = Json::parse(line); j["kind"] == "candidate") lines.push_back(j);
  EXPECT_EQ(Json::parse(got.body)["candidates"], lines);
  // Two empty lists would be equal too, so the comparison above means something only if candidates
  // were found.
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(server.stop(), 0);
}

// A landblock in 3D is it and its neighbours with terrain, every line of
// their files a placement node naming its landblock and line; with
// --compare the two bakes' lines as the sets A and B.
TEST_F(ServeTest, GlbHoldsTheNeighbourhoodsPlacements) {
  const std::string a = reference("ace-compat"), b = reference("strict");
  // The line numbers 0 to n - 1 of a bake's file for one landblock. A file that does not parse is
  // recorded as a failure and gives an empty list, since ASSERT cannot be used in a lambda that
  // returns a value.
  const auto lines_of = [](const std::string& bake, std::uint16_t lb) {
    const auto parsed = baker::parse_placement_lines(read_file(bake + "/" + placement(lb)));
    EXPECT_TRUE(parsed.has_value());
    std::vector<std::size_t> numbers(parsed ? parsed->size() : 0);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
    return numbers;
  };
  struct Case {
    std::uint16_t landblock;
    std::vector<std::uint16_t> drawn;  // the landblocks of the tiny world within one of it
  };
  // The middle has all its neighbours. The other two are opposite corners of the tiny world, where
  // five of the nine places around and including the landblock have no terrain and must be absent
  // from the scene.
  const std::vector<Case> cases{{kMiddle, kLandblocks},
                                {0xA8B3, {0xA8B3, 0xA8B4, 0xA9B3, 0xA9B4}},
                                {0xAAB5, {0xA9B4, 0xA9B5, 0xAAB4, 0xAAB5}}};
  {
    ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a});
    ASSERT_TRUE(server.running());
    auto client = server.client();
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("0x{:04X}", c.landblock));
      const Got got = get(client, fmt::format("/api/glb/0x{:04X}", c.landblock));
      ASSERT_EQ(got.status, 200) << got.body.substr(0, 400);
      EXPECT_EQ(got.type, "model/gltf-binary");
      std::map<std::string, std::vector<std::size_t>> expected;
      // A landblock without lines gets no entry, because placement_nodes makes a key only when it
      // meets a node.
      for (const std::uint16_t lb : c.drawn)
        if (auto numbers = lines_of(a, lb); !numbers.empty())
          expected[fmt::format("/0x{:04X}", lb)] = numbers;
      EXPECT_EQ(placement_nodes(glb_json(got.body)), expected);
    }
    EXPECT_EQ(server.stop(), 0);
  }
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a, "--compare", b});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  const Got got = get(client, "/api/glb/0xA9B4");
  ASSERT_EQ(got.status, 200) << got.body.substr(0, 400);
  std::map<std::string, std::vector<std::size_t>> expected;
  // With two bakes each landblock is expected once under A and once under B, as in "A/0xA9B4" and
  // "B/0xA9B4".
  for (const std::uint16_t lb : kLandblocks)
    for (const auto& [set, bake] : {std::pair("A", a), std::pair("B", b)})
      if (auto numbers = lines_of(bake, lb); !numbers.empty())
        expected[fmt::format("{}/0x{:04X}", set, lb)] = numbers;
  EXPECT_EQ(placement_nodes(glb_json(got.body)), expected);
  // The compared bake's numbers, for the 3D view's tooltips over set B.
  for (const std::uint16_t lb : kLandblocks) {
    const auto file = baker::parse_placement_lines(read_file(b + "/" + placement(lb)));
    ASSERT_TRUE(file.has_value());
    const Got numbers = get(client, fmt::format("/api/landblock/0x{:04X}/compared", lb));
    ASSERT_EQ(numbers.status, 200) << numbers.body;
    const Json features = Json::parse(numbers.body)["placements"];
    ASSERT_EQ(features.size(), file->size());
    for (std::size_t i = 0; i < file->size(); ++i)
      EXPECT_EQ(features[i]["z"], baker::format_fixed6((*file)[i].z));
  }
  EXPECT_EQ(server.stop(), 0);
}

// An object whose record is missing does not fail the 3D view: its
// placement is a marker, the record is named in the scene's extras, and
// everything else is drawn.
TEST_F(ServeTest, GlbMarksAnObjectWithoutItsRecord) {
  ScratchDir copy;
  copy_reference("ace-compat", copy.path());
  std::string text = read_file(copy / placement(kMiddle));
  const std::size_t at = text.find("\"obj_id\":\"0x");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 12 characters long, so this overwrites the eight hex digits after 0x
  // and leaves the length of the line unchanged.
  text.replace(at + 12, 8, "0100FFFF");  // no such GfxObj in the tiny world
  write_file(copy / placement(kMiddle), text);
  // The sidecar must be made again from the changed text. Otherwise the file would fail its hash
  // check and the answer would be a 500 instead of a scene with a marker.
  write_file(copy / sidecar(kMiddle), baker::format_sidecar(bake_dir::sha256_of(text).value()));
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", copy.str()});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  const Got got = get(client, "/api/glb/0xA9B4");
  ASSERT_EQ(got.status, 200) << got.body.substr(0, 400);
  const Json gltf = glb_json(got.body);
  const Json damaged = gltf["scenes"][0]["extras"]["damaged_objects"];
  ASSERT_EQ(damaged.size(), 1u) << damaged.dump();
  EXPECT_EQ(damaged[0]["obj_id"], "0x0100FFFF");
  const auto placements = baker::parse_placement_lines(text);
  ASSERT_TRUE(placements.has_value());
  // The marker still counts as a placement node, so no line of the file is lost from the scene.
  EXPECT_EQ(placement_nodes(gltf)["/0xA9B4"].size(), placements->size());
  EXPECT_EQ(server.stop(), 0);
}

// A placement file that no longer matches its sidecar is a 500 with the
// report, for that landblock only; the server goes on.
TEST_F(ServeTest, ADamagedBakeFileIsAServerErrorAndTheServerGoesOn) {
  // The damage is done to a copy, which leaves the reference bake whole for its other uses.
  ScratchDir copy;
  std::filesystem::copy(reference("ace-compat"), copy.path(),
                        std::filesystem::copy_options::recursive);
  std::string text = read_file(copy / placement(kMiddle));
  ASSERT_FALSE(text.empty());
  // Flipping the lowest bit of a digit gives another digit, 4 becoming 5 or 9 becoming 8. The line
  // keeps its length and form, so the hash in the untouched sidecar is what gives the change away.
  text[text.find("\"x\":") + 5] ^= 1;  // one digit of the first x
  write_file(copy / placement(kMiddle), text);
  // A FIFO and a link at two other names: refused at once, never opened or followed.
  std::filesystem::remove(copy / placement(0xAAB3));
  // mkfifo fails on a name that exists, hence the removal first. Opening a FIFO for reading
  // normally blocks until a writer comes, so a server that tried would hang here.
  ASSERT_EQ(::mkfifo((copy / placement(0xAAB3)).c_str(), 0644), 0);
  std::filesystem::remove(copy / placement(0xAAB4));
  // The link leads to the intact reference file, whose content is right. The refusal must
  // therefore come from the kind of file and not from its hash.
  std::filesystem::create_symlink(reference("ace-compat") + "/" + placement(0xAAB4),
                                  copy / placement(0xAAB4));
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", copy.str()});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  for (const auto& [path, says] : std::vector<std::pair<std::string, std::string>>{
           {"/api/landblock/0xA9B4", "SHA-256"},
           {"/api/glb/0xA8B3", "SHA-256"},  // a neighbour's file
           {"/landblock/0xA9B4/placements.jsonl", "SHA-256"},
           {"/api/landblock/0xAAB3", "FIFO"},
           {"/api/landblock/0xAAB4", "link"}}) {
    const Got bad = get(client, path);
    EXPECT_EQ(bad.status, 500) << path;
    EXPECT_THAT(bad.body, HasSubstr(says)) << path;
  }
  // The 3D view of 0xA8B3 failed above because of its neighbour, but its own file is whole and is
  // still served.
  EXPECT_EQ(get(client, "/api/landblock/0xA8B3").status, 200);
  EXPECT_EQ(get(client, "/tiles/9/336/150.png").status, 200);
  // At zoom 9 a landblock is two tiles wide, so 338/150 is column 169 and row 75, the damaged
  // 0xA9B4, while 336/150 belongs to 0xA8B4 beside it.
  EXPECT_EQ(get(client, "/tiles/9/338/150.png").status, 200)
      << "the tile marks the landblock and draws the rest";
  EXPECT_EQ(server.stop(), 0);
}

// The diff layer's numbers are those of `stavemoor diff`.
TEST_F(ServeTest, DiffLayerIsWhatDiffComputes) {
  const std::string a = reference("ace-compat"), b = reference("strict");
  const auto diff = run_process(STAVEMOOR_BIN, {"diff", a, b});
  // The two bakes differ, and the command reports that with exit code 1.
  ASSERT_EQ(diff.exit_code, 1) << diff.err;
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a, "--compare", b});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  const Got overview = get(client, "/api/diff");
  ASSERT_EQ(overview.status, 200) << overview.body;
  // The command ends its summary on standard error with a newline, which the JSON string does not
  // have.
  EXPECT_EQ(Json::parse(overview.body)["summary"].get<std::string>() + "\n", diff.err);
  std::map<std::string, Json> expected;  // landblock -> its lines, in order
  std::istringstream text(diff.out);
  for (std::string line; std::getline(text, line);) {
    const Json j = Json::parse(line);
    // The first use of a key creates a null value, and push_back turns that into an array. It can
    // then be compared directly with the server's list, order included.
    expected[j["landblock"]].push_back(j);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Json::parse(overview.body)["landblocks"].size(), expected.size());
  for (const auto& [lb, lines] : expected) {
    const Got got = get(client, "/api/diff/" + lb);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(Json::parse(got.body)["differences"], lines) << lb;
  }
  EXPECT_EQ(server.stop(), 0);
}

// Eight clients at once, against two renderers and a cache too small to
// hold anything, get the bytes one client gets from a single renderer.
TEST_F(ServeTest, ParallelClientsGetTheBytesOfOne) {
  std::vector<std::string> paths;
  for (const int z : {0, 4, 7, 8, 10}) {
    const int side = 1 << z;
    for (const std::uint16_t lb : kLandblocks) {
      // The tile that holds the landblock's top left corner: at zoom 7, 0xA9B4 gives 169 * 128 /
      // 256 = 84 and 75 * 128 / 256 = 37. At zoom 10 this is one of its sixteen tiles.
      const int col = lb >> 8, row = 255 - (lb & 0xFF);
      const std::string path =
          fmt::format("/tiles/{}/{}/{}.png", z, col * side / 256, row * side / 256);
      // At low zooms landblocks share a tile, and at zoom 0 they all give /tiles/0/0/0.png, so
      // repeats are left out.
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
  }
  for (const std::uint16_t lb : kLandblocks) {
    paths.push_back(fmt::format("/api/landblock/0x{:04X}", lb));
    paths.push_back(fmt::format("/api/explain/0x{:04X}/rejected", lb));
    paths.push_back(fmt::format("/landblock/0x{:04X}/preview.png", lb));
  }
  paths.push_back("/api/glb/0xA9B4");
  paths.push_back("/api/glb/0xAAB5");
  std::map<std::string, std::string> one;
  {
    ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--renderers", "1"});
    ASSERT_TRUE(server.running());
    auto client = server.client();
    for (const std::string& path : paths) {
      const Got got = get(client, path);
      ASSERT_EQ(got.status, 200) << path << ": " << got.body;
      // Each path must have its entry before the threads start. They read this shared map with
      // operator[], which would insert a key it did not find.
      one[path] = got.body;
    }
  }
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--renderers", "2", "--cache-mib", "1"});
  ASSERT_TRUE(server.running());
  constexpr int kClients = 8;
  // One list per client, all made before the first thread starts. Each thread writes to its own
  // list alone, so no lock is needed, and the assertions wait until the threads are done.
  std::vector<std::vector<std::string>> mismatches(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      auto client = server.client();
      std::vector<std::string> order = paths;
      // The client's number is the seed, so the clients ask in different orders and overlap on
      // different paths, yet a rerun with the same library shuffles the same way.
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(c)));
      for (const std::string& path : order)
        if (const Got got = get(client, path); got.status != 200 || got.body != one[path])
          mismatches[c].push_back(fmt::format("{} ({})", path, got.status));
    });
  // The threads hold references to the server, the paths and the lists, so they must end before
  // the lists are read and before any of these go out of scope.
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c)
    EXPECT_THAT(mismatches[c], ::testing::IsEmpty()) << "client " << c;
  EXPECT_EQ(server.stop(), 0);
}

// Wrong arguments end with exit code 2 and a message naming the option. Arguments that are well
// formed but cannot be carried out end with 1.
TEST_F(ServeTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The first three addresses lack a port, have one above 65535, and give an IPv6 address without
  // brackets. The data directory is a good one in each case, so the option alone is at fault.
  for (const Case& c : std::vector<Case>{
           {{dat_dir(), "--listen", "127.0.0.1"}, "--listen"},
           {{dat_dir(), "--listen", "127.0.0.1:70000"}, "--listen"},
           {{dat_dir(), "--listen", "::1:80"}, "--listen"},
           {{dat_dir(), "--compare", reference("strict")}, "--compare needs --bake"},
           {{dat_dir(), "--mode", "fast"}, "--mode: expected one of ace-compat|strict, got `fast`"},
           {{dat_dir(), "--region-did", "zz"}, "--region-did"},
       }) {
    std::vector<std::string> args{"serve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(run.exit_code, 2) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  const auto missing = run_process(STAVEMOOR_BIN, {"serve", "/nonexistent-dats"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("/nonexistent-dats"));
}

}  // namespace
}  // namespace stavemoor::testing
