// The C interface's promises at its edges: what it answers for null
// pointers, unknown modes, missing and damaged input, that its error text is
// the command's, that explain's walk is the bake's, and that the bake
// directory reader and verify see what the command sees.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stavemoor.h>

#include <cstring>
#include <filesystem>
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
using ::testing::StartsWith;

// Lets a unique_ptr close the C handle when a test returns early from a failed ASSERT.
struct BakerCloser {
  void operator()(stavemoor_baker* baker) const { stavemoor_baker_close(baker); }
};
using BakerHandle = std::unique_ptr<stavemoor_baker, BakerCloser>;

// Owns an array returned by the C interface and frees it on destruction. Use one object per call,
// since a second result stored in items would lose the first array. A call that returns nothing
// leaves items null, which the free function accepts.
struct Placements {
  stavemoor_placement* items = nullptr;
  size_t count = 0;
  ~Placements() { stavemoor_placements_free(items); }
  // Formats each placement through the C interface. The return value is the length of the line, so
  // the buffer needs no terminator to be appended correctly.
  std::string lines() const {
    std::string text;
    char line[STAVEMOOR_LINE_CAPACITY];
    for (size_t i = 0; i < count; ++i) text.append(line, stavemoor_format_line(&items[i], line, sizeof line));
    return text;
  }
};

class CInterfaceTest : public ::testing::Test {
 protected:
  // Opens the baker through a raw pointer because the C call writes its result through an address;
  // baker_ takes ownership straight after success.
  void SetUp() override {
    write_picture_world(dats_);
    stavemoor_baker* baker = nullptr;
    ASSERT_EQ(stavemoor_baker_open(dats_.str().c_str(), STAVEMOOR_DEFAULT_REGION, &baker), STAVEMOOR_OK)
        << stavemoor_last_error();
    baker_.reset(baker);
  }

  // Runs scenery-bake over the picture world into out_.
  void bake_with_command(const char* mode = "ace-compat") {
    const auto run = run_process(SCENERY_BAKE_BIN, {"--dat-dir", dats_.str(), "--landblocks",
                                                    "0x2020..0x2022", "--mode", mode, "--out", out_.str()});
    // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on and
    // meets an out_ directory without the files it wants.
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  // Destroyed in reverse order, so the baker is closed before the directory its archives came from
  // goes away.
  ScratchDir dats_, out_;
  BakerHandle baker_;
};

TEST_F(CInterfaceTest, NullPointersAndUnknownModesAreRefusedWithTheArgumentNamed) {
  // Deliberately bogus non-null values, and a count of 7, so that the checks after the calls can
  // tell a reset from an argument left untouched. The pointers are never dereferenced.
  stavemoor_placement* placements = reinterpret_cast<stavemoor_placement*>(1);
  size_t count = 7;
  stavemoor_baker* baker = reinterpret_cast<stavemoor_baker*>(1);
  stavemoor_bake_dir* dir = reinterpret_cast<stavemoor_bake_dir*>(1);
  const uint16_t* landblocks = nullptr;
  stavemoor_mode mode;
  const auto bad_mode = static_cast<stavemoor_mode>(7);
  struct Case {
    stavemoor_status status;
    const char* names;
  };
  // The calls run while this array is initialised, and a braced list is evaluated from first to
  // last. The final entry is therefore the one whose error text is still there to check
  // afterwards, so a new case must not go at the end unless that check changes too.
  const Case cases[] = {
      {stavemoor_baker_open(nullptr, 0, &baker), "`dat_dir` is NULL"},
      {stavemoor_baker_open("x", 0, nullptr), "`baker` is NULL"},
      {stavemoor_bake(nullptr, kTrees, STAVEMOOR_MODE_STRICT, &placements, &count), "`baker` is NULL"},
      {stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, nullptr, &count), "`placements` is NULL"},
      {stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, &placements, nullptr), "`count` is NULL"},
      {stavemoor_bake(baker_.get(), kTrees, bad_mode, &placements, &count), "7 is not a bake mode"},
      {stavemoor_explain(nullptr, kTrees, STAVEMOOR_MODE_STRICT, nullptr, nullptr, nullptr), "`baker` is NULL"},
      {stavemoor_explain(baker_.get(), kTrees, bad_mode, nullptr, nullptr, nullptr), "7 is not a bake mode"},
      {stavemoor_mode_from_name(nullptr, &mode), "`name` is NULL"},
      {stavemoor_mode_from_name("fast", &mode), "fast"},
      {stavemoor_bake_dir_open(nullptr, &dir), "`path` is NULL"},
      {stavemoor_bake_dir_landblocks(nullptr, &landblocks, &count), "`dir` is NULL"},
      {stavemoor_bake_dir_read(nullptr, kTrees, &placements, &count), "`dir` is NULL"},
      {stavemoor_bake_dir_verify(nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr), "`dir` is NULL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, STAVEMOOR_INVALID_ARGUMENT) << c.names;
    // The error of each call is gone by the next; only the last is checked whole.
  }
  EXPECT_THAT(stavemoor_last_error(), StartsWith("Error: stavemoor_bake_dir_verify: `dir` is NULL"));
  EXPECT_EQ(placements, nullptr);  // out-pointers are reset even when the call fails
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(baker, nullptr);
  EXPECT_EQ(dir, nullptr);

