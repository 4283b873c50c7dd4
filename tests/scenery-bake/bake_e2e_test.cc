// Runs the built scenery-bake binary on DAT directories written with the
// archive writer and the record encoders, and checks every output file and
// the stderr of whole bakes, successful and failing.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/sha256.h"
#include "support/dat_dir_fixture.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

namespace fs = std::filesystem;
using dat::file_type::ObjectDesc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using Args = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// The filter raises only the scenery_bake module to debug, which brings out the per-landblock
// "placements" lines; --verbose on its own stops at INFO.
const Env kDebugLog{{"SCENERY_BAKE_LOG", "scenery_bake=debug"}};
// Shared tail of the four reports that refuse a DAT directory because of custom content. The dash
// is a multi-byte UTF-8 character and must match the binary's output byte for byte.
constexpr std::string_view kRefusal = " — bake refuses to run against custom DATs";

// The small world. One terrain type leads to one scene type with one Scene,
// whose objects are anchored at (0, 0), so every accepted object sits exactly
// on its vertex. Object 0 needs a slope of at least 0.1 (strict mode rejects it
// on flat ground), object 1 is the same object without that limit, objects 2
// and 3 have no mesh.
constexpr std::uint32_t kScene = 0x12000001;
constexpr std::uint32_t kTree = 0x01000001;      // mesh (-1, -1)..(1, 1)
constexpr std::uint32_t kHallPart = 0x01000002;  // mesh (-30, -30)..(30, 30)
constexpr std::uint32_t kHall = 0x02000001;      // SetupModel of kHallPart and a missing part
constexpr std::uint32_t kMissingGfx = 0x01000099;
constexpr std::uint16_t kWithBuildings = 0x1010;   // a hall at (96, 96) and a building without mesh
constexpr std::uint16_t kNoInfo = 0x1011;          // no LandblockInfo record
constexpr std::uint16_t kNoTerrain = 0x1012;       // no CellLandblock record: skipped
constexpr std::uint16_t kDamagedInfo = 0x1013;     // LandblockInfo cut short
constexpr std::uint16_t kNoScenes = 0x1014;        // terrain type out of range: no placements
constexpr std::uint16_t kDamagedTerrain = 0x1015;  // CellLandblock cut short: ends the run

