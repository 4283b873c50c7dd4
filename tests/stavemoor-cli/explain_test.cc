// The explain output against the bake itself: for every landblock of a
// generated world and both modes, its placed candidates are the bake's
// placement lines and its fates add up to the objects reached.
// STAVEMOOR_EXPLAIN_WORLD=DIR checks an existing world instead of the small
// one generated here (scripts/explain-vs-bake.sh does so for a medium world).
#include "explain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/worldgen/generate_world.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

using scenery_bake::BakeMode;
using scenery_bake::Placement;
using stavemoor::testing::ProcessResult;
using stavemoor::testing::read_file;
using stavemoor::testing::run_process;
using stavemoor::testing::ScratchDir;

// A 6 x 6 block of the tiny preset: towns, roads and buildings included.
std::string small_world(const ScratchDir& dir) {
  worldgen::WorldOptions o = *worldgen::preset("tiny");
  // The seed is fixed because the tests depend on what this world holds: the fates that must
  // occur, and the contents of landblock 0x4262.
  o.seed = 5;
  // Both ends are included, which gives the 36 landblocks from 0x4060 to 0x4565. 0x4262 is among
  // them and 0x0101 is not, as the command tests below need.
  o.x_lo = 0x40, o.x_hi = 0x45, o.y_lo = 0x60, o.y_hi = 0x65;
  const auto report = worldgen::generate_world(o, dir.path());
  // The function returns a value, so a fatal assertion cannot be used here; the failure is
  // recorded and the path returned all the same.
  EXPECT_TRUE(report.has_value()) << report.error().message();
  return dir.str();
}

std::vector<std::uint16_t> landblocks_in(const baker::Baker& b) {
  std::vector<std::uint16_t> out;
  // A terrain record has FFFF in its low half and the landblock in its high half: 0x4262FFFF
  // yields 0x4262. Other records of the archive are passed over, so a landblock appears once.
  for (const auto [id, entry] : b.cell().directory())
    if ((id & 0xFFFF) == 0xFFFF) out.push_back(static_cast<std::uint16_t>(id >> 16));
  return out;
}

// A placed line read back through its JSON text, as the bake would write it.
std::string placement_line_of(const Json& written) {
  // Going through the text puts the floats through their decimal form, so a value that lost bits
  // when written would show up as a different placement line.
  const Json line = Json::parse(dump_json(written));
  // An explain line carries only qw and qz, so qx and qy are filled in as 0; a bake line with
  // another value there would fail the comparison. `vertex` and `object` supply the source cell
  // and object index.
  Placement p{.obj_id = hex32_from_json(line["obj_id"]),
              .x = f32_from_json(line["x"]),
              .y = f32_from_json(line["y"]),
              .z = f32_from_json(line["z"]),
              .qw = f32_from_json(line["qw"]),
              .qx = 0,
              .qy = 0,
              .qz = f32_from_json(line["qz"]),
              .scale = f32_from_json(line["scale"]),
              .source_cell_x = line["vertex"][0],
              .source_cell_y = line["vertex"][1],
              .source_obj_idx = line["object"]};
  return baker::format_placement_line(p);
}

