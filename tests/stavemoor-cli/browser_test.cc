// The HTML pages opened in a real browser (headless Chromium over its
// DevTools pipe). The preview of a generated landblock loads without errors
// or requests beyond itself, its screenshot shows the ground and, at a
// placement's position, that placement's marker colour, and the placement's
// tooltip element is there. The diff page names the difference under the
// cursor. Without a browser the tests are skipped, except where one is
// required (CI=true or STAVEMOOR_REQUIRE_BROWSER, as scripts/test.sh sets):
// there that is a failure.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "picture_test_util.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/diff_picture.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/preview_html.h"
#include "stavemoor/pictures/preview_picture.h"
#include "stavemoor/worldgen/generate_world.h"
#include "support/headless_chromium.h"
#include "support/process_runner.h"
#include "support/sample_placement.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {

using namespace pictures;
namespace {

using ::testing::HasSubstr;
using testing::HeadlessChromium;
using ::testing::IsEmpty;
using testing::ScratchDir;

constexpr std::uint16_t kLandblock = 0xA9B4;  // the middle of the tiny world

// The placement farthest from all others (and from the landblock's edge),
// so nothing else is drawn over its dot.
std::size_t loneliest(const std::vector<PlacedShape>& placed) {
  std::size_t best = 0;
  double best_gap = -1;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto& p = placed[i].placement;
    double gap = std::min({p.x - 0.0, 192.0 - p.x, p.y - 0.0, 192.0 - p.y});
    for (std::size_t j = 0; j < placed.size(); ++j)
      if (j != i)
        gap = std::min(gap, std::hypot(double{p.x} - placed[j].placement.x,
                                       double{p.y} - placed[j].placement.y));
    if (gap > best_gap) best_gap = gap, best = i;
  }
  return best;
}

TEST(BrowserTest, HtmlPreviewLoadsCleanlyAndShowsEachPlacementWithItsTooltip) {
  const auto chromium = testing::find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
  ScratchDir world, out, profile;
  worldgen::WorldOptions options = *worldgen::preset("tiny");
  ASSERT_TRUE(worldgen::generate_world(options, world.path()));

  // The landblock as the preview draws it.
  const std::string html = out / "preview.html";
  const auto run = testing::run_process(
      STAVEMOOR_BIN, {"preview", world.str(), fmt::format("0x{:04X}", kLandblock), "--out", html});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto baker = baker::Baker::open(world.str());
  ASSERT_TRUE(baker.has_value());
  auto inputs = baker->load_landblock(kLandblock);
  ASSERT_TRUE(inputs && *inputs);
  const auto placements = baker->place(**inputs, scenery_bake::BakeMode::kAceCompat);
  ASSERT_TRUE(placements.has_value()) << placements.error().message();
  const LandblockView view = make_landblock_view(
      *baker, **inputs, scenery_bake::BakeMode::kAceCompat, *placements, "engine");
  ASSERT_GT(view.placed.size(), 10u);
  const std::size_t chosen = loneliest(view.placed);
  const auto& p = view.placed[chosen].placement;

  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  const auto loaded = browser->load("file://" + html);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();

  EXPECT_THAT(browser->errors(), IsEmpty());
  for (const std::string& url : browser->requested_urls())
    EXPECT_TRUE(url.starts_with("file://") || url.starts_with("data:")) << "requested " << url;

  // The tooltip of the chosen placement, as the page holds it.
  const auto tooltip = browser->evaluate(fmt::format(
      "document.querySelector('g.placement[data-index=\"{}\"] > title').textContent", chosen));
  ASSERT_TRUE(tooltip.has_value()) << tooltip.error();
  EXPECT_EQ(tooltip->get<std::string>(), placement_tooltip(view.placed[chosen], chosen));
  const auto map_origin = browser->evaluate(
      "(() => { const r = document.querySelector('.map img').getBoundingClientRect();"
      " return [r.left, r.top, r.width]; })()");
  ASSERT_TRUE(map_origin.has_value()) << map_origin.error();
  ASSERT_EQ((*map_origin)[2].get<double>(), kPreviewSide);

  const auto shot = browser->screenshot_png_base64();
  ASSERT_TRUE(shot.has_value()) << shot.error();
  const std::string png = base64_decode(*shot).value();
  auto screen =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(screen.has_value()) << screen.error();
  testing::write_file(out / "screenshot.png", png);

  // Not blank: the ground alone has many colours.
  std::set<std::uint32_t> colours;
  for (const Rgb c : screen->pixels()) colours.insert(c.r << 16 | c.g << 8 | c.b);
  EXPECT_GT(colours.size(), 50u);

  const Point at = kPreviewFrame.to_pixel(p.x, p.y);
  const Point on_screen{(*map_origin)[0].get<double>() + at.x,
                        (*map_origin)[1].get<double>() + at.y};
  EXPECT_EQ(rgb_text(pixel_at(*screen, on_screen)),
            rgb_text(ObjectStyles(view.placed).of(p.obj_id).colour))
      << "placement " << chosen << " at (" << p.x << ", " << p.y << ")";
}

