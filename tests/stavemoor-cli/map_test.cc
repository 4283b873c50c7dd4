// The map of a small world read back: landblocks without terrain, bare
// terrain, buildings and placement density where they must be; a bake
// directory gives the engine's map; the options' usage errors.
#include "stavemoor/pictures/map.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "picture_test_util.h"
#include "picture_world.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/palette.h"
#include "support/process_runner.h"

namespace stavemoor::tools {

using namespace pictures;
namespace {

using ::testing::HasSubstr;
using testing::run_process;
using testing::ScratchDir;

// kTrees, kEmpty and kNoTerrain, one column, 64 pixels a landblock (3 m a pixel).
constexpr std::string_view kColumn = "0x2020..0x2022";
// The density check in the first test leans on this scale: 192 m over 64 pixels makes a pixel 3 m
// wide, so it covers 3.0 * 3.0 square metres.
constexpr int kPx = 64;

// Googletest builds a new fixture for each test, so every test starts from its own freshly written
// world and an output directory without earlier pictures.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_picture_world(world_); }

  // Draws the column and reads the picture back. The counts in the summary are checked on every
  // call, so `extra` may only hold options that leave them alone: a bake of the same column
  // qualifies, another range would not. The 74 placements are the 81 vertices less six under the
  // hall and one in the road cell. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  Canvas map(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"map",  world_.str(),        "--landblocks", std::string(kColumn),
                                  "--px", std::to_string(kPx), "--out",        out_ / name};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("map: 2 landblocks drawn, 1 without terrain, 74 placements, 1 building"));
    return read_png(out_ / name);
  }

  ScratchDir world_, out_;
};

TEST_F(MapTest, LandblocksTerrainBuildingsAndDensityWhereTheyAre) {
  const Canvas png = map("column.png");
  // The two ends are enough for the layout: kEmpty lies between them and gets a frame too, though
  // it is not in the list.
  const std::vector<std::uint16_t> column{testing::kTrees, testing::kNoTerrain};
  const MapLayout layout = map_layout(column, kPx);
  // The samples below use positions from this layout, so they mean something only if the picture
  // has exactly its size; hence ASSERT.
  ASSERT_EQ(png.width(), layout.width());
  ASSERT_EQ(png.height(), layout.height());

  const LandblockFrame missing = layout.frame(testing::kNoTerrain);
  const LandblockFrame empty = layout.frame(testing::kEmpty);
  const LandblockFrame trees = layout.frame(testing::kTrees);
  EXPECT_EQ(rgb_text(pixel_at(png, missing.to_pixel(96, 96))), rgb_text(palette::kNoLandblock));
  // The colours are indexed by terrain type: kEmpty is type 1 and kTrees, further down, type 0.
  // The point (96, 96) is the middle of a landblock 192 m wide.
  EXPECT_EQ(rgb_text(pixel_at(png, empty.to_pixel(96, 96))), rgb_text(terrain_colours({})[1]));
  EXPECT_EQ(rgb_text(pixel_at(png, trees.to_pixel(testing::kHallX, testing::kHallY))),
            rgb_text(palette::kBuilding));
  // A tree's pixel is tinted by its one placement; the pixel beside it is not.
  const Rgb ground = terrain_colours({})[0];
  // The tree stands on vertex (24, 24), which is exactly a pixel boundary, as 24 / 3 = 8. The half
  // metres move the sample off that boundary and into the tree's pixel. The expected tint is that
  // of one placement on 9 square metres.
  EXPECT_EQ(rgb_text(pixel_at(png, trees.to_pixel(24.5, 23.5))),
            rgb_text(blend(ground, palette::kDensity, density_alpha(1, 3.0 * 3.0))));
  // This is the middle of a cell, 12 m or four pixels from the nearest vertices along each axis.
  EXPECT_EQ(rgb_text(pixel_at(png, trees.to_pixel(36, 36))), rgb_text(ground));
}

