// The C interface's promises at its edges: what it answers for null
// pointers, unknown modes, missing and damaged input, that its error text is
// the command's, that explain's walk is the bake's, and that the bake
// directory reader and verify see what the command sees.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stavemoor.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stavemoor-cli/picture_world.h"
#include "stavemoor/baker/placement_line.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Calls the C interface the way a C program would and holds its answers against the scenery-bake
// and stavemoor commands run on the same picture world. The fixture writes that world and opens a
// baker on it; tests that need a bake directory have the command make one and then open it as a
// handle. Handles and placement arrays sit in owners that release them at scope end. The last
// error belongs to the calling thread and is replaced by later failures, so it is read straight
// after the call it describes.
struct BakerCloser {
  void operator()(stavemoor_baker* baker) const { stavemoor_baker_close(baker); }
};
using BakerHandle = std::unique_ptr<stavemoor_baker, BakerCloser>;

// Owns the array a bake or read call fills in and frees it at scope end, also when the pointer is
// still null. It should be filled once and not copied: a second fill would lose the first array,
// and a copy would free the same one twice.
struct Placements {
  stavemoor_placement* items = nullptr;
  size_t count = 0;
  ~Placements() { stavemoor_placements_free(items); }
  // Joins the formatted lines into the text of a placement file, which the tests compare byte for
  // byte. The buffer is reused: formatting happens while append's arguments are evaluated, so the
  // line is in place before append copies it.
  std::string lines() const {
    std::string text;
    char line[STAVEMOOR_LINE_CAPACITY];
    for (size_t i = 0; i < count; ++i)
      text.append(line, stavemoor_format_line(&items[i], line, sizeof line));
    return text;
  }
};

// GoogleTest builds a new fixture for each test, so no test sees another's files or baker.
class CInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_picture_world(dats_);
    stavemoor_baker* baker = nullptr;
    ASSERT_EQ(stavemoor_baker_open(dats_.str().c_str(), STAVEMOOR_DEFAULT_REGION, &baker),
              STAVEMOOR_OK)
        << stavemoor_last_error();
    // The fixture takes ownership only after the open has succeeded; a failed assertion above
    // returns first.
    baker_.reset(baker);
  }

  // Runs scenery-bake over the picture world into `out` (out_ by default).
  void bake_with_command(const char* mode = "ace-compat", const std::string& out = {}) {
    // The range names three landblocks, one of them without terrain, so the bake holds files for
    // two.
    const auto run =
        run_process(SCENERY_BAKE_BIN, {"--dat-dir", dats_.str(), "--landblocks", "0x2020..0x2022",
                                       "--mode", mode, "--out", out.empty() ? out_.str() : out});
    // A failed assertion in a helper leaves the helper alone. The calling test runs on and then
    // fails at its own checks.
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  ScratchDir dats_, out_;
  // Declared after the directories, so it is destroyed first and the baker is closed while the
  // archives' directory object still exists.
  BakerHandle baker_;
};