TEST(ExplainTest, PlacedCandidatesAreTheBakesLinesAndFatesAddUpOverAWorld) {
  ScratchDir scratch, out;
  const char* given = std::getenv("STAVEMOOR_EXPLAIN_WORLD");
  const std::string world = given ? std::string(given) : small_world(scratch);
  auto b = baker::Baker::open(world);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  const std::vector<std::uint16_t> landblocks = landblocks_in(*b);
  // With no landblocks the loops below would check nothing and pass.
  ASSERT_FALSE(landblocks.empty());

  for (const BakeMode mode : {BakeMode::kAceCompat, BakeMode::kStrict}) {
    const std::string mode_name(to_string(mode));
    SCOPED_TRACE(mode_name);
    const std::string dir = out / mode_name;
    // The range spans the whole map, so the bake covers whatever landblocks the world has, a given
    // world included. Each mode writes to a directory of its own.
    const ProcessResult bake = run_process(
        SCENERY_BAKE_BIN,
        {"--dat-dir", world, "--landblocks", "0x0000..0xFEFE", "--out", dir, "--mode", mode_name});
    ASSERT_EQ(bake.exit_code, 0) << bake.err;

    std::uint64_t placed_total = 0;
    std::array<std::uint64_t, kObjectFateCount> seen{};
    for (const std::uint16_t lb : landblocks) {
      SCOPED_TRACE(::testing::Message() << "landblock " << std::hex << lb);
      const auto explained = explain_landblock(*b, {.landblock = lb, .mode = mode, .all = true});
      // Two layers have to be present before the double dereference: the call must succeed, and it
      // must have an explanation to give for this landblock.
      ASSERT_TRUE(explained.has_value() && *explained);
      const Explanation& e = **explained;

      std::string placed_lines;
      std::uint64_t candidates = 0;
      for (const Json& line : e.lines) {
        if (line["kind"] == "candidate") ++candidates;
        if (line["kind"] == "candidate" && line["fate"] == "placed")
          placed_lines += placement_line_of(line);
      }
      const std::string file =
          read_file(std::filesystem::path(dir) / baker::placement_file_name(lb));
      // The lines are joined in the order explain lists them, so this compares order as well as
      // content, byte for byte. A landblock where nothing is placed must have an empty file.
      ASSERT_EQ(placed_lines, file);

      const auto& counts = e.counts.candidates;
      // Each object reached ends in exactly one fate, so the counts by fate must add up with none
      // missing and none counted twice.
      EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}),
                e.counts.objects_reached);
      EXPECT_EQ(candidates, e.counts.objects_reached);  // --all lists every one
      const auto& vertices = e.counts.vertices;
      // A landblock has 9 by 9 vertices, numbered 0 to 8 on each axis, and each is counted under
      // one outcome.
      EXPECT_EQ(std::accumulate(vertices.begin(), vertices.end(), std::uint64_t{0}), 81u);
      placed_total += e.placements.size();
      for (std::size_t k = 0; k < kObjectFateCount; ++k) seen[k] += counts[k];
    }
    // Guards against a world where nothing is placed, in which empty text would equal empty files
    // throughout.
    EXPECT_GT(placed_total, 0u);
    // The world exercises the fates a bake meets, buildings and roads included.
    using enum scenery_bake::ObjectFate;
    // These are checked for each mode on its own, since `seen` starts anew with the mode. A world
    // given through the environment must show all five fates too.
    for (const auto fate : {kFrequency, kOutsideLandblock, kRoad, kFootprint, kOverlap})
      EXPECT_GT(seen[static_cast<std::size_t>(fate)], 0u) << to_string(fate);
  }
}

// One generated world serves every test of the suite, so a test must leave it unchanged. The
// scratch directory is held by pointer so that it lives exactly from the suite's set-up to its
// tear-down.
class ExplainCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    world_ = small_world(*scratch_);
  }
  static void TearDownTestSuite() { delete scratch_; }

  static std::vector<Json> lines_of(const std::string& out) {
    std::vector<Json> lines;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(Json::parse(out.substr(at, end - at)));
      // Steps past the newline. The one that ends the last line leaves `at` equal to out.size(),
      // which ends the loop; empty output gives no lines.
      at = end + 1;
    }
    return lines;
  }

  static inline ScratchDir* scratch_ = nullptr;
  static inline std::string world_;
};

