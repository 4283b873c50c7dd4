// `stavemoor diff`: the JSON lines, summary and exit status of the command,
// and its picture.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "picture_test_util.h"
#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/diff_picture.h"
#include "stavemoor/pictures/palette.h"
#include "support/process_runner.h"
#include "support/sample_placement.h"

namespace stavemoor::tools {

using namespace bake_dir;
using namespace pictures;
namespace {

using scenery_bake::Placement;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::placement_at;
using testing::run_process;
using testing::ScratchDir;

// Each test gets its own scratch directory with two bakes under it, `a` and `b`, which SetUp fills
// so that between them they hold one moved placement, one placement only in B and one file only in
// A. The expected counts, pixels and page rows in the tests all follow from that data, so a change
// to it has to be carried through to them.
class DiffCommandTest : public ::testing::Test {
 protected:
  // A placement file and its sidecar, as a bake writes them.
  static void write_bake(const std::string& dir, std::uint16_t lb,
                         const std::vector<Placement>& ps) {
    std::filesystem::create_directories(dir);
    // ASSERT_TRUE leaves only this helper, so it must return void, and a caller carries on after a
    // failed write with the failure recorded.
    ASSERT_TRUE(write_placement_file(lb, ps, dir));
  }

  // 0x1000 differs in one y, 60 against 61; 0x1001 has one placement more in B; 0x1002 exists in A
  // alone and is empty. The first placements of 0x1000 and 0x1001 are equal on both sides, which
  // makes the "2 the same" of the summary.
  void SetUp() override {
    write_bake(a_, 0x1000, {placement_at(10, 10, 0), placement_at(50, 60, 1)});
    write_bake(b_, 0x1000, {placement_at(10, 10, 0), placement_at(50, 61, 1)});
    write_bake(a_, 0x1001, {placement_at(20, 20, 0)});
    write_bake(b_, 0x1001, {placement_at(20, 20, 0), kOnlyInB});
    write_bake(a_, 0x1002, {});
  }

  const Placement kOnlyInB = placement_at(100, 150, 4, 2);
  ScratchDir dirs_;
  // Members are initialised in the order they are declared, so dirs_ has to stand before these two
  // paths built from it.
  std::string a_ = dirs_ / "a", b_ = dirs_ / "b";
};

TEST_F(DiffCommandTest, JsonLinesSummaryAndExitStatus) {
  // Exit status 1 means that the bakes differ, as opposed to 0 for equal bakes and 2 for trouble.
  const auto run = run_process(STAVEMOOR_BIN, {"diff", a_, b_});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::vector<std::string> kinds;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const auto json = nlohmann::json::parse(line);
    kinds.push_back(json["landblock"].get<std::string>() + " " + json["kind"].get<std::string>());
    if (json["kind"] == "changed") {
      EXPECT_EQ(json["changes"], nlohmann::json::array({"moved"}));
      EXPECT_EQ(json["a"]["y"], 60.0);
      EXPECT_EQ(json["b"]["y"], 61.0);
    }
    if (json["kind"] == "only_b") {
      EXPECT_EQ(json["b"]["source_cell_x"], 4);
    }
  }
  // ElementsAre checks the order too: the lines come in ascending landblock order. 0x1002 gets a
  // line for its file although it holds no placement.
  EXPECT_THAT(kinds, ElementsAre("0x1000 changed", "0x1001 only_b", "0x1002 file_only_a"));
  // The summary goes to stderr, which leaves stdout with nothing but JSON lines. The empty file of
  // 0x1002 counts as a differing landblock but adds nothing to the placements only in A, hence 0
  // there.
  EXPECT_EQ(run.err,
            "diff: 3 landblocks compared, 3 differ (1 file only in A, 0 only in B): 0 placements "
            "only in A, 1 only in B, 1 changed (1 moved, 0 raised, 0 turned, 0 rescaled), 2 the "
            "same\n");