// The bad arguments of every entry point: each call answers
// STAVEMOOR_INVALID_ARGUMENT, its own message (checked right after it, before
// the next call replaces it), and leaves its out-pointers reset.
TEST_F(CInterfaceTest, BadArgumentsAreRefusedEachWithItsOwnMessage) {
  // The cases that give a valid directory handle and spoil another argument need a real bake to
  // open.
  bake_with_command();
  stavemoor_bake_dir* opened = nullptr;
  ASSERT_EQ(stavemoor_bake_dir_open(out_.str().c_str(), &opened), STAVEMOOR_OK)
      << stavemoor_last_error();
  // The close function is passed as the deleter, so the handle is released on early returns as
  // well.
  std::unique_ptr<stavemoor_bake_dir, decltype(&stavemoor_bake_dir_close)> bake_dir(
      opened, &stavemoor_bake_dir_close);
  const std::string dats = dats_.str();

  stavemoor_placement* placements = nullptr;
  size_t count = 0;
  stavemoor_baker* baker = nullptr;
  stavemoor_bake_dir* dir = nullptr;
  const uint16_t* landblocks = nullptr;
  size_t problems = 0;
  // Starts with a real value and not junk, so that the check after the loop can show that refused
  // names leave it alone.
  stavemoor_mode mode = STAVEMOOR_MODE_STRICT;
  const auto bad_mode = static_cast<stavemoor_mode>(7);
  // Out-pointers hold junk before each call, so that a reset shows.
  const auto junk = [&] {
    // Address 1 is a marker that differs from null and is never dereferenced.
    placements = reinterpret_cast<stavemoor_placement*>(1);
    count = 7;
    baker = reinterpret_cast<stavemoor_baker*>(1);
    dir = reinterpret_cast<stavemoor_bake_dir*>(1);
    landblocks = reinterpret_cast<const uint16_t*>(1);
    problems = 7;
  };
  // The call is stored and run later, inside the loop, because junk has to be set before it and
  // the error read directly after it. The lambdas capture by reference and write to the variables
  // above.
  struct Case {
    std::function<stavemoor_status()> call;
    std::string message;  // the whole of the last error's first line
  };
  const Case cases[] = {
      {[&] { return stavemoor_baker_open(nullptr, 0, &baker); },
       "stavemoor_baker_open: `dat_dir` is NULL"},
      {[&] { return stavemoor_baker_open("x", 0, nullptr); },
       "stavemoor_baker_open: `baker` is NULL"},
      {[&] { return stavemoor_baker_open("", STAVEMOOR_DEFAULT_REGION, &baker); },
       "stavemoor_baker_open: dat_dir `` is not a directory"},
      {[&] { return stavemoor_bake(nullptr, kTrees, STAVEMOOR_MODE_STRICT, &placements, &count); },
       "stavemoor_bake: `baker` is NULL"},
      {[&] { return stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, nullptr, &count); },
       "stavemoor_bake: `placements` is NULL"},
      {[&] {
         return stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, &placements, nullptr);
       },
       "stavemoor_bake: `count` is NULL"},
      {[&] { return stavemoor_bake(baker_.get(), kTrees, bad_mode, &placements, &count); },
       "stavemoor_bake: 7 is not a bake mode"},
      {[&] {
         return stavemoor_explain(nullptr, kTrees, STAVEMOOR_MODE_STRICT, nullptr, nullptr,
                                  nullptr);
       },
       "stavemoor_explain: `baker` is NULL"},
      {[&] { return stavemoor_explain(baker_.get(), kTrees, bad_mode, nullptr, nullptr, nullptr); },
       "stavemoor_explain: 7 is not a bake mode"},
      {[&] { return stavemoor_mode_from_name(nullptr, &mode); },
       "stavemoor_mode_from_name: `name` is NULL"},
      {[&] { return stavemoor_mode_from_name("strict", nullptr); },
       "stavemoor_mode_from_name: `mode` is NULL"},
      // In the words of the command, not of the library's types.
      {[&] { return stavemoor_mode_from_name("Strict", &mode); },
       "unknown mode `Strict` (expected `ace-compat` or `strict`)"},
      {[&] { return stavemoor_mode_from_name("", &mode); },
       "unknown mode `` (expected `ace-compat` or `strict`)"},
      {[&] { return stavemoor_bake_dir_open(nullptr, &dir); },
       "stavemoor_bake_dir_open: `path` is NULL"},
      {[&] { return stavemoor_bake_dir_open("x", nullptr); },
       "stavemoor_bake_dir_open: `dir` is NULL"},
      {[&] { return stavemoor_bake_dir_landblocks(nullptr, &landblocks, &count); },
       "stavemoor_bake_dir_landblocks: `dir` is NULL"},
      {[&] { return stavemoor_bake_dir_landblocks(bake_dir.get(), nullptr, &count); },
       "stavemoor_bake_dir_landblocks: `landblocks` is NULL"},
      {[&] { return stavemoor_bake_dir_read(nullptr, kTrees, &placements, &count); },
       "stavemoor_bake_dir_read: `dir` is NULL"},
      {[&] { return stavemoor_bake_dir_read(bake_dir.get(), kTrees, &placements, nullptr); },
       "stavemoor_bake_dir_read: `count` is NULL"},
      {[&] {
         return stavemoor_bake_dir_verify(nullptr, nullptr, 0, 1, nullptr, nullptr, &problems);
       },
       "stavemoor_bake_dir_verify: `dir` is NULL"},
      {[&] {
         // The third argument of verify asks for a replay and the fourth is the number of jobs. A
         // null dat_dir is fine without a replay, as a later test shows, so here it is the replay
         // that makes it an error.
         return stavemoor_bake_dir_verify(bake_dir.get(), nullptr, 1, 1, nullptr, nullptr,
                                          &problems);
       },
       "stavemoor_bake_dir_verify: replay needs the archives (`dat_dir` is NULL)"},
      {[&] {
         // An empty path is not the same as null: null means no archives, while an empty string is
         // refused even with no replay asked for.
         return stavemoor_bake_dir_verify(bake_dir.get(), "", 0, 1, nullptr, nullptr, &problems);
       },
       "stavemoor_bake_dir_verify: dat_dir `` is not a directory"},
      // jobs as the command's --jobs: 1 to 1024, 0 no longer taken as 1.
      {[&] {
         return stavemoor_bake_dir_verify(bake_dir.get(), dats.c_str(), 1, 0, nullptr, nullptr,
                                          &problems);
       },
       "stavemoor_bake_dir_verify: jobs: expected a number from 1 to 1024, got `0`"},
      {[&] {
         // The first number past the upper limit. The 0 above is the first below the lower one.
         return stavemoor_bake_dir_verify(bake_dir.get(), dats.c_str(), 1, 1025, nullptr, nullptr,
                                          &problems);
       },
       "stavemoor_bake_dir_verify: jobs: expected a number from 1 to 1024, got `1025`"},
      {[&] {
         // The largest unsigned value must be refused and also printed as unsigned, not as -1.
         return stavemoor_bake_dir_verify(bake_dir.get(), nullptr, 0, UINT_MAX, nullptr, nullptr,
                                          &problems);
       },
       fmt::format("stavemoor_bake_dir_verify: jobs: expected a number from 1 to 1024, got `{}`",
                   UINT_MAX)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    junk();
    EXPECT_EQ(c.call(), STAVEMOOR_INVALID_ARGUMENT);
    // Equality over the whole text also shows that no cause follows the message, which agrees with
    // a depth of 1.
    EXPECT_EQ(std::string(stavemoor_last_error()), "Error: " + c.message);
    EXPECT_EQ(stavemoor_last_error_depth(), 1u);
    // The text a C caller sees must not carry this type name from inside the library.
    EXPECT_THAT(stavemoor_last_error(), Not(HasSubstr("BakeMode")));
  }
  EXPECT_EQ(mode, STAVEMOOR_MODE_STRICT);  // no refused name changed it

  // Every call with out-pointers resets them when it fails, as the header says.
  junk();
  EXPECT_EQ(stavemoor_baker_open("", 0, &baker), STAVEMOOR_INVALID_ARGUMENT);
  // The pointer was set to the marker above, so null here is the work of the failed call.
  EXPECT_EQ(baker, nullptr);
  EXPECT_EQ(stavemoor_bake_dir_open("", &dir), STAVEMOOR_INVALID_ARGUMENT);
  EXPECT_EQ(dir, nullptr);
  // The two calls before this one do not take placements or count, so both still hold junk.
  EXPECT_EQ(stavemoor_bake(baker_.get(), kTrees, bad_mode, &placements, &count),
            STAVEMOOR_INVALID_ARGUMENT);
  EXPECT_EQ(placements, nullptr);
  EXPECT_EQ(count, 0u);
  // The bake call has just reset count, so junk is set again or the next check would pass by
  // itself.
  junk();
  EXPECT_EQ(stavemoor_bake_dir_landblocks(nullptr, &landblocks, &count),
            STAVEMOOR_INVALID_ARGUMENT);
  EXPECT_EQ(landblocks, nullptr);
  EXPECT_EQ(count, 0u);
  junk();
  EXPECT_EQ(stavemoor_bake_dir_read(nullptr, kTrees, &placements, &count),
            STAVEMOOR_INVALID_ARGUMENT);
  EXPECT_EQ(placements, nullptr);
  EXPECT_EQ(count, 0u);
  // The fault here is the 0 for jobs. The read call above does not touch problems, which therefore
  // still holds 7.
  EXPECT_EQ(stavemoor_bake_dir_verify(bake_dir.get(), nullptr, 0, 0, nullptr, nullptr, &problems),
            STAVEMOOR_INVALID_ARGUMENT);
  EXPECT_EQ(problems, 0u);
}

