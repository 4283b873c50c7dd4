// The preview of generated landblocks, read back and sampled: where the
// placements, the building, the road cell and bare terrain must show.
#include "stavemoor/pictures/preview.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>

#include "picture_test_util.h"
#include "picture_world.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/preview_picture.h"
#include "support/process_runner.h"

namespace stavemoor::tools {

using namespace pictures;
namespace {

using ::testing::HasSubstr;
using testing::kEmpty;
using testing::kTrees;
using testing::run_process;
using testing::ScratchDir;

// Each test writes its own copy of the world and its own output directory, then compares what the
// executable wrote with the palette, the frames and the engine's placements.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_picture_world(world_); }

  // Runs `stavemoor preview` on the world and expects success.
  void preview(std::uint16_t lb, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"preview", world_.str(), fmt::format("0x{:04X}", lb), "--out",
                                  out};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = run_process(STAVEMOOR_BIN, args);
    // A failed ASSERT leaves this helper only, so the calling test still runs on to its own checks
    // of the output.
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  // Bakes the landblock inside the test process, through the library and not the executable, so
  // that the picture is compared with positions obtained apart from it.
  std::vector<scenery_bake::Placement> engine_placements(std::uint16_t lb) {
    auto baker = baker::Baker::open(world_.str());
    EXPECT_TRUE(baker.has_value());
    auto baked = baker->bake(lb, scenery_bake::BakeMode::kAceCompat);
    // The result is nested: the outer level and the one inside it must both hold a value before
    // the next line looks through the two of them.
    EXPECT_TRUE(baked && *baked);
    return (*baked)->placements;
  }

  ScratchDir world_, out_;
};

TEST_F(PreviewTest, PngShowsEachPlacementTheBuildingAndTheRoadCell) {
  preview(kTrees, out_ / "trees.png");
  const Canvas png = read_png(out_ / "trees.png");
  // The PNG has axes around the landblock, so its height is the map's side plus the strips above
  // and below it.
  ASSERT_EQ(png.height(), kAxisTop + kPreviewSide + kAxisBottom);
  const auto placements = engine_placements(kTrees);
  // 81 vertices less the 3 x 2 under the hall and the road cell's corner vertex.
  ASSERT_EQ(placements.size(), 81u - 6u - 1u);
  // The places to sample come from the engine. The frame's far edge is already outside the
  // picture, so a tree at x 192 is sampled at 191.9 and one at x 0 at 0.1, both still within the
  // tree's mark.
  for (const auto& p : placements) {
    SCOPED_TRACE(fmt::format("placement at ({}, {})", p.x, p.y));
    // A hair towards the middle, so a tree on the edge samples a pixel inside.
    const auto inward = [](double v) { return v < 96 ? v + 0.1 : v - 0.1; };
    // The landblock's one object: the first colour.
    EXPECT_EQ(rgb_text(pixel_at(png, kPreviewPictureFrame.to_pixel(inward(p.x), inward(p.y)))),
              rgb_text(palette::object_style(0).colour));
  }
  // The hall's centre is the middle of its footprint, (120 + 180) / 2 = 150 and (10 + 70) / 2 =
  // 40, and no vertex lies there.
  EXPECT_EQ(
      rgb_text(pixel_at(png, kPreviewPictureFrame.to_pixel(testing::kHallX, testing::kHallY))),
      rgb_text(palette::kBuilding));
  // Cell (3, 4) spans x 72 to 96 and y 96 to 120. Its centre is 12 m from the cell's edges, away
  // from the marks on the vertices.
  EXPECT_EQ(rgb_text(pixel_at(
                png, kPreviewPictureFrame.to_pixel(testing::kRoadCellX, testing::kRoadCellY))),
            rgb_text(palette::kRoad));
}

TEST_F(PreviewTest, ExplainMarksEachRejectedCandidateByItsFate) {
  preview(kTrees, out_ / "explained.png", {"--explain"});
  preview(kTrees, out_ / "explained.html", {"--explain"});
  const Canvas png = read_png(out_ / "explained.png");
  using scenery_bake::ObjectFate;
  // The candidate of vertex (3, 4) stands in the road cell; those of the
  // vertices at x 120, 144, 168 and y 24, 48 touch the hall.
  const auto mark_at = [&png](double x, double y) {
    // Takes metres within the landblock, so the checks below can name vertices by their position.
    return rgb_text(pixel_at(png, kPreviewPictureFrame.to_pixel(x, y)));
  };
  // Vertex (3, 4) is at 3 * 24 = 72 and 4 * 24 = 96.
  EXPECT_EQ(mark_at(72, 96), rgb_text(palette::fate(ObjectFate::kRoad)));
  // The footprint is x 120 to 180 by y 10 to 70, so the column at 120 stands right on its edge.
  // The rows at y 0 and 72 are 10 m and 2 m clear of it, more than the 1 m the tree's mesh reaches
  // from its anchor.
  for (const double x : {120, 144, 168})
    for (const double y : {24, 48}) {
      SCOPED_TRACE(fmt::format("({}, {})", x, y));
      EXPECT_EQ(mark_at(x, y), rgb_text(palette::fate(ObjectFate::kFootprint)));
    }
  const std::string html = testing::read_file(out_ / "explained.html");
  // Counts matches that do not overlap. The parentheses of the tooltips have to be escaped in the
  // patterns, since they would otherwise form groups.
  const auto count = [&html](const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(html.begin(), html.end(), re),
                         std::sregex_iterator());
  };
  // The whole tooltip is matched, not just the class. The decimals must all be zero because these
  // trees stand on vertices, at whole metres, and one digit is enough for a vertex index of 0 to
  // 8.
  EXPECT_EQ(
      count("<g class=\"rejected\" data-fate=\"footprint\"><title>rejected \\(footprint\\): "
            "object 0x01000001 at x \\d+\\.000000, y \\d+\\.000000 from vertex \\(\\d, \\d\\), "
            "object index 0; hits building 0</title>"),
      6);
  EXPECT_EQ(count("<g class=\"rejected\" data-fate=\"road\">"), 1);
  // With the six and the one above this accounts for every vertex: 74 + 6 + 1 = 81.
  EXPECT_EQ(count("<g class=\"placement\""), 74);
  EXPECT_THAT(html, HasSubstr("1 road</li>"));
  EXPECT_THAT(html, HasSubstr("6 footprint</li>"));

