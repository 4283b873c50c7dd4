// The map of `stavemoor serve` in a real browser (headless Chromium over its
// DevTools pipe), on the generated tiny world and its bake: it loads with no
// errors and no request beyond the server, zooming to a landblock shows its
// placements, hovering one shows the file's numbers, clicking the landblock
// opens the panel with the counts `stavemoor explain` prints, the search box
// moves the view, and the screenshot is not blank; the 3D view of a
// landblock draws it, hovering a placement there shows the file's numbers
// too, and with two bakes it draws both; the legend names the terrain in
// view, the scale bar measures the zoom, the panel leaves every control
// clickable, the address keeps every layer, filter and the panel, and a
// static copy of the site shows what the server shows. Skipped without a
// browser, except where one is required (CI=true or STAVEMOOR_REQUIRE_BROWSER,
// as scripts/test.sh sets): there that fails.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/raster/png_codec.h"
#include "support/bake_dir_fixture.h"
#include "support/headless_chromium.h"
#include "support/serve_process.h"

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
  return ::testing::AssertionFailure()
         << "still not true after 60 s: " << expression << " (" << last << ")";
}

class ServeBrowserTest : public BakeDirFixture {};

// The centre of the first element `selector` finds, in viewport pixels.
std::optional<std::pair<double, double>> centre_of(HeadlessChromium& browser,
                                                   const std::string& selector) {
  const auto at = browser.evaluate(
      fmt::format("(() => {{ const e = document.querySelector('{}'); if (!e) return null;"
                  " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
                  "r.height / 2]; }})()",
                  selector));
  if (!at || !at->is_array()) return std::nullopt;
  return std::pair((*at)[0].get<double>(), (*at)[1].get<double>());
}

// A real click, as a user's.
bool click(HeadlessChromium& browser, std::pair<double, double> at) {
  return browser.mouse("mousePressed", at.first, at.second) &&
         browser.mouse("mouseReleased", at.first, at.second);
}