TEST(CInterfaceNames, ValuesOutsideAnEnumHaveNoNameWhateverTheirWidth) {
  // 256 and 257 wrap to the first fates in a byte: they must be checked as ints.
  for (const int value : {-1, 2, 7, 256, 257, INT_MIN, INT_MAX})
    EXPECT_EQ(stavemoor_mode_name(static_cast<stavemoor_mode>(value)), nullptr) << value;
  // Cut to a byte, 256 would become 0 and 257 would become 1, and a check made after such a cut
  // would return a name for them.
  for (const int value : {-1, 8, 256, 257, 264, INT_MIN, INT_MAX})
    EXPECT_EQ(stavemoor_vertex_fate_name(static_cast<stavemoor_vertex_fate>(value)), nullptr)
        << value;
  // 264 cut to a byte is 8, and 65536 cut to sixteen bits is 0, so both widths are covered.
  for (const int value : {-1, 9, 256, 264, 65536, INT_MIN, INT_MAX})
    EXPECT_EQ(stavemoor_candidate_fate_name(static_cast<stavemoor_candidate_fate>(value)), nullptr)
        << value;
  // Known values have to keep their names, or functions that returned null for everything would
  // pass the loops above.
  EXPECT_STREQ(stavemoor_vertex_fate_name(STAVEMOOR_VERTEX_NO_SCENE_TYPES), "no_scene_types");
  EXPECT_STREQ(stavemoor_vertex_fate_name(STAVEMOOR_VERTEX_VISITED), "visited");
  EXPECT_STREQ(stavemoor_candidate_fate_name(STAVEMOOR_CANDIDATE_FREQUENCY), "frequency");
  EXPECT_STREQ(stavemoor_candidate_fate_name(STAVEMOOR_CANDIDATE_PLACED), "placed");
  EXPECT_STREQ(stavemoor_mode_name(STAVEMOOR_MODE_STRICT), "strict");
}