TEST_F(ExplainCommandTest, FiltersSelectLinesAndTheSummaryCountsTheWholeLandblock) {
  // Each run, whatever its filters, must exit with 0 and name the landblock and the default mode
  // on stderr.
  const auto run = [](std::vector<std::string> extra) {
    std::vector<std::string> args{"explain", world_, "0x4262"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith("0x4262 (ace-compat): "));
    return lines_of(r.out);
  };
  // The unfiltered output is the reference: every filtered run below must be a selection from
  // these lines.
  const std::vector<Json> all = run({"--all"});
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.front()["kind"], "landblock");
  const Json summary = all.back();
  EXPECT_EQ(summary["kind"], "summary");

  struct Case {
    std::vector<std::string> args;
    std::function<bool(const Json&)> keeps;  // which lines of --all remain
  };
  // Each predicate states a filter's meaning independently of the command. With no filter the
  // frequency lines are dropped, and --all or --fate frequency brings them back.
  const Case cases[] = {
      {{}, [](const Json& l) { return l["fate"] != "frequency"; }},
      {{"--fate", "placed"}, [](const Json& l) { return l["fate"] == "placed"; }},
      {{"--fate", "frequency"}, [](const Json& l) { return l["fate"] == "frequency"; }},
      {{"--fate", "rejected"},
       [](const Json& l) {
         // `rejected` covers the candidates that passed the frequency roll and were then turned
         // down for some other reason.
         return l["kind"] == "candidate" && l["fate"] != "placed" && l["fate"] != "frequency";
       }},
      {{"--fate", "skipped"}, [](const Json& l) { return l["kind"] == "vertex"; }},
      {{"--all", "--vertex", "4,4"},
       [](const Json& l) {
         // The vertex filter goes by position alone, so it keeps lines of any kind that belong to
         // that vertex.
         return l["vertex"] == Json::array({4, 4});
       }},
      {{"--all", "--object", "1"},
       [](const Json& l) { return l["kind"] == "candidate" && l["object"] == 1; }},
      {{"--near", "96,96", "--radius", "40"},
       [](const Json& l) {
         // Lines without a position cannot be near anything, and frequency lines stay hidden
         // because --all is not given.
         if (!l.contains("x") || l["fate"] == "frequency") return false;
         const double dx = l["x"].get<double>() - 96, dy = l["y"].get<double>() - 96;
         // The distance is taken in x and y only, and the edge counts as inside: (120, 128) is off
         // by 24 and 32, and 576 + 1024 = 1600 is kept.
         return dx * dx + dy * dy <= 1600;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<Json> expected{all.front()};
    // The first and last lines are skipped because the landblock line and the summary are expected
    // whatever the filter; the summary is the one from --all, unchanged.
    for (std::size_t k = 1; k + 1 < all.size(); ++k)
      if (c.keeps(all[k])) expected.push_back(all[k]);
    expected.push_back(summary);
    EXPECT_EQ(run(c.args), expected);
  }
}

TEST_F(ExplainCommandTest, MissingLandblockFailsAndBadArgumentsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  };
  // Status 1 is for a well-formed request the world cannot answer, 2 for arguments that cannot be
  // accepted. Vertex `9,0` is just past the last index, 8, and mode names are case-sensitive,
  // though a near miss earns a suggestion.
  const Case cases[] = {
      {{"0x0101"}, 1, "landblock 0x0101 has no terrain record in client_cell_1.dat"},
      {{"0x4262", "--vertex", "9,0"}, 2, "--vertex `9,0`: expected X,Y"},
      {{"0x4262", "--vertex", "1"}, 2, "--vertex `1`: expected X,Y"},
      {{"0x4262", "--near", "x"}, 2, "--near `x`: expected X,Y"},
      {{"0x4262", "--mode", "Strict"}, 2, "--mode: unknown mode `Strict`; did you mean `strict`?"},
      {{"0x4262", "--fate", "gone"}, 2, "--fate"},
      {{"0x12345"}, 2, "LB `0x12345`: expected a landblock id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"explain", world_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.err));
    // Errors go to stderr alone, so a reader of the JSON never receives part of an answer.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace stavemoor::tools