// Keeps the front half, so a decoder starts on good data and then runs out of bytes, which gives
// the "failed to fill whole buffer" errors the tests expect. The parameter is a copy, so callers
// such as the flat landblock keep their full bytes.
Bytes cut_short(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// Builds the record set from scratch on each call, so a test can change its copy and write it
// again without touching other tests. Counts and coordinates in the expectations below depend on
// these values.
DatDirRecords world_records() {
  DatDirRecords r;
  r.portal[kRegionId] = region_bytes(make_region({{0}}, {{kScene}}));
  ObjectDesc steep = make_object(kTree, 0, 0);
  steep.min_slope = 0.1f;
  // Objects 0 and 1 share mesh and anchor, and the expected files hold one of them per vertex:
  // index 0 in ace-compat mode, index 1 in strict mode. The source_obj_idx field therefore shows
  // which slope rule was applied.
  const std::vector<ObjectDesc> objects{steep, make_object(kTree, 0, 0),
                                        make_object(0x03000001, 0, 0),
                                        make_object(kMissingGfx, 0, 0)};
  r.portal[kScene] = scene_bytes(objects);
  const std::vector<math::Vector3> tree{{-1, -1, 0}, {1, 1, 3}};
  const std::vector<math::Vector3> hall{{-30, -30, 0}, {30, 30, 5}};
  // The second part has no mesh record, yet the hall must still block: a missing part may not
  // discard the parts that do resolve.
  const std::vector<std::uint32_t> hall_parts{kHallPart, kMissingGfx};
  r.portal[kTree] = gfx_obj_bytes(tree);
  r.portal[kHallPart] = gfx_obj_bytes(hall);
  r.portal[kHall] = setup_model_bytes(hall_parts);
  // The two mesh records stay off this list, so a single bake reads both sorts of portal record.
  r.compressed = {kRegionId, kScene, kHall};

  const Bytes flat = cell_landblock_bytes(make_cell_landblock(0, 0x0000));
  // Only the first building can block anything. The second one refers to a mesh that is not in the
  // archive, so the log must report 1 blocking building, not 2.
  const std::vector<Building> buildings{{kHall, {96, 96, 0}}, {kMissingGfx, {10, 10, 0}}};
  r.cell[cell_landblock_id(kWithBuildings)] = flat;
  r.cell[landblock_info_id(kWithBuildings)] = landblock_info_bytes(kWithBuildings, buildings);
  r.cell[cell_landblock_id(kNoInfo)] = flat;
  r.cell[cell_landblock_id(kDamagedInfo)] = flat;
  // Damage here costs only the buildings: the bake warns and places objects as if there were none,
  // giving 81 placements. Damage to the terrain record further down ends the run instead.
  r.cell[landblock_info_id(kDamagedInfo)] =
      cut_short(landblock_info_bytes(kDamagedInfo, buildings));
  // The region lists a single terrain type, so terrain word 0x0004 points past its table. The
  // landblock still counts as baked, with an empty placement file.
  r.cell[cell_landblock_id(kNoScenes)] = cell_landblock_bytes(make_cell_landblock(0, 0x0004));
  r.cell[cell_landblock_id(kDamagedTerrain)] = cut_short(flat);

  // The content is arbitrary, but it feeds the digest of the local archive, which the pre-flight
  // line and the manifest both show.
  r.local[0x21000001] = {1, 2, 3, 4};
  return r;
}

// The expected placement file of a flat landblock: one object per vertex,
// except the vertices whose object would overlap the hall at (66, 66)-(126, 126).
std::string flat_landblock_lines(bool with_hall, std::uint32_t obj_idx) {
  // Lines come out with x as the outer loop and y as the inner one, and the comparison is on the
  // whole text, so the bake must write its vertices in this same order. Without a hall that is 9 *
  // 9 = 81 lines.
  std::string lines;
  for (int x = 0; x <= 8; ++x) {
    for (int y = 0; y <= 8; ++y) {
      // Vertices are 24 apart and the tree reaches 1 to each side. Index 3 covers 71 to 73 and
      // index 5 covers 119 to 121, both within 66 to 126, while index 2 ends at 49 and index 6
      // starts at 143. Both axes must be near, so 3 * 3 = 9 vertices drop out and 72 remain.
      const auto near_hall = [](int v) { return v >= 3 && v <= 5; };
      if (with_hall && near_hall(x) && near_hall(y)) continue;
      // Doubled braces are fmt escapes for literal JSON braces. The newline sits in an ordinary
      // string because a raw string would write the backslash and the n as they are.
      lines += fmt::format(
          R"({{"obj_id":"0x01000001","x":{}.000000,"y":{}.000000,"z":50.000000,"qw":1.000000,)"
          R"("qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.000000,"source_cell_x":{},)"
          R"("source_cell_y":{},"source_obj_idx":{}}})"
          "\n",
          24 * x, 24 * y, x, y, obj_idx);
    }
  }
  return lines;
}

// Blank lines are kept as empty strings, a last line without a newline still counts, and empty
// text gives an empty list.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Log lines as "LEVEL message" (the time stamp dropped); other lines as they are.
std::vector<std::string> stderr_lines(const std::string& err) {
  // The run of spaces after the level swallows the padding, so "INFO " and "DEBUG" records both
  // end up with one space before the message. Colour codes would not match, so a coloured record
  // would pass through unchanged.
  static const std::regex kLogLine(
      R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (\w+) +scenery_bake\] (.*)$)");
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(err)) {
    std::smatch m;
    // The whole line must match, so the closing summary, error reports and the indented
    // continuation lines of a record fall through to the second branch.
    lines.push_back(std::regex_match(line, m, kLogLine) ? m[1].str() + " " + m[2].str() : line);
  }
  return lines;
}