// The result is the length the line needs, as with snprintf, and a caller compares it with the
// capacity to see whether anything was written. A null placement, or a null buffer said to have
// room, gives 0.
TEST(CInterfaceLines, FormatLineAnswersTheLengthAndWritesOnlyWhenItFits) {
  // The word and its terminator fit in eight bytes, far fewer than a line needs, so any partial
  // write would change it.
  char line[8] = "intact";
  const stavemoor_placement p{};
  EXPECT_EQ(stavemoor_format_line(nullptr, line, sizeof line), 0u);
  EXPECT_EQ(stavemoor_format_line(&p, nullptr, 4), 0u);
  // Too small: the length is the answer and nothing is written.
  EXPECT_GT(stavemoor_format_line(&p, line, sizeof line), sizeof line);
  EXPECT_STREQ(line, "intact");
  // A null buffer is accepted when its capacity is 0, which is how a caller asks for the length
  // alone.
  EXPECT_EQ(stavemoor_format_line(&p, nullptr, 0), stavemoor_format_line(&p, line, 0));
  // Closing or freeing null does nothing, so cleanup code needs no check of its own.
  stavemoor_baker_close(nullptr);
  stavemoor_bake_dir_close(nullptr);
  stavemoor_placements_free(nullptr);
}

// Each failure status names its kind as the Python exceptions' `kind` does.
TEST(CStatusNameTest, EveryStatusHasItsName) {
  // The names are compared as text, so renaming one for users of the interface fails here.
  const std::pair<stavemoor_status, const char*> names[] = {
      {STAVEMOOR_OK, "ok"},
      {STAVEMOOR_NO_TERRAIN, "no_terrain"},
      {STAVEMOOR_STOPPED, "stopped"},
      {STAVEMOOR_ERROR, "error"},
      {STAVEMOOR_INVALID_ARGUMENT, "invalid_argument"},
      {STAVEMOOR_ARCHIVE_MISSING, "archive_missing"},
      {STAVEMOOR_RECORD_CORRUPT, "record_corrupt"},
      {STAVEMOOR_BAKE_FILE_MISMATCH, "bake_file_mismatch"},
      {STAVEMOOR_OUT_OF_SPACE, "out_of_space"},
      {STAVEMOOR_CANCELLED, "cancelled"},
  };
  for (const auto& [status, name] : names)
    EXPECT_STREQ(stavemoor_status_name(status), name) << status;
  // A number that is no status gives null and not a placeholder, so callers have to test the
  // result before printing it.
  EXPECT_EQ(stavemoor_status_name(static_cast<stavemoor_status>(-14)), nullptr);
  EXPECT_EQ(stavemoor_status_name(static_cast<stavemoor_status>(4)), nullptr);
}