  char line[8] = "intact";
  const stavemoor_placement p{};
  EXPECT_EQ(stavemoor_format_line(nullptr, line, sizeof line), 0u);
  // A null buffer is refused when a non-zero capacity is claimed for it. With capacity 0, as
  // further down, it is a valid way to ask for the length.
  EXPECT_EQ(stavemoor_format_line(&p, nullptr, 4), 0u);
  // Too small: the length is the answer and nothing is written.
  EXPECT_GT(stavemoor_format_line(&p, line, sizeof line), sizeof line);
  EXPECT_STREQ(line, "intact");
  EXPECT_EQ(stavemoor_format_line(&p, nullptr, 0), stavemoor_format_line(&p, line, 0));
  EXPECT_EQ(stavemoor_mode_name(bad_mode), nullptr);
  EXPECT_EQ(stavemoor_vertex_fate_name(static_cast<stavemoor_vertex_fate>(8)), nullptr);
  EXPECT_EQ(stavemoor_candidate_fate_name(static_cast<stavemoor_candidate_fate>(-1)), nullptr);
  // Closing or freeing null must do nothing; the check is simply that the test survives it.
  stavemoor_baker_close(nullptr);
  stavemoor_bake_dir_close(nullptr);
  stavemoor_placements_free(nullptr);
}

TEST_F(CInterfaceTest, AFailureReadsAsTheCommandsErrorReportOnTheThreadThatFailed) {
  const std::string missing = dats_ / "nowhere";
  stavemoor_baker* baker = nullptr;
  ASSERT_EQ(stavemoor_baker_open(missing.c_str(), STAVEMOOR_DEFAULT_REGION, &baker), STAVEMOOR_ERROR);
  const auto run = run_process(STAVEMOOR_BIN, {"explain", missing, "0x2020"});
  ASSERT_EQ(run.exit_code, 1);
  // The command gets the same missing directory, and its whole error output must equal the
  // library's text plus a line feed.
  EXPECT_EQ(std::string(stavemoor_last_error()) + "\n", run.err);
  const size_t depth = stavemoor_last_error_depth();
  ASSERT_GE(depth, 2u);
  // Index 0 is the outermost context and depth - 1 the root cause, here the system's error for a
  // file that does not exist. An index equal to the depth gives null instead of reading past the
  // end.
  EXPECT_THAT(stavemoor_last_error_at(0), HasSubstr("client_portal.dat"));
  EXPECT_THAT(stavemoor_last_error_at(depth - 1), HasSubstr("(os error 2)"));
  EXPECT_EQ(stavemoor_last_error_at(depth), nullptr);

  // Another thread's failures are its own.
  std::string other;
  // The new thread first reads its own error, which must be empty despite the failure on this
  // thread, and then fails itself. The join makes it safe to read other, and the last check shows
  // that this thread's error was not replaced.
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
    // Clears the previous mode's output, so files left from the first pass cannot satisfy the
    // second.
    std::filesystem::remove_all(out_.path());
    bake_with_command(mode_name);
    for (const uint16_t lb : {kTrees, kEmpty}) {
      Placements p;
      ASSERT_EQ(stavemoor_bake(baker_.get(), lb, mode, &p.items, &p.count), STAVEMOOR_OK);
      EXPECT_EQ(p.lines(), read_file(out_.path() / fmt::format("0x{:04X}.scenery.jsonl", lb)));
      // A landblock without placements is still a success: count 0 with a null array. Missing
      // terrain, checked below, has a status of its own.
      EXPECT_EQ(p.count == 0, p.items == nullptr);
    }
    Placements none;
    EXPECT_EQ(stavemoor_bake(baker_.get(), kNoTerrain, mode, &none.items, &none.count),
              STAVEMOOR_NO_TERRAIN);
    EXPECT_EQ(none.items, nullptr);
  }
}