// The map sorts by file name, so two directories compare equal whatever order the file system
// lists them in.
std::map<std::string, std::string> directory_contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// Uses the project's own hash code, so comparisons with it show that file and recorded digest
// agree. The literal digest in the small-world test pins the algorithm itself.
std::string digest(const std::string& path) { return bake_dir::sha256_file(path).value(); }

class BakeTest : public ::testing::Test {
 public:  // the failure table below reaches the paths through a reference
  // Leaves out_ uncreated on purpose, since making it is the binary's job.
  void SetUp() override {
    fs::create_directory(dat_);
    write_dat_dir(dat_, world_records());
  }

  // Extra arguments go after the fixed ones. The caller checks the exit code, as failing runs are
  // also expected here.
  ProcessResult bake(const std::string& landblocks, Args extra = {}, const Env& env = {}) {
    Args args{"--dat-dir", dat_, "--landblocks", landblocks, "--out", out_};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(SCENERY_BAKE_BIN, args, env);
  }

  // The list lies beside the DAT directory, not in it, so it cannot affect the checks made there.
  // A second call in one test overwrites the first list.
  std::string list_file(const std::string& text) {
    const std::string path = dir_ / "landblocks.txt";
    write_file(path, text);
    return "@" + path;
  }

  // Digests are taken at the time of the call, so call this while the archives are still those the
  // bake read. The region id is fixed, which limits it to runs with the default --region-did.
  std::string manifest(std::string_view mode, std::string_view counts) {
    return fmt::format(
        "client_portal.dat\t{}\nclient_cell_1.dat\t{}\nclient_local_English.dat\t{}\n"
        "bake-tool-version\tstavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0\n"
        "region-did\t0x13000000\nbake-mode\t{}\nlandblocks\t{}\n",
        digest(dat_ + "/client_portal.dat"), digest(dat_ + "/client_cell_1.dat"),
        digest(dat_ + "/client_local_English.dat"), mode, counts);
  }

  std::string out_file(std::string_view name) { return read_file(fs::path(out_) / name); }

  // Must stay declared before dat_ and out_, whose initialisers use it; members are initialised in
  // declaration order.
  ScratchDir dir_;
  std::string dat_ = dir_ / "dat";
  std::string out_ = dir_ / "out/nested/deeper";  // parents are created too
};