TEST(BrowserTest, HtmlDiffNamesTheDifferenceUnderTheCursor) {
  const auto chromium = testing::find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
  ScratchDir dirs, profile;
  const auto at = [](float x, float y, std::uint32_t vertex_x) {
    return testing::placement_at(x, y, vertex_x);
  };
  const auto write_bake = [&dirs](const std::string& side, std::uint16_t lb,
                                  const std::vector<scenery_bake::Placement>& ps) {
    std::filesystem::create_directories(dirs / side);
    ASSERT_TRUE(bake_dir::write_placement_file(lb, ps, dirs / side));
  };
  write_bake("a", 0x1000, {at(50, 60, 1)});
  write_bake("b", 0x1000, {at(50, 61.5f, 1), at(150, 30, 7)});
  write_bake("a", 0x1001, {});
  const auto run = testing::run_process(
      STAVEMOOR_BIN, {"diff", dirs / "a", dirs / "b", "--out", dirs / "diff.html"});
  ASSERT_EQ(run.exit_code, 1) << run.err;

  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  const auto tab = browser->open_tab(1200, 1200);
  ASSERT_TRUE(tab.has_value()) << tab.error();
  const auto loaded = browser->load("file://" + dirs / "diff.html");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_THAT(browser->errors(), IsEmpty());

  const std::vector<std::uint16_t> compared{0x1000, 0x1001};
  MapLayout layout = map_layout(compared, 1);
  layout.px = diff_map_px(layout);
  // What the page's tooltip says with the cursor at (x, y) of landblock lb.
  const auto tip_at = [&](std::uint16_t lb, double x, double y) -> std::string {
    const Point p = layout.frame(lb).to_pixel(x, y);
    const auto text = browser->evaluate(fmt::format(
        "(() => {{ const m = document.querySelector('.map'), r = m.getBoundingClientRect();"
        " m.dispatchEvent(new MouseEvent('mousemove', {{clientX: r.left + {}, clientY: r.top + "
        "{}}}));"
        " return document.getElementById('tip').textContent; }})()",
        p.x, p.y));
    return text ? text->get<std::string>() : text.error();
  };
  EXPECT_EQ(tip_at(0x1000, 150.5, 30),
            "0x1000 only in B: object 0x01000001 from vertex (7, 2), object index 0; B: x "
            "150.000000, y 30.000000, z 50.000000, qw 1.000000, qz 0.000000, scale 1.000000");
  EXPECT_EQ(tip_at(0x1000, 50, 60.5),
            "0x1000 changed (moved): object 0x01000001 from vertex (1, 2), object index 0; A: x "
            "50.000000, y 60.000000, z 50.000000, qw 1.000000, qz 0.000000, scale 1.000000; B: x "
            "50.000000, y 61.500000, z 50.000000, qw 1.000000, qz 0.000000, scale 1.000000");
  EXPECT_EQ(tip_at(0x1001, 96, 96),
            "landblock 0x1001: 0 only in A, 0 only in B, 0 changed; file only in A");
}

}  // namespace
}  // namespace stavemoor::tools