// The library's text must equal what the command prints for the same missing directory. The error
// is a chain: index 0 is the outermost message, the last index is the root cause, and an index
// equal to the depth gives null.
TEST_F(CInterfaceTest, AFailureReadsAsTheCommandsErrorReportOnTheThreadThatFailed) {
  const std::string missing = dats_ / "nowhere";
  stavemoor_baker* baker = nullptr;
  ASSERT_EQ(stavemoor_baker_open(missing.c_str(), STAVEMOOR_DEFAULT_REGION, &baker),
            STAVEMOOR_ARCHIVE_MISSING);
  const auto run = run_process(STAVEMOOR_BIN, {"explain", missing, "0x2020"});
  ASSERT_EQ(run.exit_code, 1);
  // The command ends its report with a line feed that the library's text does not have.
  EXPECT_EQ(std::string(stavemoor_last_error()) + "\n", run.err);
  const size_t depth = stavemoor_last_error_depth();
  // The chain needs two entries at least, so that the outer message and the system's cause checked
  // below are separate.
  ASSERT_GE(depth, 2u);
  EXPECT_THAT(stavemoor_last_error_at(0), HasSubstr("client_portal.dat"));
  EXPECT_THAT(stavemoor_last_error_at(depth - 1), HasSubstr("(os error 2)"));
  EXPECT_EQ(stavemoor_last_error_at(depth), nullptr);

  // Another thread's failures are its own.
  std::string other;
  // The new thread copies its error text before causing a failure of its own. The copy must be
  // empty, and the failure must not replace the error kept for the first thread. The join comes
  // before other is read.
  std::thread([&] {
    other = stavemoor_last_error();
    stavemoor_mode mode;
    (void)stavemoor_mode_from_name("fast", &mode);
  }).join();
  EXPECT_EQ(other, "");
  EXPECT_THAT(stavemoor_last_error_at(0), HasSubstr("client_portal.dat"));
}

TEST_F(CInterfaceTest, BakesTheCommandsFilesAndSaysWhenThereIsNoTerrain) {
  for (const char* mode_name : {"ace-compat", "strict"}) {
    SCOPED_TRACE(mode_name);
    stavemoor_mode mode;
    ASSERT_EQ(stavemoor_mode_from_name(mode_name, &mode), STAVEMOOR_OK);
    EXPECT_STREQ(stavemoor_mode_name(mode), mode_name);
    // Without this, files left by the first mode could be taken for output of the second.
    std::filesystem::remove_all(out_.path());
    bake_with_command(mode_name);
    for (const uint16_t lb : {kTrees, kEmpty}) {
      Placements p;
      ASSERT_EQ(stavemoor_bake(baker_.get(), lb, mode, &p.items, &p.count), STAVEMOOR_OK);
      EXPECT_EQ(p.lines(), read_file(out_.path() / fmt::format("0x{:04X}.scenery.jsonl", lb)));
      // A bake without placements succeeds with a null array, and a null array goes with a count
      // of 0: neither comes without the other.
      EXPECT_EQ(p.count == 0, p.items == nullptr);
    }
    // Lack of terrain has a status of its own, so a caller can tell it from a landblock that was
    // baked and came out empty.
    Placements none;
    EXPECT_EQ(stavemoor_bake(baker_.get(), kNoTerrain, mode, &none.items, &none.count),
              STAVEMOOR_NO_TERRAIN);
    EXPECT_EQ(none.items, nullptr);
  }
}

// Keeps copies of the reports, so the tests do not depend on the callback's pointers after it
// returns. The default for stop_after is a count no walk reaches.
struct Walk {
  std::vector<stavemoor_vertex_report> vertices;
  std::vector<stavemoor_candidate_report> candidates;
  size_t stop_after = SIZE_MAX;
};