// Collects what explain reports. The default stop_after is a count that cannot be reached, so a
// walk runs to its end unless a test lowers it.
struct Walk {
  std::vector<stavemoor_vertex_report> vertices;
  std::vector<stavemoor_candidate_report> candidates;
  size_t stop_after = SIZE_MAX;
};

// Copies the report instead of keeping the pointer, so the walk does not rely on it after the
// callback returns. Returning 0 asks for the next vertex.
int on_vertex(void* user, const stavemoor_vertex_report* r) {
  static_cast<Walk*>(user)->vertices.push_back(*r);
  return 0;
}
int on_candidate(void* user, const stavemoor_candidate_report* r) {
  auto* walk = static_cast<Walk*>(user);
  walk->candidates.push_back(*r);
  // Non-zero ends the walk: with stop_after at 3 the calls return 0, 0 and 1.
  return walk->candidates.size() >= walk->stop_after;
}

TEST_F(CInterfaceTest, ExplainWalksEveryVertexAndItsPlacedCandidatesAreTheBake) {
  Walk walk;
  ASSERT_EQ(stavemoor_explain(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, on_vertex, on_candidate, &walk),
            STAVEMOOR_OK);
  EXPECT_EQ(walk.vertices.size(), 81u);
  Placements baked;
  ASSERT_EQ(stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, &baked.items, &baked.count),
            STAVEMOOR_OK);
  std::vector<stavemoor_candidate_report> placed;
  std::vector<std::string> fates;
  for (const auto& c : walk.candidates) {
    EXPECT_EQ(c.scene_id, kPictureScene);
    if (c.fate == STAVEMOOR_CANDIDATE_PLACED) placed.push_back(c);
    // Adds a name when it differs from the one before, so runs collapse but a fate may appear
    // again later. The superset check below allows for that.
    if (fates.empty() || fates.back() != stavemoor_candidate_fate_name(c.fate))
      fates.emplace_back(stavemoor_candidate_fate_name(c.fate));
  }
  // Has to be an ASSERT because the loop indexes both lists with one counter.
  ASSERT_EQ(placed.size(), baked.count);
  for (size_t i = 0; i < placed.size(); ++i) {
    // A placed candidate carries its position in the bake's output, so the walk and the bake have
    // to agree on order as well as on content.
    EXPECT_EQ(placed[i].index, i);
    EXPECT_EQ(placed[i].obj_id, baked.items[i].obj_id);
    // Compares the bytes of the height, so a difference in the last bit fails.
    EXPECT_EQ(std::memcmp(&placed[i].z, &baked.items[i].z, sizeof(float)), 0);
  }
  // The picture world's hall and road turn trees away.
  EXPECT_THAT(fates, ::testing::IsSupersetOf({"placed", "footprint", "road"}));
  EXPECT_STREQ(stavemoor_vertex_fate_name(walk.vertices[0].fate), "visited");

  Walk stopped;
  stopped.stop_after = 3;
  // The vertex callback is null here, and both are null in the call after it: each callback is
  // optional.
  EXPECT_EQ(stavemoor_explain(baker_.get(), kTrees, STAVEMOOR_MODE_STRICT, nullptr, on_candidate, &stopped),
            STAVEMOOR_STOPPED);
  EXPECT_EQ(stopped.candidates.size(), 3u);
  EXPECT_EQ(stavemoor_explain(baker_.get(), kNoTerrain, STAVEMOOR_MODE_STRICT, nullptr, nullptr, nullptr),
            STAVEMOOR_NO_TERRAIN);
}

struct Problems {
  std::vector<std::string> lines;
};
// Joins file and problem as the command prints them, so the collected lines can be compared with
// its output directly. Returning 0 keeps verify going to the end.
int on_problem(void* user, const char* file, const char* what) {
  static_cast<Problems*>(user)->lines.push_back(std::string(file) + ": " + what);
  return 0;
}

