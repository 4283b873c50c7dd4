// The map of `stavemoor serve` in a real browser (headless Chromium over its
// DevTools pipe), on the generated tiny world and its bake: it loads with no
// errors and no request beyond the server, zooming to a landblock shows its
// placements, hovering one shows the file's numbers, clicking the landblock
// opens the panel with the counts `stavemoor explain` prints, the search box
// moves the view, and the screenshot is not blank; the 3D view of a
// landblock draws it, hovering a placement there shows the file's numbers
// too, and with two bakes it draws both. Skipped without a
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

// The colours of a screenshot within rows top..bottom.
std::set<std::uint32_t> screenshot_colours(HeadlessChromium& browser, int top, int bottom, std::string* png_out) {
  std::set<std::uint32_t> colours;
  const auto shot = browser.screenshot_png_base64();
  EXPECT_TRUE(shot.has_value()) << shot.error();
  if (!shot) return colours;
  const std::string png = raster::base64_decode(*shot).value();
  auto screen = raster::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  EXPECT_TRUE(screen.has_value());
  if (!screen) return colours;
  for (int y = top; y < std::min(bottom, screen->height()); ++y)
    for (int x = 0; x < screen->width(); ++x) {
      const raster::Rgb c = screen->at(x, y);
      colours.insert(c.r << 16 | c.g << 8 | c.b);
    }
  if (png_out) *png_out = png;
  return colours;
}

// The 3D view's tooltip after the pointer moves onto a placement of `set`
// ("" for the only one) of `lb`, tried in file order from the middle on
// until one is the first thing under the pointer: "set/landblock/index"
// and its lines. Nothing when none could be hovered.
std::optional<std::pair<std::string, std::vector<std::string>>> hover_a_placement(
    HeadlessChromium& browser, const std::string& set, std::uint16_t lb, std::size_t count) {
  for (std::size_t k = 0; k < count && k < 40; ++k) {
    const std::size_t i = (count / 2 + k) % count;
    for (const double up : {0.5, 0.85}) {
      const auto at =
          browser.evaluate(fmt::format("stavemoor3d.screenPoint('{}', '0x{:04X}', {}, {})", set, lb, i, up));
      if (!at || !at->is_array()) continue;
      if (!browser.mouse("mouseMoved", (*at)[0].get<double>(), (*at)[1].get<double>())) continue;
      const std::string wanted = fmt::format("{}/0x{:04X}/{}", set, lb, i);
      const std::string tip = "document.getElementById('view3d-tip')";
      const std::string shown = fmt::format(
          "(t => t.hidden ? '' : `${{t.dataset.set}}/${{t.dataset.landblock}}/${{t.dataset.placement}}`)({})", tip);
      std::string last;
      for (int tries = 0; tries < 30 && last != wanted; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = browser.evaluate(shown);
        last = now && now->is_string() ? now->get<std::string>() : "";
      }
      if (last != wanted) continue;
      const auto lines = browser.evaluate(fmt::format("[...{}.children].map(d => d.textContent)", tip));
      if (!lines) continue;
      return std::pair(wanted, lines->get<std::vector<std::string>>());
    }
  }
  return std::nullopt;
}

// The tooltip's lines hold the placement's numbers as its file has them.
void expect_the_files_numbers(const std::vector<std::string>& lines, std::uint16_t lb, std::size_t index,
                              const scenery_bake::Placement& p) {
  const std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_THAT(text, HasSubstr(fmt::format("0x{:04X} placement {}: object 0x{:08X}", lb, index, p.obj_id)));
  EXPECT_THAT(text, HasSubstr(fmt::format("x {}, y {}, z {}", baker::format_fixed6(p.x), baker::format_fixed6(p.y),
                                          baker::format_fixed6(p.z))));
  EXPECT_THAT(text, HasSubstr(fmt::format("scale {}", baker::format_fixed6(p.scale))));
  EXPECT_THAT(text, HasSubstr(fmt::format("source vertex ({}, {}), object index {}", p.source_cell_x,
                                          p.source_cell_y, p.source_obj_idx)));
}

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