  const auto equal = run_process(STAVEMOOR_BIN, {"diff", a_, a_});
  EXPECT_EQ(equal.exit_code, 0);
  EXPECT_EQ(equal.out, "");
}

TEST_F(DiffCommandTest, UsageErrorsAndDamagedFiles) {
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"diff", a_, dirs_ / "none"}).exit_code, 2);
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "x.gif"}).exit_code, 2);
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--dat-dir", a_}).exit_code, 2);
  // Trouble is 2, told apart from "the bakes differ": a line the reader
  // refuses (its sidecar matching), then a file its sidecar does not vouch for.
  const std::string bad = baker::format_placement_line(placement_at(1, 1)) + "{\"obj_id\":1}\n";
  // This replaces a file SetUp wrote, so the damage sits in a landblock that both bakes have.
  const auto file = std::filesystem::path(b_) / baker::placement_file_name(0x1001);
  testing::write_file(file, bad);
  testing::write_file(file.string() + ".sha256", baker::format_sidecar(*sha256_of(bad)));
  const auto damaged = run_process(STAVEMOOR_BIN, {"diff", a_, b_});
  EXPECT_EQ(damaged.exit_code, 2);
  EXPECT_THAT(damaged.err, HasSubstr("0x1001.scenery.jsonl"));
  EXPECT_THAT(damaged.err, HasSubstr("line 2"));
  // The new content is well formed, but the sidecar still records the hash of the damaged text
  // written above. Only the hash can be at fault now, and this step depends on that earlier
  // sidecar staying in place.
  testing::write_file(file, baker::format_placement_line(placement_at(1, 1)));
  const auto unvouched = run_process(STAVEMOOR_BIN, {"diff", a_, b_});
  EXPECT_EQ(unvouched.exit_code, 2);
  EXPECT_THAT(unvouched.err,
              HasSubstr("its SHA-256 is not the one 0x1001.scenery.jsonl.sha256 records"));
}

TEST_F(DiffCommandTest, PictureMarksEachDifferenceByKind) {
  const auto png = run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "diff.png"});
  ASSERT_EQ(png.exit_code, 1) << png.err;
  const Canvas picture = read_png(dirs_ / "diff.png");
  // The layout is rebuilt here from the same landblocks the command compares, 0x1002 included;
  // leaving one out could shift the frames and send the pixel checks to the wrong places.
  const std::vector<std::uint16_t> compared{0x1000, 0x1001, 0x1002};
  MapLayout layout = map_layout(compared, 1);
  layout.px = diff_map_px(layout);
  // A different width would make the lookups below read unrelated pixels, so the test stops here.
  ASSERT_EQ(picture.width(), layout.width());
  EXPECT_EQ(rgb_text(pixel_at(picture, layout.frame(0x1001).to_pixel(100, 150))),
            rgb_text(palette::kOnlyB));
  EXPECT_EQ(rgb_text(pixel_at(picture, layout.frame(0x1000).to_pixel(50, 60))),
            rgb_text(palette::kMoved));
  // No placement lies near (10, 100), so this is the plain ground colour, which the --kinds test
  // expects again where a mark is left out.
  EXPECT_EQ(rgb_text(pixel_at(picture, layout.frame(0x1000).to_pixel(10, 100))),
            rgb_text(Rgb{205, 205, 200}));
  // The legend under the landblocks: a dot of each kind's colour.
  std::set<std::string> legend;
  // The picture is taller than the layout by the legend. The scan starts where the layout's own
  // footer would begin and stops above the picture's footer, gathering each colour it meets.
  for (int y = layout.height() - MapLayout::kFooter; y < picture.height() - MapLayout::kFooter; ++y)
    for (int x = 0; x < picture.width(); ++x) legend.insert(rgb_text(picture.at(x, y)));
  for (const auto kind : {DiffKind::kOnlyA, DiffKind::kOnlyB, DiffKind::kMoved, DiffKind::kRaised,
                          DiffKind::kTurned, DiffKind::kRescaled})
    EXPECT_THAT(legend, Contains(rgb_text(kind_colour(kind))));

  // The page: one image and one row of data per difference, no element each.
  const auto html = run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "diff.html"});
  ASSERT_EQ(html.exit_code, 1) << html.err;
  const std::string page = testing::read_file(dirs_ / "diff.html");
  EXPECT_THAT(page, HasSubstr("[1,2,16777217,4,2,2,0,[100.000000,150.000000,"));
  EXPECT_THAT(page, HasSubstr("[0,4,16777217,1,2,0,[50.000000,60.000000,"));
  // 4098 is 0x1002, the landblock whose file only A has: it gets a row of its own although it has
  // no placement to mark.
  EXPECT_THAT(page, HasSubstr("[4098,0,0,0,1]"));
  EXPECT_THAT(page, Not(HasSubstr("<circle")));
}