// A port nothing listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// `python3 -m http.server` over a directory: a plain static host, stopped with SIGTERM.
class PlainFileServer {
 public:
  explicit PlainFileServer(const std::string& dir) : port_(free_port()) {
    const std::string port = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
               "--directory", dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    httplib::Client client("127.0.0.1", port_);
    for (int tries = 0; tries < 100 && !ready_; ++tries) {
      const auto r = client.Get("/index.html");
      ready_ = r && r->status == 200;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  PlainFileServer(const PlainFileServer&) = delete;
  PlainFileServer& operator=(const PlainFileServer&) = delete;
  ~PlainFileServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string url() const { return fmt::format("http://127.0.0.1:{}/", port_); }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The colours of a screenshot within rows top..bottom.
std::set<std::uint32_t> screenshot_colours(HeadlessChromium& browser, int top, int bottom,
                                           std::string* png_out) {
  std::set<std::uint32_t> colours;
  const auto shot = browser.screenshot_png_base64();
  EXPECT_TRUE(shot.has_value()) << shot.error();
  if (!shot) return colours;
  const std::string png = raster::base64_decode(*shot).value();
  auto screen =
      raster::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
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
      const auto at = browser.evaluate(
          fmt::format("stavemoor3d.screenPoint('{}', '0x{:04X}', {}, {})", set, lb, i, up));
      if (!at || !at->is_array()) continue;
      if (!browser.mouse("mouseMoved", (*at)[0].get<double>(), (*at)[1].get<double>())) continue;
      const std::string wanted = fmt::format("{}/0x{:04X}/{}", set, lb, i);
      const std::string tip = "document.getElementById('view3d-tip')";
      const std::string shown = fmt::format(
          "(t => t.hidden ? '' : "
          "`${{t.dataset.set}}/${{t.dataset.landblock}}/${{t.dataset.placement}}`)({})",
          tip);
      std::string last;
      for (int tries = 0; tries < 30 && last != wanted; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = browser.evaluate(shown);
        last = now && now->is_string() ? now->get<std::string>() : "";
      }
      if (last != wanted) continue;
      const auto lines =
          browser.evaluate(fmt::format("[...{}.children].map(d => d.textContent)", tip));
      if (!lines) continue;
      return std::pair(wanted, lines->get<std::vector<std::string>>());
    }
  }
  return std::nullopt;
}

// The tooltip's lines hold the placement's numbers as its file has them.
void expect_the_files_numbers(const std::vector<std::string>& lines, std::uint16_t lb,
                              std::size_t index, const scenery_bake::Placement& p) {
  const std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_THAT(
      text, HasSubstr(fmt::format("0x{:04X} placement {}: object 0x{:08X}", lb, index, p.obj_id)));
  EXPECT_THAT(text, HasSubstr(fmt::format("x {}, y {}, z {}", baker::format_fixed6(p.x),
                                          baker::format_fixed6(p.y), baker::format_fixed6(p.z))));
  EXPECT_THAT(text, HasSubstr(fmt::format("scale {}", baker::format_fixed6(p.scale))));
  EXPECT_THAT(text, HasSubstr(fmt::format("source vertex ({}, {}), object index {}",
                                          p.source_cell_x, p.source_cell_y, p.source_obj_idx)));
}

TEST_F(ServeBrowserTest, MapShowsPlacementsTooltipsThePanelAndSearches) {
  const auto chromium = find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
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
  ASSERT_TRUE(browser->evaluate(
      fmt::format("stavemoorMap.setView([{}, {}], 10, {{animate: false}}), true", cy, cx)));
  const std::string markers = "document.querySelectorAll('path.placement.lb-0xA9B4')";
  ASSERT_TRUE(wait_for(*browser, fmt::format("{}.length === {}", markers, placements->size())));
  ASSERT_TRUE(wait_for(
      *browser,
      "[...document.querySelectorAll('.leaflet-tile-container img')].every(i => i.complete)"));

  // Hovering a placement: its tooltip holds the file's numbers.
  const std::size_t chosen = placements->size() / 2;
  const auto& p = (*placements)[chosen];
  const auto at = browser->evaluate(
      fmt::format("(() => {{ const r = "
                  "document.querySelector('path.placement.lb-0xA9B4.i-{}').getBoundingClientRect();"
                  " return [r.left + r.width / 2, r.top + r.height / 2]; }})()",
                  chosen));
  ASSERT_TRUE(at.has_value()) << at.error();
  ASSERT_TRUE(browser->mouse("mouseMoved", (*at)[0].get<double>(), (*at)[1].get<double>()));
  ASSERT_TRUE(wait_for(*browser, "document.querySelector('.leaflet-tooltip') !== null"));
  const auto tooltip = browser->evaluate("document.querySelector('.leaflet-tooltip').textContent");
  ASSERT_TRUE(tooltip.has_value());
  const std::string tip = tooltip->get<std::string>();
  EXPECT_THAT(tip, HasSubstr(fmt::format("object 0x{:08X}", p.obj_id)));
  EXPECT_THAT(tip, HasSubstr(fmt::format("x {}, y {}, z {}", baker::format_fixed6(p.x),
                                         baker::format_fixed6(p.y), baker::format_fixed6(p.z))));
  EXPECT_THAT(tip, HasSubstr(fmt::format("scale {}", baker::format_fixed6(p.scale))));
  EXPECT_THAT(tip, HasSubstr(fmt::format("source vertex ({}, {}), object index {}", p.source_cell_x,
                                         p.source_cell_y, p.source_obj_idx)));

  // Clicking the landblock: the panel's counts are explain's.
  ASSERT_TRUE(browser->mouse("mousePressed", 600, 400));
  ASSERT_TRUE(browser->mouse("mouseReleased", 600, 400));
  ASSERT_TRUE(wait_for(*browser, "document.querySelectorAll('#fate-counts tr').length > 0"));
  const auto explain = run_process(STAVEMOOR_BIN, {"explain", dat_dir(), "0xA9B4"});
  ASSERT_EQ(explain.exit_code, 0) << explain.err;
  const Json summary =
      Json::parse(explain.out.substr(explain.out.rfind('\n', explain.out.size() - 2) + 1));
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
  auto screen =
      raster::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(screen.has_value());
  std::set<std::uint32_t> colours;
  for (const raster::Rgb c : screen->pixels()) colours.insert(c.r << 16 | c.g << 8 | c.b);
  EXPECT_GT(colours.size(), 50u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR"))
    write_file(std::string(dir) + "/landblock.png", png);

  // The search box moves the view to a landblock, and the URL says where;
  // the panel of 0xA9B4, now out of view, is closed and leaves the URL.
  ASSERT_TRUE(
      browser->evaluate("document.getElementById('search-text').value = '0xA8B3',"
                        " document.getElementById('search').requestSubmit(), true"));
  ASSERT_TRUE(wait_for(
      *browser,
      "(() => { const c = stavemoorMap.getCenter();"
      " return Math.floor(c.lng / 192) === 0xA8 && Math.floor(c.lat / 192) === 0xB3; })()"));
  ASSERT_TRUE(wait_for(*browser, "/^#\\d+\\/32352\\.0\\/34464\\.0$/.test(location.hash)"));
  EXPECT_EQ(browser->evaluate("document.getElementById('panel').hidden"), Json(true));

  // An object id circles its placements in view (the whole tiny world at zoom 7).
  std::size_t expected = 0;
  for (const std::uint16_t lb : kLandblocks) {
    const auto lines = baker::parse_placement_lines(read_file(bake + "/" + placement(lb)));
    ASSERT_TRUE(lines.has_value());
    for (const auto& q : *lines) expected += q.obj_id == p.obj_id;
  }
  ASSERT_TRUE(browser->evaluate(
      fmt::format("stavemoorMap.setView([{}, {}], 7, {{animate: false}}), true", cy, cx)));
  ASSERT_TRUE(
      browser->evaluate(fmt::format("document.getElementById('search-text').value = '0x{:08X}',"
                                    " document.getElementById('search').requestSubmit(), true",
                                    p.obj_id)));
  ASSERT_TRUE(wait_for(
      *browser, fmt::format("document.querySelectorAll('path.found').length === {}", expected)));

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
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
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
  const auto loaded =
      browser->load(fmt::format("{}#9/{:.1f}/{:.1f}/0xA9B4/3d", server.url(), cx, cy));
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
                                             " === '{} rejected candidates with a position'",
                                             positioned)));
  std::string png;
  EXPECT_GT(screenshot_colours(*browser, 60, 760, &png).size(), 200u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR"))
    write_file(std::string(dir) + "/3d.png", png);

  // Closing it goes back to the map, and the address says so.
  ASSERT_TRUE(browser->evaluate("document.getElementById('view3d-close').click(), true"));
  ASSERT_TRUE(wait_for(
      *browser, "/\\/0xA9B4$/.test(location.hash) && document.getElementById('view3d').hidden"));

  EXPECT_THAT(browser->errors(), IsEmpty());
  for (const std::string& url : browser->requested_urls())
    EXPECT_TRUE(url.starts_with(server.url()) || url.starts_with("data:")) << "requested " << url;
  EXPECT_EQ(server.stop(), 0);
}

