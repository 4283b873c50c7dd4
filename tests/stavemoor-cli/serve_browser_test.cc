// The map of `stavemoor serve` in a real browser (headless Chromium over its
// DevTools pipe), on the generated tiny world and its bake: it loads with no
// errors and no request beyond the server, zooming to a landblock shows its
// placements, hovering one shows the file's numbers, clicking the landblock
// opens the panel with the counts `stavemoor explain` prints, the search box
// moves the view, and the screenshot is not blank. Skipped without a
// browser, except where one is required (CI=true or STAVEMOOR_REQUIRE_BROWSER,
// as scripts/test.sh sets): there that fails.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/bake_dir_fixture.h"
#include "support/serve_process.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/baker/placement_line.h"
#include "support/headless_chromium.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;

constexpr std::uint16_t kMiddle = 0xA9B4;

// Evaluates `expression` until it is true, for up to 60 s.
::testing::AssertionResult wait_for(HeadlessChromium& browser, const std::string& expression) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto value = browser.evaluate(expression);
    if (value && value->is_boolean() && value->get<bool>()) return ::testing::AssertionSuccess();
    last = value ? value->dump() : value.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ::testing::AssertionFailure() << "still not true after 60 s: " << expression << " (" << last << ")";
}

class ServeBrowserTest : public BakeDirFixture {};