TEST_F(DiffCommandTest, KindsFilterWhatIsDrawn) {
  const std::vector<std::uint16_t> compared{0x1000, 0x1001, 0x1002};
  MapLayout layout = map_layout(compared, 1);
  layout.px = diff_map_px(layout);
  const auto run = run_process(
      STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "only_b.png", "--kinds", "only_b"});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  // --kinds narrows the picture alone: the moved placement is still reported on stdout and still
  // makes the exit status 1.
  EXPECT_THAT(run.out, HasSubstr("\"kind\":\"changed\"")) << "the JSON lines are all there";
  const Canvas picture = read_png(dirs_ / "only_b.png");
  EXPECT_EQ(rgb_text(pixel_at(picture, layout.frame(0x1001).to_pixel(100, 150))),
            rgb_text(palette::kOnlyB));
  EXPECT_EQ(rgb_text(pixel_at(picture, layout.frame(0x1000).to_pixel(50, 60))),
            rgb_text(Rgb{205, 205, 200}));

  struct Case {
    std::string_view list;
    std::optional<std::uint8_t> bits;
  };
  // Each kind has a bit of its own and a list is their union, so `only_b,raised` gives 0x0A, two
  // bits. Names must match exactly, in case and underscore, and a comma at either end is refused.
  // `changed` is a kind in the JSON lines but not one that can be drawn.
  const Case cases[] = {
      {"only_a", 0x01},         {"only_b,raised", 0x0A},   {"moved,turned,rescaled", 0x34},
      {"", std::nullopt},       {"only_a,", std::nullopt}, {"changed", std::nullopt},
      {"Only_A", std::nullopt}, {"only-a", std::nullopt},  {",raised", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const auto kinds = parse_diff_kinds(c.list);
    EXPECT_EQ(kinds ? std::optional(kinds->bits) : std::nullopt, c.bits);
  }
  const auto bad =
      run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "x.png", "--kinds", "only-a"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, HasSubstr("--kinds `only-a`"));
  // The list is a valid one, so what is refused here is --kinds without --out.
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--kinds", "only_a"}).exit_code, 2);
}

TEST_F(DiffCommandTest, HtmlGrowsByAShortRowADifference) {
  // Thousands of placements only in B, as a whole-world diff has.
  std::vector<Placement> many;
  // Every position is distinct and stays below 190 on both axes: the last, i = 3999, gives x = 9 +
  // 0.5 and y = 21 * 9 + 0.25 = 189.25, with cell (3, 3).
  for (std::uint32_t i = 0; i < 4000; ++i)
    many.push_back(placement_at(static_cast<float>(i % 190) + 0.5f,
                                static_cast<float>(i / 190) * 9 + 0.25f, i % 9, i / 9 % 9));
  // An empty file in A puts the landblock on both sides, so each placement counts as only in B
  // instead of the whole file being one difference.
  write_bake(a_, 0x1003, {});
  write_bake(b_, 0x1003, many);
  const auto run = run_process(STAVEMOOR_BIN, {"diff", a_, b_, "--out", dirs_ / "many.html"});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  const std::string page = testing::read_file(dirs_ / "many.html");
  // The base64 text of the image is cut out of the size, up to the quote that closes it. What
  // remains may take 448,192 bytes: 110 for each of the 4000 rows and 8192 for the rest of the
  // page.
  const auto png_start = page.find("base64,"), png_end = page.find('"', png_start);
  ASSERT_NE(png_start, std::string::npos);
  // The image aside, a row of about 100 bytes each (the old page: an SVG
  // element with its tooltip, nearer 400).
  EXPECT_LT(page.size() - (png_end - png_start), 4000u * 110 + 8192);
}

}  // namespace
}  // namespace stavemoor::tools