TEST_F(MapTest, BakeDirectoryGivesTheEnginesMap) {
  const auto bake = run_process(SCENERY_BAKE_BIN, {"--dat-dir", world_.str(), "--landblocks",
                                                   std::string(kColumn), "--out", out_ / "bake"});
  ASSERT_EQ(bake.exit_code, 0) << bake.err;
  const Canvas engine = map("engine.png"), file = map("file.png", {"--bake", out_ / "bake"});
  ASSERT_EQ(engine.pixels().size(), file.pixels().size());
  // Differences are counted and checked once, so a mismatch reports one number instead of a
  // failure for each pixel.
  std::size_t differ = 0;
  // The footers name the source; the landblocks must agree pixel for pixel.
  for (int y = 0; y < engine.height() - MapLayout::kFooter; ++y)
    for (int x = 0; x < engine.width(); ++x) differ += engine.at(x, y) != file.at(x, y);
  EXPECT_EQ(differ, 0u);
}

// Without --landblocks the picture covers what there is to draw: the world's landblocks with
// terrain, or with --bake those the bake has files for. A range that is given is kept whole, so
// kNoTerrain adds its row there and not in the fitted cases.
TEST_F(MapTest, FitsTheLandblocksWithTerrainOrTheBakesFiles) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::uint16_t> drawn;
    int px;
  };
  // Only kEmpty is baked, so the bake covers less than the world and the two ways of fitting give
  // different sizes. It also shows that a landblock without placements still counts.
  const auto bake = run_process(SCENERY_BAKE_BIN, {"--dat-dir", world_.str(), "--landblocks",
                                                   "0x2021", "--out", out_ / "bake"});
  ASSERT_EQ(bake.exit_code, 0) << bake.err;
  // Without --px, a few landblocks get many pixels each (at most 192).
  const std::vector<Case> cases{
      {{}, {testing::kTrees, testing::kEmpty}, 192},
      {{"--px", "4"}, {testing::kTrees, testing::kEmpty}, 4},
      {{"--bake", out_ / "bake"}, {testing::kEmpty}, 192},
      {{"--landblocks", std::string(kColumn)}, {0x2020, 0x2022}, 192},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"map", world_.str(), "--out", out_ / "fit.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const auto run = run_process(STAVEMOOR_BIN, args);
    // Every case writes the same fit.png, so a failed run has to end the test here; otherwise the
    // picture of the case before would be measured.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const MapLayout layout = map_layout(c.drawn, c.px);
    const Canvas png = read_png(out_ / "fit.png");
    EXPECT_EQ(png.width(), layout.width());
    EXPECT_EQ(png.height(), layout.height());
  }
}

TEST_F(MapTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The size case combines options that are each valid alone: 0x00 to 0xFE is 255 landblocks a
  // side, and at 192 pixels each that makes 48960 pixels a side. The last case is a range with its
  // higher corner first.
  const std::vector<Case> cases{
      {{"--out", out_ / "x.html"}, "x.html`: expected a .png file"},
      {{"--out", out_ / "x.png", "--px", "0"}, "--px `0`: expected 1 to 192"},
      {{"--out", out_ / "x.png", "--px", "193"}, "--px `193`: expected 1 to 192"},
      {{"--out", out_ / "x.png", "--landblocks", "0x0000..0xFEFE", "--px", "192"},
       "the picture would be too large"},
      {{"--out", out_ / "x.png", "--mode", "fast"},
       "--mode: expected one of ace-compat|strict, got `fast`"},
      // Given but empty is not the default of fitting the world.
      {{"--out", out_ / "x.png", "--landblocks", ""}, "--landblocks ``"},
      {{"--out", out_ / "x.png", "--landblocks", "0x10000"}, "--landblocks `0x10000`"},
      {{"--out", out_ / "x.png", "--landblocks", "0xAAB5..0xA8B3"},
       "--landblocks `0xAAB5..0xA8B3`"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"map", world_.str()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.err);
    const auto run = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, HasSubstr(c.err));
  }
}

}  // namespace
}  // namespace stavemoor::tools