int on_vertex(void* user, const stavemoor_vertex_report* r) {
  static_cast<Walk*>(user)->vertices.push_back(*r);
  return 0;
}
// Adds the report first and then compares the count, so a limit of 3 ends with exactly three
// candidates recorded. The nonzero result asks the walk to stop.
int on_candidate(void* user, const stavemoor_candidate_report* r) {
  auto* walk = static_cast<Walk*>(user);
  walk->candidates.push_back(*r);
  return walk->candidates.size() >= walk->stop_after;
}

// Explain and bake are run on the same landblock in the same mode, and the candidates explained as
// placed must match the baked array in number and order.
TEST_F(CInterfaceTest, ExplainWalksEveryVertexAndItsPlacedCandidatesAreTheBake) {
  Walk walk;
  ASSERT_EQ(stavemoor_explain(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, on_vertex,
                              on_candidate, &walk),
            STAVEMOOR_OK);
  EXPECT_EQ(walk.vertices.size(), 81u);
  Placements baked;
  ASSERT_EQ(
      stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, &baked.items, &baked.count),
      STAVEMOOR_OK);
  std::vector<stavemoor_candidate_report> placed;
  std::vector<std::string> fates;
  for (const auto& c : walk.candidates) {
    EXPECT_EQ(c.scene_id, kPictureScene);
    if (c.fate == STAVEMOOR_CANDIDATE_PLACED) placed.push_back(c);
    // A run of equal fates is stored once. A name can still return after a different one, which
    // the superset check below allows.
    if (fates.empty() || fates.back() != stavemoor_candidate_fate_name(c.fate))
      fates.emplace_back(stavemoor_candidate_fate_name(c.fate));
  }
  // The loop below indexes the baked array by this count, so a difference has to end the test
  // here.
  ASSERT_EQ(placed.size(), baked.count);
  for (size_t i = 0; i < placed.size(); ++i) {
    // Placed candidates are numbered from 0 in the order of the bake, so the index leads straight
    // to the baked placement.
    EXPECT_EQ(placed[i].index, i);
    EXPECT_EQ(placed[i].obj_id, baked.items[i].obj_id);
    // The heights are compared as bytes: explain must arrive at the same float, not at a close
    // one.
    EXPECT_EQ(std::memcmp(&placed[i].z, &baked.items[i].z, sizeof(float)), 0);
  }
  // The picture world's hall and road turn trees away.
  EXPECT_THAT(fates, ::testing::IsSupersetOf({"placed", "footprint", "road"}));
  EXPECT_STREQ(stavemoor_vertex_fate_name(walk.vertices[0].fate), "visited");

  Walk stopped;
  stopped.stop_after = 3;
  // A null vertex callback is allowed and leaves those reports out. Being stopped by the other
  // callback has its own status, apart from success and error.
  EXPECT_EQ(stavemoor_explain(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, nullptr, on_candidate,
                              &stopped),
            STAVEMOOR_STOPPED);
  EXPECT_EQ(stopped.candidates.size(), 3u);
  EXPECT_EQ(
      stavemoor_explain(baker_.get(), kNoTerrain, STAVEMOOR_MODE_STRICT, nullptr, nullptr, nullptr),
      STAVEMOOR_NO_TERRAIN);
}

struct Problems {
  std::vector<std::string> lines;
};
// Builds the line in the form the verify command prints, so the collected lines can be compared
// with its output. Returning 0 lets the check go on.
int on_problem(void* user, const char* file, const char* what) {
  static_cast<Problems*>(user)->lines.push_back(std::string(file) + ": " + what);
  return 0;
}