// With --compare the 3D view draws the placements that differ in B's
// colour over A's, and hovering one of B's shows the compared file's numbers.
TEST_F(ServeBrowserTest, ThreeDViewOfTwoBakesDrawsWhereTheyDiffer) {
  const auto chromium = find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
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
  const auto loaded =
      browser->load(fmt::format("{}#9/{:.1f}/{:.1f}/0xA9B4/3d", server.url(), cx, cy));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(wait_for(*browser, "document.getElementById('view3d').dataset.numbers === 'true'"));
  const auto legend = browser->evaluate("document.getElementById('view3d-legend').textContent");
  ASSERT_TRUE(legend && legend->is_string());
  EXPECT_THAT(legend->get<std::string>(),
              ::testing::ContainsRegex("[1-9][0-9]* placements differ"));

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
    if (q.obj_id == p.obj_id && q.source_cell_x == p.source_cell_x &&
        q.source_cell_y == p.source_cell_y && q.source_obj_idx == p.source_obj_idx)
      in_a = fmt::format("in A: placement {}, x {}, y {}, z {}, scale {}", k,
                         baker::format_fixed6(q.x), baker::format_fixed6(q.y),
                         baker::format_fixed6(q.z), baker::format_fixed6(q.scale));
  }
  EXPECT_EQ(hovered->second.back(), in_a);

  std::string png;
  EXPECT_GT(screenshot_colours(*browser, 60, 760, &png).size(), 200u);
  if (const char* dir = std::getenv("SERVE_SCREENSHOT_DIR"))
    write_file(std::string(dir) + "/3d-compare.png", png);
  EXPECT_THAT(browser->errors(), IsEmpty());
  EXPECT_EQ(server.stop(), 0);
}