  // The two options exclude each other. The directory given holds no bake, which by itself ends in
  // exit 1, so exit 2 shows that the combination is judged before the directory is opened.
  const auto both = run_process(STAVEMOOR_BIN, {"preview", world_.str(), "0x2020", "--out",
                                                out_ / "x.png", "--explain", "--bake", out_.str()});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_THAT(both.err, HasSubstr("--explain shows the engine's own candidates"));
}

// The scene list of terrain type 1 is empty, so nothing may cover the ground, and all pixels away
// from the grid have to be of exactly one colour.
TEST_F(PreviewTest, EmptyLandblockIsItsTerrainColourBetweenTheGridLines) {
  preview(kEmpty, out_ / "empty.png", {"--mode", "strict"});
  const Canvas png = read_png(out_ / "empty.png");
  const Rgb terrain = terrain_colours({})[1];
  // The frame's origin is where the landblock starts inside the picture; x and y below count from
  // there and not from the corner of the PNG.
  const LandblockFrame& f = kPreviewPictureFrame;
  // A grid line and a vertex's plus reach 4 pixels either side of a cell edge.
  const int cell = static_cast<int>(kCellMetres) * kPreviewPixelsPerMetre;
  // The remainder catches both sides of an edge: three pixels past it gives 3, and three pixels
  // before it gives cell - 3, which is at least cell - 4.
  const auto near_edge = [cell](int v) { return v % cell <= 4 || v % cell >= cell - 4; };
  int other = 0;
  for (int y = 0; y < kPreviewSide; ++y)
    for (int x = 0; x < kPreviewSide; ++x)
      if (!near_edge(x) && !near_edge(y)) other += png.at(f.x0 + x, f.y0 + y) != terrain;
  EXPECT_EQ(other, 0) << "flat ground without placements is drawn in its type's colour";
  // The cell edges and vertices are marked darker than the ground.
  const Rgb line = png.at(f.x0 + cell, f.y0 + cell / 2), vertex = png.at(f.x0 + cell, f.y0 + cell);
  // Green stands in for brightness. The line is sampled halfway along a cell's edge and the vertex
  // at a crossing, so the order from dark to light must be vertex, line, ground.
  EXPECT_LT(line.g, terrain.g);
  EXPECT_LT(vertex.g, line.g);
}