// Takes one handle through listing, reading and verifying an intact bake, then changes a file on
// disk and repeats the last two. The handle stays open throughout, so the change has to be noticed
// without opening the directory again.
TEST_F(CInterfaceTest, ReadsAndVerifiesABakeDirectoryAsTheCommandDoes) {
  bake_with_command();
  stavemoor_bake_dir* opened = nullptr;
  ASSERT_EQ(stavemoor_bake_dir_open(out_.str().c_str(), &opened), STAVEMOOR_OK)
      << stavemoor_last_error();
  std::unique_ptr<stavemoor_bake_dir, decltype(&stavemoor_bake_dir_close)> dir(
      opened, &stavemoor_bake_dir_close);
  const uint16_t* landblocks = nullptr;
  size_t count = 0;
  ASSERT_EQ(stavemoor_bake_dir_landblocks(dir.get(), &landblocks, &count), STAVEMOOR_OK);
  // The landblock without terrain was in the baked range but is not listed, and reading it below
  // answers that it was not found.
  EXPECT_THAT(std::vector<uint16_t>(landblocks, landblocks + count), ElementsAre(kTrees, kEmpty));

  Placements read, baked;
  ASSERT_EQ(stavemoor_bake_dir_read(dir.get(), kTrees, &read.items, &read.count), STAVEMOOR_OK);
  ASSERT_EQ(
      stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, &baked.items, &baked.count),
      STAVEMOOR_OK);
  // The count must agree before the comparison, which takes its length from it.
  ASSERT_EQ(read.count, baked.count);
  EXPECT_EQ(std::memcmp(read.items, baked.items, read.count * sizeof(stavemoor_placement)), 0);
  Placements absent;
  EXPECT_EQ(stavemoor_bake_dir_read(dir.get(), kNoTerrain, &absent.items, &absent.count),
            STAVEMOOR_NOT_FOUND);

  // Starts at 99 so that the 0 expected afterwards has to come from the call.
  size_t problems = 99;
  EXPECT_EQ(
      stavemoor_bake_dir_verify(dir.get(), dats_.str().c_str(), 1, 2, nullptr, nullptr, &problems),
      STAVEMOOR_OK)
      << stavemoor_last_error();
  EXPECT_EQ(problems, 0u);

  // One placement line spelled otherwise: the reader refuses a file its
  // sidecar does not vouch for, and verify prints what the command prints.
  const auto file = out_.path() / "0x2020.scenery.jsonl";
  std::string text = read_file(file);
  // The added space leaves the JSON meaning the same, but the bytes no longer match the recorded
  // SHA-256.
  text.replace(text.find("\"x\":"), 4, "\"x\": ");
  write_file(file, text);
  Placements damaged;
  EXPECT_EQ(stavemoor_bake_dir_read(dir.get(), kTrees, &damaged.items, &damaged.count),
            STAVEMOOR_BAKE_FILE_MISMATCH);
  EXPECT_THAT(stavemoor_last_error(),
              HasSubstr("its SHA-256 is not the one 0x2020.scenery.jsonl.sha256 records"));
  EXPECT_EQ(damaged.items, nullptr);

  Problems found;
  // Problems found are not a failure of the call: the status says that the check ran, and the
  // count says what it found. The command reports the same findings with exit code 1.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), dats_.str().c_str(), 1, 1, on_problem, &found,
                                      &problems),
            STAVEMOOR_OK);
  const auto run =
      run_process(STAVEMOOR_BIN, {"verify", out_.str(), "--dat-dir", dats_.str(), "--replay"});
  ASSERT_EQ(run.exit_code, 1);
  std::string expected;
  for (const auto& line : found.lines) expected += line + "\n";
  EXPECT_EQ(expected, run.out);
  EXPECT_EQ(problems, found.lines.size());
  EXPECT_GE(problems, 1u);

  // This call lacks the archives for its replay and also a place for the count, and has to come
  // back as a status without writing through the null pointer.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), nullptr, 1, 1, nullptr, nullptr, nullptr),
            STAVEMOOR_INVALID_ARGUMENT);
  stavemoor_bake_dir* missing = nullptr;
  // A path that does not exist gets a different status from an empty path, which counts as an
  // invalid argument.
  EXPECT_EQ(stavemoor_bake_dir_open((out_ / "nowhere").c_str(), &missing), STAVEMOOR_NOT_A_BAKE);
  EXPECT_THAT(stavemoor_last_error(), HasSubstr("open bake directory"));
}