// The page read as a newcomer reads it: the legend names each terrain type
// of the landblocks in view, the scale bar is as long as its metres at every
// zoom, the open panel leaves every control where a click reaches it, and
// the address brings back every layer, filter and the panel.
TEST_F(ServeBrowserTest, LegendScaleBarPanelAndAddressKeepTheView) {
  const auto chromium = find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
  const std::string a = reference("ace-compat"), b = reference("strict");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a, "--compare", b});
  ASSERT_TRUE(server.running());
  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  // Between four landblocks of the tiny world, so the view holds several.
  const double cx = (kMiddle >> 8) * 192.0, cy = (kMiddle & 0xFF) * 192.0;
  ASSERT_TRUE(browser->load(fmt::format("{}#9/{:.1f}/{:.1f}", server.url(), cx, cy)));
  ASSERT_TRUE(wait_for(*browser, "document.body.dataset.ready === 'true'"));

  // The terrain types of the landblocks in view, read from the archives.
  const auto view = browser->evaluate(
      "(() => { const b = stavemoorMap.getBounds(), out = [];"
      " for (let x = Math.floor(b.getWest() / 192); x <= Math.floor(b.getEast() / 192); ++x)"
      "  for (let y = Math.floor(b.getSouth() / 192); y <= Math.floor(b.getNorth() / 192); ++y) "
      "out.push(x << 8 | y);"
      " return out; })()");
  ASSERT_TRUE(view.has_value()) << view.error();
  auto baker = baker::Baker::open(dat_dir());
  ASSERT_TRUE(baker.has_value());
  std::set<int> types;
  std::size_t with_terrain = 0;
  for (const int lb : view->get<std::vector<int>>()) {
    auto inputs = baker->load_landblock(static_cast<std::uint16_t>(lb));
    ASSERT_TRUE(inputs.has_value());
    if (!*inputs) continue;
    ++with_terrain;
    for (const std::uint16_t word : (*inputs)->terrain.terrain) types.insert((word >> 2) & 0x1F);
  }
  ASSERT_GE(with_terrain, 2u);
  ASSERT_GE(types.size(), 2u);
  const std::string legend_types =
      "[...document.querySelectorAll('#legend-terrain .legend-row')].map(r => "
      "Number(r.dataset.type))";
  ASSERT_TRUE(wait_for(
      *browser, fmt::format("JSON.stringify({}) === '{}'", legend_types, Json(types).dump())));
  const auto names = browser->evaluate(
      "[...document.querySelectorAll('#legend-terrain .legend-row')].map(r => r.textContent)");
  ASSERT_TRUE(names.has_value());
  for (const Json& name : *names) EXPECT_FALSE(name.get<std::string>().empty());
  // The diff's kinds are keyed with their counts, and the bakes named.
  const auto bakes = browser->evaluate(
      "document.getElementById('bake-a').textContent + '|' + "
      "document.getElementById('bake-b').textContent");
  ASSERT_TRUE(bakes && bakes->is_string());
  EXPECT_THAT(bakes->get<std::string>(),
              ::testing::ContainsRegex("^A .*bake-ace-compat \\(ace-compat, archives [0-9a-f]{8} "
                                       ".*\\|B .*bake-strict \\(strict,"));
  EXPECT_EQ(
      browser->evaluate("document.querySelectorAll('#legend-diff label[data-kind] .n').length"),
      Json(6));

  // The scale bar: 1, 2 or 5 times a power of ten metres, drawn as many
  // pixels as that many metres are at the zoom (a landblock is 2^z pixels).
  for (int z = 0; z <= 12; ++z) {
    SCOPED_TRACE(z);
    const auto bar = browser->evaluate(fmt::format(
        "stavemoorMap.setView([{}, {}], {}, {{animate: false}}),"
        " [stavemoorMap.getZoom(), Number(document.getElementById('scale-bar').dataset.metres),"
        "  document.getElementById('scale-bar').getBoundingClientRect().width]",
        cy, cx, z));
    ASSERT_TRUE(bar.has_value()) << bar.error();
    const int zoom = (*bar)[0].get<int>();
    const double metres = (*bar)[1].get<double>(), px = (*bar)[2].get<double>();
    EXPECT_NEAR(px, metres * std::ldexp(1.0, zoom) / 192, 0.5);
    EXPECT_GE(px, 140 / 2.5 - 0.5);
    EXPECT_LE(px, 140.5);
    const double mantissa = metres / std::pow(10, std::floor(std::log10(metres)));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 5) < 1e-9)
        << metres;
  }

  // The panel open: every control's middle is the control's own, and a real
  // click on the layer control turns the grid off.
  ASSERT_TRUE(browser->evaluate(fmt::format(
      "stavemoorMap.setView([{}, {}], 9, {{animate: false}}), true", cy + 96, cx + 96)));
  ASSERT_TRUE(click(*browser, {400, 400}));
  ASSERT_TRUE(wait_for(*browser, "document.querySelectorAll('#fate-counts tr').length > 0"));
  const auto covered = browser->evaluate(
      "[...document.querySelectorAll('.leaflet-control')].filter(c => { const r = "
      "c.getBoundingClientRect();"
      " const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
      " return !c.contains(hit); }).map(c => c.className)");
  ASSERT_TRUE(covered.has_value()) << covered.error();
  EXPECT_THAT(*covered, IsEmpty());
  const std::string grid_box =
      "[...document.querySelectorAll('.leaflet-control-layers-overlays label')].find(l => "
      "l.textContent.includes('Grid')).querySelector('input')";
  ASSERT_TRUE(browser->evaluate(grid_box + ".id = 'grid-toggle', true"));
  const auto grid_at = centre_of(*browser, "#grid-toggle");
  ASSERT_TRUE(grid_at.has_value());
  ASSERT_TRUE(click(*browser, *grid_at));
  ASSERT_TRUE(wait_for(*browser,
                       "!document.getElementById('grid-toggle').checked && "
                       "location.hash.includes('/layers=placements.diff')"));

  // Two kinds filtered out and the panel collapsed: all in the address,
  // and all back from it in a new page.
  ASSERT_TRUE(
      browser->evaluate("document.querySelector('#legend-diff input[data-kind=raised]').click(),"
                        " document.querySelector('#legend-diff input[data-kind=turned]').click(),"
                        " document.getElementById('panel-collapse').click(), true"));
  const auto hash = browser->evaluate("location.hash");
  ASSERT_TRUE(hash && hash->is_string());
  EXPECT_THAT(
      hash->get<std::string>(),
      ::testing::MatchesRegex("#9/[0-9.]+/[0-9.]+/0xA9B4/collapsed/layers=placements\\.diff/"
                              "kinds=only_a\\.only_b\\.moved\\.rescaled"));
  ASSERT_TRUE(browser->load("about:blank"));
  ASSERT_TRUE(browser->load(server.url() + hash->get<std::string>()));
  ASSERT_TRUE(wait_for(*browser, "document.body.dataset.ready === 'true'"));
  EXPECT_EQ(browser->evaluate("location.hash"), *hash);
  const auto state = browser->evaluate(
      "[...document.querySelectorAll('.leaflet-control-layers-overlays input')].map(i => i.checked)"
      ".concat([...document.querySelectorAll('#legend-diff input')].map(i => i.checked),"
      " [document.getElementById('panel').hidden, "
      "document.getElementById('panel').classList.contains('collapsed')])");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(*state,
            Json::parse("[true, false, true, true, true, true, false, false, true, false, true]"));
  ASSERT_TRUE(
      wait_for(*browser, "document.querySelector('#panel h2').textContent === 'Landblock 0xA9B4'"));

  // Far from its landblock the panel closes, and the address forgets it.
  ASSERT_TRUE(browser->evaluate("stavemoorMap.setView([4000, 4000], 9, {animate: false}), true"));
  ASSERT_TRUE(wait_for(
      *browser, "document.getElementById('panel').hidden && !location.hash.includes('0xA9B4')"));
  EXPECT_THAT(browser->errors(), IsEmpty());
  EXPECT_EQ(server.stop(), 0);
}