// Follows one strict bake through three previews: without --mode it takes the bake's label, with
// another mode it is refused, and once the manifest is gone it is drawn but says so.
TEST_F(PreviewTest, BakeIsLabelledWithTheModeItsManifestNames) {
  const auto bake =
      run_process(SCENERY_BAKE_BIN, {"--dat-dir", world_.str(), "--landblocks", "0x2020", "--mode",
                                     "strict", "--out", out_ / "strict"});
  ASSERT_EQ(bake.exit_code, 0) << bake.err;
  // No --mode is passed, so the word strict in the page has to come from the bake.
  preview(kTrees, out_ / "bake.html", {"--bake", out_ / "strict"});
  const std::string html = testing::read_file(out_ / "bake.html");
  EXPECT_THAT(html,
              HasSubstr(fmt::format("<p>strict mode, placements from bake {}:", out_ / "strict")));
  // A --mode that contradicts the manifest is refused; a directory without
  // a manifest says so.
  const auto contradicted =
      run_process(STAVEMOOR_BIN, {"preview", world_.str(), "0x2020", "--out", out_ / "ace.html",
                                  "--bake", out_ / "strict", "--mode", "ace-compat"});
  // Exit 2 marks a usage error: both the bake and the mode are valid, only not together.
  EXPECT_EQ(contradicted.exit_code, 2);
  EXPECT_THAT(contradicted.err, HasSubstr("is strict, not ace-compat"));
  // This file is the manifest. The placement files stay, so the directory can still be drawn, and
  // preview() insists that the run succeeds.
  std::filesystem::remove(std::filesystem::path(out_ / "strict") / "bake-source.sha256");
  preview(kTrees, out_ / "bare.html", {"--bake", out_ / "strict"});
  EXPECT_THAT(testing::read_file(out_ / "bare.html"), HasSubstr("(no manifest)"));
}

TEST_F(PreviewTest, BakeFileGivesTheEnginesPicture) {
  const auto bake = run_process(SCENERY_BAKE_BIN, {"--dat-dir", world_.str(), "--landblocks",
                                                   "0x2020", "--out", out_ / "bake"});
  ASSERT_EQ(bake.exit_code, 0) << bake.err;
  preview(kTrees, out_ / "engine.png");
  preview(kTrees, out_ / "file.png", {"--bake", out_ / "bake"});
  const Canvas engine = read_png(out_ / "engine.png"), file = read_png(out_ / "file.png");
  // Only the landblock's own square is compared, from kAxisLeft and kAxisTop on; what is written
  // around it is left out.
  int differ = 0;
  for (int y = 0; y < kPreviewSide; ++y)
    for (int x = 0; x < kPreviewSide; ++x)
      differ += engine.at(kAxisLeft + x, kAxisTop + y) != file.at(kAxisLeft + x, kAxisTop + y);
  EXPECT_EQ(differ, 0);
}

// The point is that both runs end with success; what the odd placements look like is not checked.
TEST_F(PreviewTest, BakeFileWithUnplaceableNumbersStillDraws) {
  // A bake file may hold what no engine writes: null (NaN) and huge fields.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Three different troubles: a position that is not a number, a good position with a NaN rotation
  // and a scale near the largest float, and a finite position far outside the landblock. The
  // second matters because its place is within the picture, so its size cannot be avoided by
  // leaving out what lies outside.
  const std::vector<scenery_bake::Placement> odd{{.obj_id = testing::kPictureTree,
                                                  .x = nan,
                                                  .y = 10,
                                                  .z = 0,
                                                  .qw = 1,
                                                  .qx = 0,
                                                  .qy = 0,
                                                  .qz = 0,
                                                  .scale = 1,
                                                  .source_cell_x = 0,
                                                  .source_cell_y = 0,
                                                  .source_obj_idx = 0},
                                                 {.obj_id = testing::kPictureTree,
                                                  .x = 50,
                                                  .y = 50,
                                                  .z = 0,
                                                  .qw = nan,
                                                  .qx = 0,
                                                  .qy = 0,
                                                  .qz = 1,
                                                  .scale = 3e38f,
                                                  .source_cell_x = 1,
                                                  .source_cell_y = 1,
                                                  .source_obj_idx = 0},
                                                 {.obj_id = testing::kPictureTree,
                                                  .x = -1e30f,
                                                  .y = 1e30f,
                                                  .z = 0,
                                                  .qw = 1,
                                                  .qx = 0,
                                                  .qy = 0,
                                                  .qz = 0,
                                                  .scale = 1,
                                                  .source_cell_x = 2,
                                                  .source_cell_y = 2,
                                                  .source_obj_idx = 0}};
  std::filesystem::create_directories(out_ / "odd");
  // Written directly with the bake's file writer, without a manifest, which a preview accepts.
  ASSERT_TRUE(bake_dir::write_placement_file(kTrees, odd, out_ / "odd"));
  // PNG and HTML are both drawn from the same file, since each format has to cope with these
  // numbers when it is written.
  preview(kTrees, out_ / "odd.png", {"--bake", out_ / "odd"});
  preview(kTrees, out_ / "odd.html", {"--bake", out_ / "odd"});
  EXPECT_EQ(read_png(out_ / "odd.png").height(), kAxisTop + kPreviewSide + kAxisBottom);
}