// The header's thread rule: separate handles on separate threads, at once.
// Each thread bakes its mode over and over while the other bakes the other
// (the picture world is flat: the files are alike, the paths through the
// engine are not).
TEST_F(CInterfaceTest, TwoBakersOnTwoThreadsBakeAtOnceAsTheCommandDoes) {
  ScratchDir strict_out;
  bake_with_command("ace-compat");
  bake_with_command("strict", strict_out.str());
  // Each thread writes to its own job, so the lists need no lock. They are read after the join.
  struct Job {
    stavemoor_mode mode;
    std::filesystem::path files;
    std::vector<std::string> mismatches;
  };
  Job jobs[] = {{STAVEMOOR_MODE_ACE_COMPAT, out_.path(), {}},
                {STAVEMOOR_MODE_STRICT, strict_out.path(), {}}};
  std::atomic<int> ready{0};
  const auto work = [&](Job& job) {
    stavemoor_baker* opened = nullptr;
    // A thread whose open fails still counts itself as ready, or the other would wait for it
    // without end. Failures go into the list and are asserted on the main thread afterwards.
    if (stavemoor_baker_open(dats_.str().c_str(), STAVEMOOR_DEFAULT_REGION, &opened) !=
        STAVEMOOR_OK) {
      job.mismatches.push_back(stavemoor_last_error());
      ready.fetch_add(1);
      return;
    }
    BakerHandle baker(opened);
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // both open: start together
    for (int round = 0; round < 20; ++round) {
      // The expected files were all written before the threads started and are only read here.
      for (const uint16_t lb : {kTrees, kEmpty}) {
        Placements p;
        // The error text is fetched on the thread that failed, since another thread would see its
        // own.
        if (stavemoor_bake(baker.get(), lb, job.mode, &p.items, &p.count) != STAVEMOOR_OK)
          job.mismatches.push_back(stavemoor_last_error());
        else if (p.lines() != read_file(job.files / fmt::format("0x{:04X}.scenery.jsonl", lb)))
          job.mismatches.push_back(fmt::format("round {} 0x{:04X}", round, lb));
      }
    }
  };
  // The second job runs on a new thread and the first on this one. std::ref is needed because
  // std::thread copies its arguments, and mismatches would otherwise land in a copy.
  std::thread other(work, std::ref(jobs[1]));
  work(jobs[0]);
  other.join();
  EXPECT_THAT(jobs[0].mismatches, ::testing::IsEmpty());
  EXPECT_THAT(jobs[1].mismatches, ::testing::IsEmpty());
}

// The handle is what is read and verified: the directory moved away and
// another put at its path change nothing for it.
TEST_F(CInterfaceTest, VerifyAndReadGoThroughTheOpenHandleNotThePath) {
  bake_with_command();
  stavemoor_bake_dir* opened = nullptr;
  ASSERT_EQ(stavemoor_bake_dir_open(out_.str().c_str(), &opened), STAVEMOOR_OK)
      << stavemoor_last_error();
  std::unique_ptr<stavemoor_bake_dir, decltype(&stavemoor_bake_dir_close)> dir(
      opened, &stavemoor_bake_dir_close);
  // A sibling of the scratch directory, so the rename stays within one parent. It is no longer
  // under the fixture's path, which is why the test removes it itself at the end.
  const std::filesystem::path moved = out_.str() + "-moved";
  std::filesystem::rename(out_.path(), moved);
  std::filesystem::create_directory(out_.path());  // empty: no manifest, no file
  Problems found;
  size_t problems = 99;
  // Had the handle gone back to the path, it would have met the empty directory and reported the
  // missing manifest.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), dats_.str().c_str(), 1, 2, on_problem, &found,
                                      &problems),
            STAVEMOOR_OK)
      << stavemoor_last_error();
  EXPECT_THAT(found.lines, ::testing::IsEmpty());
  EXPECT_EQ(problems, 0u);
  Placements read;
  EXPECT_EQ(stavemoor_bake_dir_read(dir.get(), kTrees, &read.items, &read.count), STAVEMOOR_OK);
  // The expected text comes from the new location, the only place where the file still exists.
  EXPECT_EQ(read.lines(), read_file(moved / "0x2020.scenery.jsonl"));

  // And what is done to the moved directory is seen through the handle.
  std::filesystem::remove(moved / "bake-source.sha256");
  // No problem had been collected before this call, so the list must hold just this one. Without a
  // replay, no archives are needed.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), nullptr, 0, 1, on_problem, &found, &problems),
            STAVEMOOR_OK);
  EXPECT_THAT(found.lines, ElementsAre("bake-source.sha256: missing"));
  std::filesystem::remove_all(moved);
}

// Compares the version the library reports when run with the one this test was compiled with.
TEST(CInterfaceVersion, IsTheProjectsVersion) {
  EXPECT_STREQ(stavemoor_version(), STAVEMOOR_VERSION);
}

}  // namespace
}  // namespace stavemoor::testing