// "Download this view": the tiles on screen as one PNG of the map's size,
// and the placements in view as GeoJSON whose features are, byte for byte,
// the lines `stavemoor export --format geojson` writes for them.
TEST_F(ServeBrowserTest, DownloadsTheViewAsPngAndGeoJson) {
  const auto chromium = find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
  const std::string bake = reference("ace-compat");
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  // Zoomed in so far that the view holds only some of 0xA9B4's placements.
  const double cx = (kMiddle >> 8) * 192.0 + 96, cy = (kMiddle & 0xFF) * 192.0 + 96;
  ASSERT_TRUE(browser->load(fmt::format("{}#11/{:.1f}/{:.1f}", server.url(), cx, cy)));
  ASSERT_TRUE(wait_for(*browser, "document.body.dataset.ready === 'true'"));
  ASSERT_TRUE(wait_for(
      *browser,
      "[...document.querySelectorAll('.leaflet-tile-container img')].every(i => i.complete)"));

  const auto png_url = browser->evaluate("stavemoorDownload.png()");
  ASSERT_TRUE(png_url && png_url->is_string());
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(png_url->get<std::string>().starts_with(prefix));
  const std::string png =
      raster::base64_decode(png_url->get<std::string>().substr(prefix.size())).value();
  const auto picture =
      raster::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 1200);
  EXPECT_EQ(picture->height(), 800);
  std::set<std::uint32_t> colours;
  for (const raster::Rgb c : picture->pixels()) colours.insert(c.r << 16 | c.g << 8 | c.b);
  EXPECT_GT(colours.size(), 50u);

  const auto geojson = browser->evaluate("stavemoorDownload.geojson()");
  ASSERT_TRUE(geojson && geojson->is_string()) << (geojson ? geojson->dump() : geojson.error());
  const std::string text = geojson->get<std::string>();
  ASSERT_TRUE(Json::accept(text));
  const auto exported =
      run_process(STAVEMOOR_BIN, {"export", dat_dir(), "--format", "geojson", "--bake", bake,
                                  "--landblocks", "0xA9B4", "--out", "-"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  // A feature a line, ended by a comma but the last.
  const auto feature_lines = [](const std::string& all) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = all.substr(at, end - at);
      if (!line.starts_with("{\"type\":\"Feature\"")) continue;
      if (line.ends_with(",")) line.pop_back();
      out.push_back(std::move(line));
    }
    return out;
  };
  const auto in_file = feature_lines(exported.out);
  const std::set<std::string> lines(in_file.begin(), in_file.end());
  const auto in_view = feature_lines(text);
  for (const std::string& line : in_view) EXPECT_TRUE(lines.contains(line)) << line;
  const std::size_t features = in_view.size();
  const std::size_t all =
      baker::parse_placement_lines(read_file(bake + "/" + placement(kMiddle)))->size();
  EXPECT_GT(features, 0u);
  EXPECT_LT(features, all);
  EXPECT_THAT(browser->errors(), IsEmpty());
  EXPECT_EQ(server.stop(), 0);
}