TEST_F(PreviewTest, HtmlIsOneFileWithATooltipPerPlacementOverTheGround) {
  preview(kTrees, out_ / "trees.html");
  const std::string html = testing::read_file(out_ / "trees.html");
  const auto count = [&html](const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(html.begin(), html.end(), re),
                         std::sregex_iterator());
  };
  EXPECT_EQ(count("<g class=\"placement\""), 74);
  // The same 74 as above, now with the title required straight after the opening tag: `[^>]*>`
  // cannot run past that tag, so a title further on does not count for a placement without one.
  EXPECT_EQ(count("<g class=\"placement\"[^>]*><title>placement \\d+: object 0x01000001 at x "),
            74);
  EXPECT_EQ(count("<rect class=\"building\""), 1);
  // Nothing to fetch: the only URL is the SVG namespace.
  EXPECT_EQ(count("(src|href)=\"(?!data:)"), 0);
  EXPECT_EQ(count("https?://"), 1);
  EXPECT_THAT(html, HasSubstr("xmlns=\"http://www.w3.org/2000/svg\""));

  // The embedded picture is the ground: the objects are the overlay's.
  // Found by hand: std::regex recurses once per character and a picture's
  // base64 overflows the stack under the sanitizers.
  const std::string kDataUrl = "data:image/png;base64,";
  // The first data URL in the page is taken as the ground picture.
  const auto start = html.find(kDataUrl);
  ASSERT_NE(start, std::string::npos);
  const auto from = start + kDataUrl.size();
  // The base64 ends at the first character outside its alphabet, which here includes the padding
  // sign.
  const auto end = html.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", from);
  const std::string png = base64_decode(html.substr(from, end - from)).value();
  auto ground =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(ground.has_value());
  // The embedded picture is sampled through kPreviewFrame, not the kPreviewPictureFrame used for
  // the PNG files. The point (30, 30) is 6 m from vertex (24, 24) along both axes, so it shows
  // bare ground.
  EXPECT_EQ(rgb_text(pixel_at(*ground, kPreviewFrame.to_pixel(30, 30))),
            rgb_text(terrain_colours({})[0]));
  // The hall belongs to the ground picture as well, in addition to the rect counted above.
  EXPECT_EQ(rgb_text(pixel_at(*ground, kPreviewFrame.to_pixel(testing::kHallX, testing::kHallY))),
            rgb_text(palette::kBuilding));
}

// The two statuses divide the cases: 2 for arguments that are wrong in themselves, 1 for a proper
// request that the world or the bake directory cannot meet.
TEST_F(PreviewTest, UsageErrorsAndMissingLandblocks) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string out = out_ / "x.png";
  // 0x12345 has more than the 16 bits of a landblock id, while 0x2022 is well formed and fails
  // only because this world has no terrain for it.
  const std::vector<Case> cases{
      {{"0x12345", "--out", out}, 2, "LB `0x12345`: expected a landblock id"},
      {{"0x2020", "--out", out_ / "x.gif"}, 2, "x.gif`: expected a .png or .html file"},
      {{"0x2020", "--out", out, "--mode", "Strict"}, 2, "--mode: unknown mode `Strict`"},
      {{"0x2022", "--out", out}, 1, "landblock 0x2022 has no terrain record in client_cell_1.dat"},
      {{"0x2020", "--out", out, "--bake", out_.str()}, 1, "is not a bake directory"},
      {{"0x2020", "--out", out, "--bake", out_ / "nowhere"},
       1,
       "open bake directory `" + (out_ / "nowhere") + "`"},
  };
  // The world itself is good in every case, so each failure is due to the arguments that the case
  // adds.
  for (const Case& c : cases) {
    std::vector<std::string> args{"preview", world_.str()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    const auto run = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(run.exit_code, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.err));
  }
}

}  // namespace
}  // namespace stavemoor::tools