// The 3D view of the middle landblock, opened from the address as a link to
// it would: drawn, with the file's numbers on hover, the rejected candidates
// as pins on demand, and nothing asked beyond the server.
TEST_F(ServeBrowserTest, ThreeDViewDrawsTheLandblockWithTheFilesNumbers) {
  const auto chromium = find_chromium();
  if (!chromium) {
    if (browser_required()) FAIL() << "no chromium at /usr/bin/chromium, and CI=true or STAVEMOOR_REQUIRE_BROWSER";
    GTEST_SKIP() << "no chromium: set CHROMIUM or install it";
  }
  const std::string bake = reference("ace-compat");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  const auto placements = baker::parse_placement_lines(read_file(bake + "/" + placement(kMiddle)));
  ASSERT_TRUE(placements && !placements->empty());

  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  const double cx = (kMiddle >> 8) * 192.0 + 96, cy = (kMiddle & 0xFF) * 192.0 + 96;
  const auto loaded = browser->load(fmt::format("{}#9/{:.1f}/{:.1f}/0xA9B4/3d", server.url(), cx, cy));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(wait_for(*browser, "document.getElementById('view3d').dataset.ready === 'true'"));
  ASSERT_TRUE(wait_for(*browser, "document.getElementById('view3d').dataset.numbers === 'true'"));

  // Drawn: terrain and objects, not the sky alone (the bar and help text are cut off).
  EXPECT_GT(screenshot_colours(*browser, 60, 760, nullptr).size(), 200u);

  const auto hovered = hover_a_placement(*browser, "", kMiddle, placements->size());
  ASSERT_TRUE(hovered.has_value()) << "no placement of 0xA9B4 could be hovered";
  const std::size_t index = std::stoul(hovered->first.substr(hovered->first.rfind('/') + 1));
  expect_the_files_numbers(hovered->second, kMiddle, index, (*placements)[index]);

  // The rejected candidates with a position, as pins.
  auto client = server.client();
  const auto rejected = client.Get("/api/explain/0xA9B4/rejected");
  ASSERT_TRUE(rejected && rejected->status == 200);
  std::size_t positioned = 0;
  const Json candidates = Json::parse(rejected->body)["candidates"];
  for (const Json& c : candidates) positioned += c.contains("x");
  ASSERT_GT(positioned, 0u);
  ASSERT_TRUE(browser->evaluate("document.getElementById('view3d-rejected').click(), true"));
  ASSERT_TRUE(wait_for(*browser, fmt::format("document.getElementById('view3d-status').textContent"
                                             " === '{} rejected candidates with a position'", positioned)));
  std::string png;
  EXPECT_GT(screenshot_colours(*browser, 60, 760, &png).size(), 200u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR")) write_file(std::string(dir) + "/3d.png", png);

  // Closing it goes back to the map, and the address says so.
  ASSERT_TRUE(browser->evaluate("document.getElementById('view3d-close').click(), true"));
  ASSERT_TRUE(wait_for(*browser, "/\\/0xA9B4$/.test(location.hash) && document.getElementById('view3d').hidden"));

  EXPECT_THAT(browser->errors(), IsEmpty());
  for (const std::string& url : browser->requested_urls())
    EXPECT_TRUE(url.starts_with(server.url()) || url.starts_with("data:")) << "requested " << url;
  EXPECT_EQ(server.stop(), 0);
}

// With --compare the 3D view draws the placements that differ in B's
// colour over A's, and hovering one of B's shows the compared file's numbers.
TEST_F(ServeBrowserTest, ThreeDViewOfTwoBakesDrawsWhereTheyDiffer) {
  const auto chromium = find_chromium();
  if (!chromium) {
    if (browser_required()) FAIL() << "no chromium at /usr/bin/chromium, and CI=true or STAVEMOOR_REQUIRE_BROWSER";
    GTEST_SKIP() << "no chromium: set CHROMIUM or install it";
  }
  ASSERT_TRUE(modes_differ(kMiddle));
  const std::string a = reference("ace-compat"), b = reference("strict");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a, "--compare", b});
  ASSERT_TRUE(server.running());
  const auto strict = baker::parse_placement_lines(read_file(b + "/" + placement(kMiddle)));
  ASSERT_TRUE(strict && !strict->empty());
  const auto ace = baker::parse_placement_lines(read_file(a + "/" + placement(kMiddle)));
  ASSERT_TRUE(ace.has_value());

  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  const double cx = (kMiddle >> 8) * 192.0 + 96, cy = (kMiddle & 0xFF) * 192.0 + 96;
  const auto loaded = browser->load(fmt::format("{}#9/{:.1f}/{:.1f}/0xA9B4/3d", server.url(), cx, cy));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(wait_for(*browser, "document.getElementById('view3d').dataset.numbers === 'true'"));
  const auto legend = browser->evaluate("document.getElementById('view3d-legend').textContent");
  ASSERT_TRUE(legend && legend->is_string());
  EXPECT_THAT(legend->get<std::string>(), ::testing::ContainsRegex("[1-9][0-9]* placements differ"));

  const auto hovered = hover_a_placement(*browser, "B", kMiddle, strict->size());
  ASSERT_TRUE(hovered.has_value()) << "no placement of B could be hovered";
  ASSERT_FALSE(hovered->second.empty());
  EXPECT_EQ(hovered->second.front(), "bake B (--compare)");
  const std::size_t index = std::stoul(hovered->first.substr(hovered->first.rfind('/') + 1));
  expect_the_files_numbers(hovered->second, kMiddle, index, (*strict)[index]);
  // And A's numbers of the same candidate, if A placed it.
  const auto& p = (*strict)[index];
  std::string in_a = "not in A";
  for (std::size_t k = 0; k < ace->size(); ++k) {
    const auto& q = (*ace)[k];
    if (q.obj_id == p.obj_id && q.source_cell_x == p.source_cell_x && q.source_cell_y == p.source_cell_y &&
        q.source_obj_idx == p.source_obj_idx)
      in_a = fmt::format("in A: placement {}, x {}, y {}, z {}, scale {}", k, baker::format_fixed6(q.x),
                         baker::format_fixed6(q.y), baker::format_fixed6(q.z), baker::format_fixed6(q.scale));
  }
  EXPECT_EQ(hovered->second.back(), in_a);

  std::string png;
  EXPECT_GT(screenshot_colours(*browser, 60, 760, &png).size(), 200u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR")) write_file(std::string(dir) + "/3d-compare.png", png);
  EXPECT_THAT(browser->errors(), IsEmpty());
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace stavemoor::testing
