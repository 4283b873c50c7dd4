// The first frame of `stavemoor serve`'s 3D view in headless Chromium: a
// landblock and its neighbours (3 x 3) opened from its panel once the map
// around it is drawn, as a user opens it, timed by the page from the click
// to a drawn frame, split into loading three.js
// and making its renderer (setup), the glb answer (fetch), three.js reading
// it (parse) and the first frame. The first round
// meets a fresh server (the glb drawn), the later ones its cache; the page
// is loaded again each round, so three.js is read from the server anew.
//
//   serve-3d-frame STAVEMOOR_BIN DAT_DIR [--landblock 0xXXYY] [--rounds N]
//                  [--screenshot FILE [--rejected] [--hover]] [-- SERVE_OPTION...]
//
// The landblock is the middle one of the world's unless given.
// --screenshot writes the last round's view as a PNG (with --rejected, the
// rejected candidates' pins shown; with --hover, the tooltip of the
// landblock's placement nearest the middle of the view). The figures go to stdout; nothing is
// checked.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "stavemoor/raster/png_codec.h"
#include "support/headless_chromium.h"
#include "support/scratch_dir.h"
#include "support/serve_process.h"

namespace {

using stavemoor::testing::HeadlessChromium;

[[noreturn]] void fail(const std::string& text) {
  fmt::print(stderr, "serve-3d-frame: {}\n", text);
  std::exit(1);
}

// Waits up to two minutes for `expression` to be true.
void wait_for(HeadlessChromium& browser, const std::string& expression) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto value = browser.evaluate(expression);
    if (value && value->is_boolean() && value->get<bool>()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fail("still not true after 2 minutes: " + expression);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr,
               "usage: serve-3d-frame STAVEMOOR_BIN DAT_DIR [--landblock 0xXXYY] [--rounds N] "
               "[--screenshot FILE [--rejected]] [-- SERVE_OPTION...]\n");
    return 2;
  }
  const std::string bin = argv[1], dats = argv[2];
  std::string landblock;
  int rounds = 5;
  std::string screenshot;
  bool rejected = false, hover = false;
  std::vector<std::string> serve_args{dats};
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--landblock" && i + 1 < argc)
      landblock = argv[++i];
    else if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--screenshot" && i + 1 < argc)
      screenshot = argv[++i];
    else if (a == "--rejected")
      rejected = true;
    else if (a == "--hover")
      hover = true;
    else if (a == "--")
      serve_args.insert(serve_args.end(), argv + i + 1, argv + argc), i = argc;
    else
      fail("unknown argument " + a);
  }
  const auto chromium = stavemoor::testing::find_chromium();
  if (!chromium) fail("no chromium: set CHROMIUM or install it");

  stavemoor::testing::ServeProcess server(bin, serve_args);
  if (!server.running()) fail("the server did not start");
  stavemoor::testing::ScratchDir profile;
  auto browser = HeadlessChromium::start(*chromium, profile.str());
  if (!browser) fail(browser.error());
  if (!browser->open_tab(1200, 800)) fail("could not open a tab");

  unsigned long lb = std::strtoul(landblock.c_str(), nullptr, 16);
  if (landblock.empty()) {
    auto client = server.client();
    const auto info = client.Get("/api/info");
    if (!info || info->status != 200) fail("no /api/info");
    const auto bounds = nlohmann::json::parse(info->body)["bounds"];
    lb = (bounds[0].get<unsigned long>() + bounds[2].get<unsigned long>()) / 2 << 8 |
         (bounds[1].get<unsigned long>() + bounds[3].get<unsigned long>()) / 2;
  }
  const double x = static_cast<double>(lb >> 8) * 192 + 96,
               y = static_cast<double>(lb & 0xFF) * 192 + 96;
  // A query the server ignores makes each round a fresh page.
  const auto url = [&](int round) {
    return fmt::format("{}?round={}#9/{:.1f}/{:.1f}", server.url(), round, x, y);
  };
  fmt::print("3D view of 0x{:04X} and its neighbours, {} rounds ({} cores)\n", lb, rounds,
             ::sysconf(_SC_NPROCESSORS_ONLN));
  fmt::print(
      "round    setup_ms  glb_fetch_ms  parse_ms  frame_ms  total_ms  glb_bytes  placements\n");
  for (int round = 0; round < rounds; ++round) {
    if (auto loaded = browser->load(url(round)); !loaded) fail(loaded.error());
    wait_for(*browser, "document.body.dataset.ready === 'true'");
    wait_for(
        *browser,
        "[...document.querySelectorAll('.leaflet-tile-container img')].every(i => i.complete)");
    if (!browser->evaluate(fmt::format("stavemoorOpenPanel(0x{:04X}, null), true", lb)))
      fail("open the panel");
    wait_for(*browser, "document.getElementById('show-3d') !== null");
    if (!browser->evaluate("document.getElementById('show-3d').click(), true"))
      fail("open the 3D view");
    wait_for(*browser, "document.getElementById('view3d').dataset.ready === 'true'");
    const auto t = browser->evaluate("stavemoor3d.timings");
    if (!t || !t->is_object()) fail("no timings");
    fmt::print("{:5}  {:10.1f}  {:12.1f}  {:8.1f}  {:8.1f}  {:8.1f}  {:9}  {:10}\n", round + 1,
               (*t)["setup_ms"].get<double>(), (*t)["fetch_ms"].get<double>(),
               (*t)["parse_ms"].get<double>(), (*t)["frame_ms"].get<double>(),
               (*t)["total_ms"].get<double>(), (*t)["bytes"].get<long>(),
               (*t)["placements"].get<long>());
  }
  if (!screenshot.empty()) {
    wait_for(*browser, "document.getElementById('view3d').dataset.numbers === 'true'");
    if (rejected) {
      if (!browser->evaluate("document.getElementById('view3d-rejected').click(), true"))
        fail("rejected toggle");
      wait_for(*browser,
               "/rejected candidates with a "
               "position/.test(document.getElementById('view3d-status').textContent)");
    }
    if (hover) {
      const auto at = browser->evaluate(fmt::format(
          "(() => {{ let best = null, d = Infinity;"
          " for (let i = 0; i < 400; ++i) {{ const p = stavemoor3d.screenPoint('', '0x{0:04X}', i)"
          " || stavemoor3d.screenPoint('B', '0x{0:04X}', i);"
          " if (p && Math.hypot(p[0] - 600, p[1] - 420) < d) {{ d = Math.hypot(p[0] - 600, p[1] - "
          "420); best = p; }} }}"
          " return best; }})()",
          lb));
      if (!at || !at->is_array()) fail("no placement to hover");
      if (!browser->mouse("mouseMoved", (*at)[0].get<double>(), (*at)[1].get<double>()))
        fail("hover");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto shot = browser->screenshot_png_base64();
    if (!shot) fail(shot.error());
    const auto png = stavemoor::raster::base64_decode(*shot);
    if (!png) fail("the screenshot is not base64");
    std::ofstream(screenshot, std::ios::binary) << *png;
    fmt::print("screenshot: {}\n", screenshot);
  }
  if (!browser->errors().empty()) fail("the page reported: " + browser->errors().front());
  return server.stop() == 0 ? 0 : 1;
}