TEST_F(BakeTest, SmallWorldWithBuildingsMissingAndDamagedRecords) {
  // The comment and the blank line are ignored, but the repeated 0x1010 is not merged: six entries
  // remain, of which five are baked and one is skipped.
  const std::string spec = list_file(
      "# the small world\n0x1010\n0x1011\n\n0x1012\n0x1013\n"
      "0x1014\n0x1010\n");
  const ProcessResult r = bake(spec, {"--verbose"}, kDebugLog);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  EXPECT_EQ(out_file("0x1010.scenery.jsonl"), flat_landblock_lines(true, 0));
  EXPECT_EQ(out_file("0x1011.scenery.jsonl"), flat_landblock_lines(false, 0));
  EXPECT_EQ(out_file("0x1013.scenery.jsonl"), flat_landblock_lines(false, 0));
  // An empty file and no file mean different things: 0x1014 was baked without placements, while
  // 0x1012 was skipped for lack of terrain.
  EXPECT_EQ(out_file("0x1014.scenery.jsonl"), "");
  EXPECT_FALSE(fs::exists(fs::path(out_) / "0x1012.scenery.jsonl"));
  for (const char* lb : {"0x1010", "0x1011", "0x1013", "0x1014"}) {
    SCOPED_TRACE(lb);
    const std::string path = out_ + "/" + lb + ".scenery.jsonl";
    EXPECT_EQ(read_file(path + ".sha256"), digest(path) + "\n");
  }
  // This is the well-known SHA-256 of empty input, written out so that the check does not rest on
  // the same hash function as the loop above.
  EXPECT_EQ(out_file("0x1014.scenery.jsonl.sha256"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
  EXPECT_EQ(out_file("bake-source.sha256"), manifest("ace-compat", "5 baked, 1 skipped"));

  const std::vector<std::string> lines = stderr_lines(r.err);
  // The pre-flight line shows just the first 16 hex digits of each digest, while the manifest
  // holds them in full.
  const auto prefix = [](const std::string& path) { return path.substr(0, 16); };
  const std::string debug = "DEBUG LB 0x";
  // Stops the test before the fixed indexes below could run past the end: six known lines at the
  // start and four at the end make ten.
  ASSERT_GE(lines.size(), 10u) << r.err;
  EXPECT_EQ(lines[0], "INFO scenery-bake: --dat-dir=" + dat_ + " --landblocks=" + spec +
                          " (6 LBs) --region-did=0x13000000 --mode=ace-compat --out=" + out_);
  EXPECT_EQ(lines[1],
            "INFO pre-flight ok: portal_hash=" + prefix(digest(dat_ + "/client_portal.dat")) +
                " cell_hash=" + prefix(digest(dat_ + "/client_cell_1.dat")) +
                " local_hash=" + prefix(digest(dat_ + "/client_local_English.dat")));
  EXPECT_EQ(lines[2], debug + "1010: 72 placements (1 buildings collide-blocking) → " + out_ +
                          "/0x1010.scenery.jsonl");
  EXPECT_EQ(lines[3], debug + "1011: 81 placements (0 buildings collide-blocking) → " + out_ +
                          "/0x1011.scenery.jsonl");
  EXPECT_EQ(lines[4], "WARN LB 0x1012: CellLandblock 0x1012FFFF not in cell.dat — skipping");
  EXPECT_THAT(lines[5], StartsWith("WARN LB 0x1013: LandblockInfo 0x1013FFFE parse failed: "
                                   "Binary read error: failed to fill whole buffer"));
  // The decode error's context lines continue the WARN record, indented.
  std::size_t at = 6;
  while (at < lines.size() && lines[at].starts_with("    While parsing field")) ++at;
  ASSERT_GT(at, 6u) << r.err;
  // Exactly four lines must follow, which keeps the indexes up to at + 3 in range and also rules
  // out unexpected output.
  ASSERT_EQ(lines.size(), at + 4) << r.err;
  EXPECT_EQ(lines[at], debug + "1013: 81 placements (0 buildings collide-blocking) → " + out_ +
                           "/0x1013.scenery.jsonl");
  EXPECT_EQ(lines[at + 1], debug + "1014: 0 placements (0 buildings collide-blocking) → " + out_ +
                               "/0x1014.scenery.jsonl");
  EXPECT_EQ(lines[at + 2], debug + "1010: 72 placements (1 buildings collide-blocking) → " + out_ +
                               "/0x1010.scenery.jsonl");
  // The five baked counts in order are 0, 72, 72, 81, 81, so the median is 72 and the total 306.
  // The repeated 0x1010 counts twice, and the skipped landblock does not enter the statistics as a
  // zero.
  EXPECT_EQ(lines[at + 3],
            "scenery-bake done: 5 LBs baked, 1 skipped, placements min/p50/max=0/72/81 "
            "total=306 nonzero_lbs=4");
}

TEST_F(BakeTest, StrictModeRejectsOnSlopeAndIsRecorded) {
  const ProcessResult r = bake("0x1010", {"--mode", "strict"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Flat ground has slope 0, below object 0's minimum of 0.1, so object 1 takes its place at the
  // same vertices and the count stays 72.
  EXPECT_EQ(out_file("0x1010.scenery.jsonl"), flat_landblock_lines(true, 1));
  EXPECT_EQ(out_file("bake-source.sha256"), manifest("strict", "1 baked, 0 skipped"));
  // Without --verbose or a filter only the summary reaches stderr.
  EXPECT_EQ(r.err,
            "scenery-bake done: 1 LBs baked, 0 skipped, placements min/p50/max=72/72/72 "
            "total=72 nonzero_lbs=1\n");
}

TEST_F(BakeTest, TwoRunsAreByteIdentical) {
  // Both ends are included. The range has to stop at 0x1014, because the damaged terrain of 0x1015
  // would end the run.
  const std::string spec = "0x1010..0x1014";
  ASSERT_EQ(bake(spec).exit_code, 0);
  const auto first = directory_contents(out_);
  // Clearing the directory makes sure the second listing holds only what the second run wrote.
  fs::remove_all(out_);
  ASSERT_EQ(bake(spec).exit_code, 0);
  EXPECT_EQ(directory_contents(out_), first);
  EXPECT_EQ(first.size(), 1u + 2u * 4u);  // the manifest, four files and their sidecars
}

TEST_F(BakeTest, EmptyListFileWritesManifestAndShortSummary) {
  // A line of spaces is as blank as an empty one. A list without entries is valid input, not an
  // error.
  const std::string spec = list_file("# nothing to bake\n\n   \n");
  const ProcessResult r = bake(spec, {"--verbose"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(out_file("bake-source.sha256"), manifest("ace-compat", "0 baked, 0 skipped"));
  const std::vector<std::string> lines = stderr_lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_THAT(lines[0], HasSubstr(" (0 LBs) "));
  EXPECT_THAT(lines[1], StartsWith("INFO pre-flight ok: "));
  // With nothing baked there is no minimum or median, so the summary stops after the counts.
  EXPECT_EQ(lines[2], "scenery-bake done: 0 LBs baked, 0 skipped");
}

TEST_F(BakeTest, AllSkippedWithProgressEveryTwentyFiveWhenVerbose) {
  // 0x31 is 49, and with both ends included that makes 50.
  const std::string spec = "0x2000..0x2031";  // 50 landblocks, none in the archive
  const ProcessResult r = bake(spec, {"--verbose"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(out_file("bake-source.sha256"), manifest("ace-compat", "0 baked, 50 skipped"));
  std::vector<std::string> progress;
  // Picks out the progress records, since the skipped landblocks add warnings of their own.
  // Despite its wording, the first number counts landblocks handled, skipped ones included.
  for (const std::string& line : stderr_lines(r.err))
    if (line.starts_with("INFO progress")) progress.push_back(line);
  EXPECT_THAT(progress, ElementsAre("INFO progress: 25/50 LBs baked (25 skipped so far)",
                                    "INFO progress: 50/50 LBs baked (50 skipped so far)"));
  EXPECT_THAT(r.err, HasSubstr("\nscenery-bake done: 0 LBs baked, 50 skipped\n"));

  // The environment may enable INFO, but progress needs --verbose.
  const ProcessResult quiet = bake(spec, {}, {{"SCENERY_BAKE_LOG", "scenery_bake=info"}});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  // Shows that INFO records really were enabled, without which the missing progress lines would
  // prove nothing.
  EXPECT_THAT(quiet.err, HasSubstr("pre-flight ok"));
  EXPECT_THAT(quiet.err, Not(HasSubstr("progress")));
}

TEST_F(BakeTest, ThrottleSleepsAfterEveryLandblockIncludingSkippedAndLast) {
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = bake("0x1011..0x1013", {"--throttle-ms", "150"});  // one is skipped
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Three landblocks at 150 ms each make 450 ms. Only a lower bound is checked, because a busy
  // machine can lengthen the run but not shorten the sleeps.
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
}

TEST_F(BakeTest, DamagedTerrainEndsTheRunAfterEarlierFilesWithoutManifest) {
  fs::create_directories(out_);
  // A stale manifest planted beforehand shows that a failing run neither replaces nor removes it.
  write_file(fs::path(out_) / "bake-source.sha256", "from an earlier run\n");
  const ProcessResult r = bake("0x1011..0x1015");
  EXPECT_EQ(r.exit_code, 1);
  // The leading newline is there because warnings for 0x1012 and 0x1013 come before the report.
  // Causes are numbered here since there are several; a lone cause has no number.
  EXPECT_THAT(r.err, HasSubstr("\nError: parse CellLandblock 0x1015FFFF\n\nCaused by:\n"
                               "    0: Binary read error: failed to fill whole buffer\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("scenery-bake done")));
  EXPECT_EQ(out_file("0x1011.scenery.jsonl"), flat_landblock_lines(false, 0));
  // 0x1014 is the last landblock before the damaged one, so its sidecar shows that files are
  // written as the run goes, not at the end.
  EXPECT_TRUE(fs::exists(fs::path(out_) / "0x1014.scenery.jsonl.sha256"));
  EXPECT_EQ(out_file("bake-source.sha256"), "from an earlier run\n");
}

// The exact report of a run that ends before any landblock: every line of it.
struct FailureCase {
  std::string name;
  // Applied to a freshly written small world just before the bake.
  std::function<void(BakeTest&)> damage;
  // A function rather than a string, because several reports contain paths of the running fixture.
  std::function<std::string(BakeTest&)> report;
  Args extra = {};
};

TEST_F(BakeTest, RunEndingFailuresAndTheirReports) {
  // Formats a report with exactly one cause, which is indented but carries no "0:" index.
  const auto single = [](std::string outer, std::string cause) {
    return "Error: " + outer + "\n\nCaused by:\n    " + cause + "\n";
  };
  const std::vector<FailureCase> cases = {
      {"--dat-dir is not a directory", [](BakeTest& t) { fs::remove_all(t.dat_); },
       [](BakeTest& t) { return "Error: --dat-dir `" + t.dat_ + "` is not a directory\n"; }},
      {"cell archive missing", [](BakeTest& t) { fs::remove(t.dat_ + "/client_cell_1.dat"); },
       [&](BakeTest& t) {
         return single("stat client_cell_1.dat at `" + t.dat_ + "/client_cell_1.dat`",
                       "No such file or directory (os error 2)");
       }},
      {"regular file named custom_textures",
       [](BakeTest& t) { write_file(t.dat_ + "/custom_textures", "x"); },
       [](BakeTest&) { return std::string("Error: Not a directory (os error 20)\n"); }},
      {"non-empty custom_textures",
       [](BakeTest& t) { fs::create_directories(t.dat_ + "/custom_textures/a"); },
       [](BakeTest&) {
         // The folder holds nothing but an empty subdirectory, and that is enough to count as
         // non-empty.
         return "Error: --dat-dir contains non-empty `custom_textures/`" + std::string(kRefusal) +
                "\n";
       }},
      {"iter- entry", [](BakeTest& t) { fs::create_directory(t.dat_ + "/iter-7"); },
       [](BakeTest&) {
         return "Error: --dat-dir contains modder-iteration marker `iter-7`" +
                std::string(kRefusal) + "\n";
       }},
      {".wbproj entry", [](BakeTest& t) { write_file(t.dat_ + "/world.wbproj", ""); },
       [](BakeTest&) {
         return "Error: --dat-dir contains WorldBuilder project file `world.wbproj`" +
                std::string(kRefusal) + "\n";
       }},
      {"modder-allocated ids",
       [](BakeTest& t) {
         DatDirRecords records = world_records();
         // Three ids are planted and one is reported: the lower of the two in the cell archive.
         // The local archive's id is lower still, so this also fixes that the cell archive is
         // reported first.
         records.cell[0x05FF0002] = {0};
         records.cell[0x05FF0001] = {0};
         records.local[0x01FF0000] = {0};
         write_dat_dir(t.dat_, records);
       },
       [](BakeTest&) {
         return "Error: --dat-dir contains modder-allocated record 0x05FF0001 in cell.dat" +
                std::string(kRefusal) + "\n";
       }},
      {"--out is a regular file",
       [](BakeTest& t) {
         // The parents must exist before a regular file can be put where the output directory
         // should go.
         fs::create_directories(fs::path(t.out_).parent_path());
         write_file(t.out_, "");
       },
       [&](BakeTest& t) {
         return single("create --out `" + t.out_ + "`", "File exists (os error 17)");
       }},
      {"Region missing",
       [](BakeTest&) {},
       [&](BakeTest&) {
         // The id appears as 0x13000005 in the outer message and without a prefix in the cause.
         return single("fetch Region 0x13000005 from portal.dat",
                       "File ID 13000005 not found in provider");
       },
       {"--region-did", "0x13000005"}},
      {"Region damaged",
       [](BakeTest& t) {
         DatDirRecords records = world_records();
         // The damaged copy gets an id of its own and the good Region stays, so the failure
         // depends on --region-did being honoured. That case passes the id without 0x, which must
         // still be read as hexadecimal.
         records.portal[0x13000006] = cut_short(records.portal[kRegionId]);
         write_dat_dir(t.dat_, records);
       },
       [&](BakeTest&) { return single("parse Region 0x13000006", "failed to fill whole buffer"); },
       {"--region-did", "13000006"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes the whole scratch directory, because a case may leave a file at out_ or no DAT
    // directory at all. The root goes too, hence create_directories on the next line.
    fs::remove_all(dir_.path());
    fs::create_directories(dat_);
    write_dat_dir(dat_, world_records());
    c.damage(*this);
    const ProcessResult r = bake("0x1010", c.extra);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.report(*this));
    // The output directory is created before the archives are looked at.
    if (c.name != "--out is a regular file") {
      EXPECT_TRUE(fs::is_directory(out_));
    }
    // When out_ is a regular file this path runs through a non-directory, which fs::exists reports
    // as false without throwing.
    EXPECT_FALSE(fs::exists(fs::path(out_) / "bake-source.sha256"));
  }
}

// The worked example of the placement engine, baked from real archives.
TEST(WorkedExample, TwoPlacementsInBothModes) {
  ScratchDir dir;
  DatDirRecords r;
  // Terrain type 0 leads to the one Scene and type 1 to a scene type with an empty list, so the
  // terrain word decides which vertices can place anything.
  r.portal[kRegionId] = region_bytes(make_region({{0}, {1}}, {{0x12000001}, {}}));
  ObjectDesc a = make_object(0x01000ABC, 12, 12);
  a.offset_range_x = a.offset_range_y = 6;
  const ObjectDesc b = make_object(0x01000ABC, 12, 12);
  ObjectDesc c = make_object(0x01000ABC, 20, 4);
  // Object c has no line in the expected text, so exactly the first two objects must come through
  // in both modes.
  c.frequency = 0.5f;
  const std::vector<ObjectDesc> objects{a, b, c};
  r.portal[0x12000001] = scene_bytes(objects);
  const std::vector<math::Vector3> mesh{{-1, -1, 0}, {1, 1, 2}};
  r.portal[0x01000ABC] = gfx_obj_bytes(mesh);
  dat::landblock::CellLandblock cell = make_cell_landblock(0x7D64, 0x0004);
  // Vertices are stored column by column, nine to a column, so index 32 = 3 * 9 + 5 is vertex (3,
  // 5) at (72, 120). It is the only one with terrain type 0. Object b lands at (84, 108), which is
  // (72 + 12, 120 - 12): its anchor is turned, not simply added.
  cell.terrain[32] = 0;
  r.cell[cell_landblock_id(0x7D64)] = cell_landblock_bytes(cell);
  write_dat_dir(dir.path(), r);

  // The first x and y are the floats with bits 0x42AAC28E (85.3799896240234375)
  // and 0x42D1D785 (104.92093658447265625).
  const std::string expected =
      R"({"obj_id":"0x01000ABC","x":85.379990,"y":104.920937,"z":50.000000,"qw":1.000000,)"
      R"("qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.000000,"source_cell_x":3,)"
      R"("source_cell_y":5,"source_obj_idx":0})"
      "\n"
      R"({"obj_id":"0x01000ABC","x":84.000000,"y":108.000000,"z":50.000000,"qw":1.000000,)"
      R"("qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.000000,"source_cell_x":3,)"
      R"("source_cell_y":5,"source_obj_idx":1})"
      "\n";
  for (const char* mode : {"ace-compat", "strict"}) {
    SCOPED_TRACE(mode);
    // The outputs go inside the DAT directory itself, so the strict run starts with the ace-compat
    // folder lying beside the archives and must not be disturbed by it.
    const std::string out = dir / mode;
    const ProcessResult run = run_process(
        SCENERY_BAKE_BIN,
        {"--dat-dir", dir.str(), "--landblocks", "0x7D64", "--out", out, "--mode", mode});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(out + "/0x7D64.scenery.jsonl"), expected);
  }
}

}  // namespace
}  // namespace stavemoor::testing
