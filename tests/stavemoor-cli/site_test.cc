// `stavemoor site`: the server's paths as files with the server's bytes, the
// JSON for the landblocks asked, and an output directory never clobbered.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/bake_dir_fixture.h"
#include "support/serve_process.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Runs the `site` command as a child process and inspects the directory it leaves behind. The
// first test builds a site from two bakes, holds its files against the answers of a live server
// over the same archives and bakes, then writes a smaller site over it. The others check how
// `--landblocks` limits the JSON and which output directories and arguments are refused. Each test
// writes into a ScratchDir of its own and reads the archives and reference bakes that the fixture
// supplies.
class SiteTest : public BakeDirFixture {};

std::string served(httplib::Client& client, const std::string& path) {
  const auto res = client.Get(path.c_str());
  // A function that returns a value cannot use ASSERT, so a failed request is recorded here and
  // the caller gets an empty body to compare.
  EXPECT_TRUE(res && res->status == 200) << path;
  return res ? res->body : std::string();
}

TEST_F(SiteTest, HoldsTheServersPathsWithItsBytes) {
  ScratchDir out;
  const fs::path site = out / "site";
  const std::string a = reference("ace-compat"), b = reference("strict");
  const auto run =
      run_process(STAVEMOOR_BIN, {"site", dat_dir(), "--bake", a, "--compare", b, "--out",
                                  site.string(), "--max-zoom", "9", "--jobs", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(out / "site.partial"));
  EXPECT_TRUE(fs::is_regular_file(site / ".stavemoor-site"));
  EXPECT_TRUE(fs::is_regular_file(site / "index.html"));
  EXPECT_TRUE(fs::is_regular_file(site / "static/leaflet.js"));
  EXPECT_TRUE(fs::is_regular_file(site / "static/images/layers.png"));
  EXPECT_FALSE(fs::exists(site / "static/three.min.js")) << "no 3D view in a static site";
  // Every file the page names is there (a path from the site's root or from the page).
  const std::string page = read_file(site / "index.html");
  // The raw string needs the delimiter `re` because the pattern itself contains `)"`. A value
  // holding `#`, `?` or `:` does not match at all, which leaves out fragments, queries and full
  // URLs.
  const std::regex named(R"re((?:src|href)="([^"#?:]+)")re");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), named); m != std::sregex_iterator();
       ++m) {
    std::string path = (*m)[1];
    // Joining a path with an absolute one drops the left side, so a leading slash would make the
    // check look outside the site.
    if (path.starts_with('/')) path.erase(0, 1);
    EXPECT_TRUE(fs::is_regular_file(site / path)) << path;
  }

  const Json info = Json::parse(read_file(site / "api/info"));
  EXPECT_EQ(info["static"], true);
  EXPECT_EQ(info["max_zoom"], 9);
  EXPECT_EQ(info["data_bounds"], Json::array({0xA8, 0xB3, 0xAA, 0xB5}))
      << "a small world is all there";
  // Every tile of every zoom over the world, down to the landblock zoom and below it.
  for (int z = 0; z <= 9; ++z) {
    const int side = 1 << z;
    // 0xAB and 256 - 0xB3 are one past the last column and row, so subtracting 1 makes the upper
    // ends inclusive. At zoom 9, where side is 512, x runs from 336 to 341 and y, counted from the
    // north, from 148 to 153.
    for (int x = 0xA8 * side / 256; x <= (0xAB * side - 1) / 256; ++x)
      for (int y = (255 - 0xB5) * side / 256; y <= ((256 - 0xB3) * side - 1) / 256; ++y)
        EXPECT_TRUE(fs::is_regular_file(site / fmt::format("tiles/{}/{}/{}.png", z, x, y)))
            << z << "/" << x << "/" << y;
  }
  EXPECT_FALSE(fs::exists(site / "tiles/10"));

  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", a, "--compare", b});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  for (const std::string path : {"/", "/static/serve.js", "/tiles/0/0/0.png", "/tiles/2/2/1.png",
                                 "/tiles/5/21/9.png", "/tiles/9/338/150.png", "/api/explain/0xA9B4",
                                 "/api/landblock/0xAAB5/compared", "/api/diff/0xA8B3"})
    EXPECT_TRUE(read_file(site / (path == "/" ? "index.html" : path.substr(1))) ==
                served(client, path))
        << path;
  // A path that is also a directory of others is that directory's index.
  EXPECT_EQ(read_file(site / "api/diff/index.html"), served(client, "/api/diff"));
  // With `--compare` there is a `compared` below this path, and a file and a directory cannot
  // share a name. The next test gives no bakes and finds the same kind of path as a plain file.
  EXPECT_EQ(read_file(site / "api/landblock/0xA9B4/index.html"),
            served(client, "/api/landblock/0xA9B4"));
  EXPECT_EQ(server.stop(), 0);

  // Written again over itself: a site is replaced whole.
  const auto again =
      run_process(STAVEMOOR_BIN, {"site", dat_dir(), "--out", site.string(), "--max-zoom", "2"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // The first run made these, with zoom 9 and a compared bake. The second asks for neither, so
  // they would survive only if the new site were merged into the old one.
  EXPECT_FALSE(fs::exists(site / "tiles/9"));
  EXPECT_FALSE(fs::exists(site / "api/diff"));
  EXPECT_FALSE(fs::exists(out / "site.old"));
}

TEST_F(SiteTest, LandblocksBoundTheJsonItHolds) {
  ScratchDir out;
  struct Case {
    std::string spec;
    Json bounds;
    std::vector<std::uint16_t> present, absent;
  };
  // A range covers the rectangle between its two corners: 0xA8B3..0xA9B4 takes in 0xA8B4, which is
  // neither corner. With `none` the bounds are JSON null.
  for (const Case& c : std::vector<Case>{
           {"0xA9B4", Json::array({0xA9, 0xB4, 0xA9, 0xB4}), {0xA9B4}, {0xA8B3, 0xAAB5}},
           {"0xA8B3..0xA9B4",
            Json::array({0xA8, 0xB3, 0xA9, 0xB4}),
            {0xA8B3, 0xA9B4, 0xA8B4},
            {0xAAB5, 0xA9B5}},
           {"none", Json(), {}, {0xA9B4}}}) {
    SCOPED_TRACE(c.spec);
    // The cases share one directory, so the absent checks also catch leftovers: 0xA9B4 is written
    // by the second case and must be gone after the third.
    const fs::path site = out / "site";
    const auto run = run_process(STAVEMOOR_BIN, {"site", dat_dir(), "--out", site.string(),
                                                 "--max-zoom", "1", "--landblocks", c.spec});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Json::parse(read_file(site / "api/info"))["data_bounds"], c.bounds);
    for (const std::uint16_t lb : c.present) {
      EXPECT_TRUE(fs::is_regular_file(site / fmt::format("api/landblock/0x{:04X}", lb))) << lb;
      EXPECT_TRUE(fs::is_regular_file(site / fmt::format("api/explain/0x{:04X}", lb))) << lb;
    }
    for (const std::uint16_t lb : c.absent)
      EXPECT_FALSE(fs::exists(site / fmt::format("api/landblock/0x{:04X}", lb))) << lb;
  }
}

TEST_F(SiteTest, RefusesADirectoryThatIsNotASite) {
  ScratchDir out;
  write_file(out / "mine.txt", "not a site");
  const auto run =
      run_process(STAVEMOOR_BIN, {"site", dat_dir(), "--out", out.str(), "--max-zoom", "1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("not empty"));
  EXPECT_EQ(read_file(out / "mine.txt"), "not a site");
  EXPECT_FALSE(fs::exists(out / "index.html"));
  EXPECT_FALSE(fs::exists(out.str() + ".partial"));

  // An empty directory is taken.
  const fs::path empty = out / "empty";
  fs::create_directory(empty);
  EXPECT_EQ(
      run_process(STAVEMOOR_BIN, {"site", dat_dir(), "--out", empty.string(), "--max-zoom", "0"})
          .exit_code,
      0);
  EXPECT_TRUE(fs::is_regular_file(empty / "tiles/0/0/0.png"));

  // Bad arguments exit with 2, where the refused directory above gives 1, and nothing may be
  // created at the output path before they are noticed.
  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--max-zoom", "12"}, "--max-zoom `12`"},
           {{"--compare", reference("strict")}, "--compare needs --bake"},
           {{"--landblocks", "0xZZ"}, "--landblocks `0xZZ`"}}) {
    std::vector<std::string> all{"site", dat_dir(), "--out", out / "new"};
    all.insert(all.end(), args.begin(), args.end());
    const auto usage = run_process(STAVEMOOR_BIN, all);
    EXPECT_EQ(usage.exit_code, 2) << says;
    EXPECT_THAT(usage.err, HasSubstr(says));
    EXPECT_FALSE(fs::exists(out / "new"));
  }
}

}  // namespace
}  // namespace stavemoor::testing