TEST_F(CInterfaceTest, ReadsAndVerifiesABakeDirectoryAsTheCommandDoes) {
  bake_with_command();
  stavemoor_bake_dir* opened = nullptr;
  ASSERT_EQ(stavemoor_bake_dir_open(out_.str().c_str(), &opened), STAVEMOOR_OK) << stavemoor_last_error();
  std::unique_ptr<stavemoor_bake_dir, decltype(&stavemoor_bake_dir_close)> dir(opened, &stavemoor_bake_dir_close);
  const uint16_t* landblocks = nullptr;
  size_t count = 0;
  ASSERT_EQ(stavemoor_bake_dir_landblocks(dir.get(), &landblocks, &count), STAVEMOOR_OK);
  // The list is copied and not freed by the test. The landblock without terrain is absent from it,
  // while the empty one is present.
  EXPECT_THAT(std::vector<uint16_t>(landblocks, landblocks + count), ElementsAre(kTrees, kEmpty));

  Placements read, baked;
  ASSERT_EQ(stavemoor_bake_dir_read(dir.get(), kTrees, &read.items, &read.count), STAVEMOOR_OK);
  // Uses the mode that bake_with_command defaults to; with another mode the two results could
  // differ.
  ASSERT_EQ(stavemoor_bake(baker_.get(), kTrees, STAVEMOOR_MODE_ACE_COMPAT, &baked.items, &baked.count),
            STAVEMOOR_OK);
  ASSERT_EQ(read.count, baked.count);
  // Compares whole structs byte for byte, so the values read from the files must match a fresh
  // bake in every bit.
  EXPECT_EQ(std::memcmp(read.items, baked.items, read.count * sizeof(stavemoor_placement)), 0);
  Placements absent;
  EXPECT_EQ(stavemoor_bake_dir_read(dir.get(), kNoTerrain, &absent.items, &absent.count), STAVEMOOR_NOT_FOUND);

  // Starts at a value the call should not produce, so the 0 below proves that problems was
  // written.
  size_t problems = 99;
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), dats_.str().c_str(), 1, 2, nullptr, nullptr, &problems),
            STAVEMOOR_OK)
      << stavemoor_last_error();
  EXPECT_EQ(problems, 0u);

  // One placement line spelled otherwise: the reader refuses a file its
  // sidecar does not vouch for, and verify prints what the command prints.
  const auto file = out_.path() / "0x2020.scenery.jsonl";
  std::string text = read_file(file);
  // The added space leaves the JSON meaning the same and changes the bytes, which is enough to
  // break the recorded hash. The directory was opened and this landblock read before the edit, so
  // the next read has to look at the file again.
  text.replace(text.find("\"x\":"), 4, "\"x\": ");
  write_file(file, text);
  Placements damaged;
  EXPECT_EQ(stavemoor_bake_dir_read(dir.get(), kTrees, &damaged.items, &damaged.count), STAVEMOOR_ERROR);
  EXPECT_THAT(stavemoor_last_error(), HasSubstr("its SHA-256 is not the one 0x2020.scenery.jsonl.sha256 records"));
  EXPECT_EQ(damaged.items, nullptr);

  Problems found;
  // Problems found do not make the call fail: it returns OK and reports them through the callback
  // and the count, whereas the command exits with 1 for the same findings.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), dats_.str().c_str(), 1, 0, on_problem, &found, &problems),
            STAVEMOOR_OK);
  const auto run = run_process(STAVEMOOR_BIN, {"verify", out_.str(), "--dat-dir", dats_.str(), "--replay"});
  ASSERT_EQ(run.exit_code, 1);
  std::string expected;
  for (const auto& line : found.lines) expected += line + "\n";
  EXPECT_EQ(expected, run.out);
  EXPECT_EQ(problems, found.lines.size());
  EXPECT_GE(problems, 1u);

  // With 1 as the third argument, a null dat directory is refused as a bad argument.
  EXPECT_EQ(stavemoor_bake_dir_verify(dir.get(), nullptr, 1, 1, nullptr, nullptr, nullptr),
            STAVEMOOR_INVALID_ARGUMENT);
  stavemoor_bake_dir* missing = nullptr;
  EXPECT_EQ(stavemoor_bake_dir_open((out_ / "nowhere").c_str(), &missing), STAVEMOOR_ERROR);
  EXPECT_THAT(stavemoor_last_error(), HasSubstr("open bake directory"));
}

TEST(CInterfaceVersion, IsTheProjectsVersion) { EXPECT_STREQ(stavemoor_version(), STAVEMOOR_VERSION); }

}  // namespace
}  // namespace stavemoor::testing