// A static copy of the site, served by a plain file server: the server's
// own answers to what its page asked, saved as files (api/info marked
// static, with the rectangle of landblocks it holds) and a policy of
// default-src 'self'. The page shows the same tiles and panel counts from
// it, breaks none of the policy and asks nothing outside it.
TEST_F(ServeBrowserTest, StaticCopyShowsWhatTheServerShows) {
  const auto chromium = find_chromium();
  SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium);
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", reference("ace-compat")});
  ASSERT_TRUE(server.running());
  ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  ASSERT_TRUE(browser.has_value()) << browser.error();
  ASSERT_TRUE(browser->open_tab(1200, 800)) << "open a tab";
  const double cx = (kMiddle >> 8) * 192.0 + 96, cy = (kMiddle & 0xFF) * 192.0 + 96;
  const std::string hash = fmt::format("#10/{:.1f}/{:.1f}/0xA9B4", cx, cy);
  const std::string shown =
      "(() => { const tiles = [...document.querySelectorAll('.leaflet-tile-container img')];"
      " return { ready: tiles.length > 0 && tiles.every(i => i.complete && i.naturalWidth === 256)"
      "   && document.querySelectorAll('#fate-counts tr').length > 0"
      "   && document.querySelectorAll('path.placement').length > 0,"
      "  tiles: tiles.map(i => new URL(i.src).pathname).sort(),"
      "  counts: Object.fromEntries([...document.querySelectorAll('#fate-counts tr')].map("
      "   r => [r.dataset.fate, r.querySelector('td.n').textContent])),"
      "  placements: document.querySelectorAll('path.placement').length }; })()";
  const auto seen = [&](const std::string& url) -> std::optional<Json> {
    if (!browser->load(url + hash)) return std::nullopt;
    if (!wait_for(*browser, "document.body.dataset.ready === 'true'")) return std::nullopt;
    if (!wait_for(*browser, "(" + shown + ").ready")) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto v = browser->evaluate(shown);
    return v ? std::optional(*v) : std::nullopt;
  };
  const auto served = seen(server.url());
  ASSERT_TRUE(served.has_value());

  // Every path the page asked of the server, as a file.
  ScratchDir site;
  auto client = server.client();
  std::set<std::string> paths{"/static/images/layers.png", "/static/icon.png"};
  for (const std::string& url : browser->requested_urls())
    if (url.starts_with(server.url())) paths.insert(url.substr(server.url().size() - 1));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto r = client.Get(path);
    ASSERT_TRUE(r && r->status == 200);
    std::string body = r->body;
    if (path == "/api/info") {
      Json info = Json::parse(body);
      info["static"] = true;
      info["data_bounds"] = Json::array({0xA8, 0xB3, 0xAA, 0xB5});
      body = info.dump();
    }
    // The policy the server sends, as a static host would set it.
    if (path == "/")
      body.replace(
          body.find("<head>"), 6,
          "<head>\n<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">");
    const std::filesystem::path file = site.path() / (path == "/" ? "index.html" : path.substr(1));
    std::filesystem::create_directories(file.parent_path());
    write_file(file.string(), body);
  }
  PlainFileServer files(site.str());
  ASSERT_TRUE(files.ready());
  ASSERT_TRUE(browser->load("about:blank"));
  const std::size_t asked_before = browser->requested_urls().size();
  const auto copied = seen(files.url());
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ((*copied)["tiles"], (*served)["tiles"]);
  EXPECT_EQ((*copied)["counts"], (*served)["counts"]);
  EXPECT_EQ((*copied)["placements"], (*served)["placements"]);
  // It says what it cannot do, and offers none of it.
  EXPECT_EQ(browser->evaluate("!document.getElementById('static-note').hidden && "
                              "document.getElementById('search').hidden"),
            Json(true));
  EXPECT_EQ(browser->evaluate("document.getElementById('show-rejected') === null && "
                              "document.getElementById('show-3d') === null"
                              " && document.querySelector('#panel .links') === null"),
            Json(true));

  EXPECT_THAT(browser->errors(), IsEmpty());
  const auto& asked = browser->requested_urls();
  for (std::size_t k = asked_before; k < asked.size(); ++k)
    EXPECT_TRUE(asked[k].starts_with(files.url()) || asked[k].starts_with("data:") ||
                asked[k] == "about:blank")
        << "requested " << asked[k];
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace stavemoor::testing