TEST_F(ServeBrowserTest, MapShowsPlacementsTooltipsThePanelAndSearches) {
  const auto chromium = find_chromium();
  if (!chromium) {
    if (browser_required())
      FAIL() << "no chromium at /usr/bin/chromium (scripts/install-deps.sh installs it), and "
                "CI=true or STAVEMOOR_REQUIRE_BROWSER says a skip is not a pass";
    GTEST_SKIP() << "no chromium: set CHROMIUM or install it";
  }
  const std::string bake = reference("ace-compat");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  const auto placements = baker::parse_placement_lines(read_file(bake + "/" + placement(kMiddle)));
  ASSERT_TRUE(placements.has_value());
  ASSERT_GT(placements->size(), 10u);

  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  const auto loaded = browser->load(server.url());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(wait_for(*browser, "document.body.dataset.ready === 'true'"));

  // Zoomed to the middle landblock: a feature per placement.
  const double cx = (kMiddle >> 8) * 192.0 + 96, cy = (kMiddle & 0xFF) * 192.0 + 96;
  ASSERT_TRUE(browser->evaluate(fmt::format("stavemoorMap.setView([{}, {}], 10, {{animate: false}}), true", cy, cx)));
  const std::string markers = "document.querySelectorAll('path.placement.lb-0xA9B4')";
  ASSERT_TRUE(wait_for(*browser, fmt::format("{}.length === {}", markers, placements->size())));
  ASSERT_TRUE(wait_for(*browser, "[...document.querySelectorAll('.leaflet-tile-container img')].every(i => i.complete)"));

  // Hovering a placement: its tooltip holds the file's numbers.
  const std::size_t chosen = placements->size() / 2;
  const auto& p = (*placements)[chosen];
  const auto at = browser->evaluate(fmt::format(
      "(() => {{ const r = document.querySelector('path.placement.lb-0xA9B4.i-{}').getBoundingClientRect();"
      " return [r.left + r.width / 2, r.top + r.height / 2]; }})()", chosen));
  ASSERT_TRUE(at.has_value()) << at.error();
  ASSERT_TRUE(browser->mouse("mouseMoved", (*at)[0].get<double>(), (*at)[1].get<double>()));
  ASSERT_TRUE(wait_for(*browser, "document.querySelector('.leaflet-tooltip') !== null"));
  const auto tooltip = browser->evaluate("document.querySelector('.leaflet-tooltip').textContent");
  ASSERT_TRUE(tooltip.has_value());
  const std::string tip = tooltip->get<std::string>();
  EXPECT_THAT(tip, HasSubstr(fmt::format("object 0x{:08X}", p.obj_id)));
  EXPECT_THAT(tip, HasSubstr(fmt::format("x {}, y {}, z {}", baker::format_fixed6(p.x), baker::format_fixed6(p.y),
                                         baker::format_fixed6(p.z))));
  EXPECT_THAT(tip, HasSubstr(fmt::format("scale {}", baker::format_fixed6(p.scale))));
  EXPECT_THAT(tip, HasSubstr(fmt::format("source vertex ({}, {}), object index {}", p.source_cell_x,
                                         p.source_cell_y, p.source_obj_idx)));

  // Clicking the landblock: the panel's counts are explain's.
  ASSERT_TRUE(browser->mouse("mousePressed", 600, 400));
  ASSERT_TRUE(browser->mouse("mouseReleased", 600, 400));
  ASSERT_TRUE(wait_for(*browser, "document.querySelectorAll('#fate-counts tr').length > 0"));
  const auto explain = run_process(STAVEMOOR_BIN, {"explain", dat_dir(), "0xA9B4"});
  ASSERT_EQ(explain.exit_code, 0) << explain.err;
  const Json summary = Json::parse(explain.out.substr(explain.out.rfind('\n', explain.out.size() - 2) + 1));
  const auto counts = browser->evaluate(
      "Object.fromEntries([...document.querySelectorAll('#fate-counts tr')].map("
      "r => [r.dataset.fate, Number(r.querySelector('td.n').textContent)]))");
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(*counts, summary["candidates"]);
  // The candidates near the clicked spot are listed, and the rejected ones drawn on demand.
  ASSERT_TRUE(wait_for(*browser, "document.querySelectorAll('#near-list li').length > 0"));
  ASSERT_TRUE(browser->evaluate("document.getElementById('show-rejected').click(), true"));
  ASSERT_TRUE(wait_for(*browser, "document.querySelectorAll('#rejected-list li').length > 0"));

  const auto shot = browser->screenshot_png_base64();
  ASSERT_TRUE(shot.has_value()) << shot.error();
  const std::string png = raster::base64_decode(*shot).value();
  auto screen = raster::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(screen.has_value());
  std::set<std::uint32_t> colours;
  for (const raster::Rgb c : screen->pixels()) colours.insert(c.r << 16 | c.g << 8 | c.b);
  EXPECT_GT(colours.size(), 50u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR")) write_file(std::string(dir) + "/landblock.png", png);

  // The search box moves the view to a landblock, and the URL says where.
  ASSERT_TRUE(browser->evaluate(
      "document.getElementById('search-text').value = '0xA8B3',"
      " document.getElementById('search').requestSubmit(), true"));
  ASSERT_TRUE(wait_for(*browser, "(() => { const c = stavemoorMap.getCenter();"
                                 " return Math.floor(c.lng / 192) === 0xA8 && Math.floor(c.lat / 192) === 0xB3; })()"));
  ASSERT_TRUE(wait_for(*browser, "/^#\\d+\\/32352\\.0\\/34464\\.0\\/0xA9B4\\/rejected$/.test(location.hash)"));

  // An object id circles its placements in view (the whole tiny world at zoom 7).
  std::size_t expected = 0;
  for (const std::uint16_t lb : kLandblocks) {
    const auto lines = baker::parse_placement_lines(read_file(bake + "/" + placement(lb)));
    ASSERT_TRUE(lines.has_value());
    for (const auto& q : *lines) expected += q.obj_id == p.obj_id;
  }
  ASSERT_TRUE(browser->evaluate(fmt::format("stavemoorMap.setView([{}, {}], 7, {{animate: false}}), true", cy, cx)));
  ASSERT_TRUE(browser->evaluate(fmt::format(
      "document.getElementById('search-text').value = '0x{:08X}',"
      " document.getElementById('search').requestSubmit(), true", p.obj_id)));
  ASSERT_TRUE(wait_for(*browser, fmt::format("document.querySelectorAll('path.found').length === {}", expected)));

  EXPECT_THAT(browser->errors(), IsEmpty());
  for (const std::string& url : browser->requested_urls())
    EXPECT_TRUE(url.starts_with(server.url()) || url.starts_with("data:")) << "requested " << url;
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace stavemoor::testing
