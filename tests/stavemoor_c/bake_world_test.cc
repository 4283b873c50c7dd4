// stavemoor_bake_world: the command's directory from a library call, its
// progress and stop, and its refusals and failures.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stavemoor.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor-cli/picture_world.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Bakes a small picture world through stavemoor_bake_world and compares the directory it leaves
// with the one the scenery-bake command writes. The fixture writes the archives before each test
// and supplies options, while a callback records progress and can stop the bake. Separate tests
// cover a full bake, a stopped one, and calls that are refused or fail. The landblock list names
// kTrees twice and includes one without terrain, so counts of landblocks and of files differ.
constexpr uint16_t kLandblocks[] = {kTrees, kEmpty, kNoTerrain, kTrees};
constexpr std::string_view kManifest = "bake-source.sha256";

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path& dir) {
  // The map orders files by name, so two directories compare equal whatever order the iterator
  // yields them in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// Reaches the callback through the options' user pointer, so it has to outlive the bake call it is
// given to.
struct Calls {
  std::vector<std::pair<size_t, size_t>> seen;
  // The first call reports 1 landblock done, so a value of 0 matches no call.
  size_t stop_at = 0;  // 0: never
};
// A nonzero return asks the bake to stop. The call is recorded before that is decided, so the
// stopping call is in the list as well.
int record_progress(void* user, size_t done, size_t total) {
  auto* calls = static_cast<Calls*>(user);
  calls->seen.emplace_back(done, total);
  return done == calls->stop_at ? 1 : 0;
}

class BakeWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { write_picture_world(dats_); }

  // Builds valid options which a test then changes in one place. The braces zero the members not
  // set here, such as program, and without a Calls object the bake runs with no callback.
  stavemoor_bake_world_options options(Calls* calls = nullptr,
                                       stavemoor_mode mode = STAVEMOOR_MODE_ACE_COMPAT) {
    stavemoor_bake_world_options o{};
    // The library checks this member: the refusal test sets it to 8 and gets an invalid-argument
    // status.
    o.size = sizeof o;
    o.landblocks = kLandblocks;
    o.landblock_count = std::size(kLandblocks);
    o.mode = mode;
    o.progress = calls ? record_progress : nullptr;
    o.user = calls;
    return o;
  }

  // Has the separate program replay the bake from the same archives, so the library is not the
  // judge of its own output.
  ProcessResult verify_replay(const std::string& out) {
    return run_process(STAVEMOOR_BIN, {"verify", out, "--dat-dir", dats_.str(), "--replay"});
  }

  ScratchDir dats_, out_;
};

TEST_F(BakeWorldTest, WritesTheCommandsFilesWhichVerifyReplays) {
  for (const auto& [mode, name] : {std::pair{STAVEMOOR_MODE_ACE_COMPAT, "ace-compat"},
                                   std::pair{STAVEMOOR_MODE_STRICT, "strict"}}) {
    SCOPED_TRACE(name);
    ScratchDir by_command;
    // Order and repetition follow the array, because the two output directories are compared
    // whole.
    write_file(by_command / "list", "0x2020\n0x2021\n0x2022\n0x2020\n");  // kLandblocks
    const auto baked = run_process(
        SCENERY_BAKE_BIN, {"--dat-dir", dats_.str(), "--landblocks", "@" + (by_command / "list"),
                           "--mode", name, "--out", (by_command / "out")});
    ASSERT_EQ(baked.exit_code, 0) << baked.err;

    Calls calls;
    auto o = options(&calls, mode);
    o.program = "world-tool/2.0.1-rc1";
    stavemoor_bake_summary summary{};
    const std::string out = out_ / name;  // made with the call
    ASSERT_EQ(stavemoor_bake_world(dats_.str().c_str(), out.c_str(), &o, &summary), STAVEMOOR_OK)
        << stavemoor_last_error();
    // Progress counts list entries, so the repeated landblock and the one without terrain each
    // have their call.
    EXPECT_THAT(calls.seen, ElementsAre(Pair(1, 4), Pair(2, 4), Pair(3, 4), Pair(4, 4)));
    // Three baked are kTrees twice and kEmpty. The skipped one is kNoTerrain.
    EXPECT_EQ(summary.baked, 3u);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_GT(summary.placements, 0u);

    // Placement files and sidecars byte for byte; the manifest differs in
    // its tool line alone, which names the calling program.
    auto ours = files_of(out), theirs = files_of(by_command / "out");
    const std::string command_line = "scenery-bake-cli/0.1.0\n";
    // Indexing would add an empty entry if the command had written no manifest, and the assertion
    // on the next line then fails. That assertion also guards the replace, which would throw if
    // the text were not found.
    std::string& manifest = theirs[std::string(kManifest)];
    ASSERT_THAT(manifest, HasSubstr(" + " + command_line));
    manifest.replace(manifest.find(command_line), command_line.size(), "world-tool/2.0.1-rc1\n");
    // Comparing the maps checks names as well as bytes, so an extra or missing file fails too.
    EXPECT_EQ(ours, theirs);
    const auto verified = verify_replay(out);
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  }
}

// Stopped after its first landblock, a bake over an earlier one keeps the
// file it finished and removes the manifest, which described other files.
TEST_F(BakeWorldTest, StoppedByItsCallbackItLeavesNoBakeVerifyAccepts) {
  // The first bake runs to its end and leaves a complete directory with a manifest, in the mode
  // the second bake does not use.
  auto o = options();
  ASSERT_EQ(stavemoor_bake_world(dats_.str().c_str(), out_.str().c_str(), &o, nullptr),
            STAVEMOOR_OK);
  // With this file gone, finding it again later proves that the stopped bake wrote it.
  std::filesystem::remove(out_ / "0x2020.scenery.jsonl");

  Calls calls{.seen = {}, .stop_at = 1};
  o = options(&calls, STAVEMOOR_MODE_STRICT);
  // The nines show whether the call resets the summary. It has to read 0 baked even though one
  // landblock's file was finished.
  stavemoor_bake_summary summary{.baked = 9, .skipped = 9, .placements = 9};
  EXPECT_EQ(stavemoor_bake_world(dats_.str().c_str(), out_.str().c_str(), &o, &summary),
            STAVEMOOR_STOPPED);
  EXPECT_THAT(stavemoor_last_error(), HasSubstr("bake cancelled"));
  // One call and no more: no further landblock is reported once the callback has asked to stop.
  EXPECT_THAT(calls.seen, ElementsAre(Pair(1, 4)));
  EXPECT_EQ(summary.baked, 0u);
  EXPECT_TRUE(std::filesystem::exists(out_ / "0x2020.scenery.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(out_ / kManifest));
  const auto verified = verify_replay(out_.str());
  EXPECT_NE(verified.exit_code, 0);
  EXPECT_THAT(verified.out, HasSubstr("bake-source.sha256: missing"));
}

TEST_F(BakeWorldTest, RefusalsAndFailuresComeBackAsStatuses) {
  // Refused calls make nothing; failing ones fail as the command does.
  const std::string dats = dats_.str(), out = out_ / "refused", no_archives = out_.str(),
                    elsewhere = out_ / "baked", under_file = out_ / "file/baked";
  // A regular file where a parent directory is needed makes creating the output fail with "Not a
  // directory".
  write_file(out_ / "file", "");
  // Each copy is spoiled in one member, so its refusal can be traced to that member.
  stavemoor_bake_world_options wrong_size = options(), no_landblocks = options(),
                               bad_mode = options(), bad_program = options();
  wrong_size.size = 8;
  no_landblocks.landblocks = nullptr;
  bad_mode.mode = static_cast<stavemoor_mode>(7);
  bad_program.program = "Scenery Tool";
  const stavemoor_bake_world_options fine = options();
  // The message is a part of the expected error text. The path pointers belong to the strings
  // above, which live until the test ends.
  struct Case {
    const char* name;
    const char* dat_dir;
    const char* out_dir;
    const stavemoor_bake_world_options* options;
    stavemoor_status status;
    std::string message;
  } cases[] = {
      {"null dat_dir", nullptr, out.c_str(), &fine, STAVEMOOR_INVALID_ARGUMENT,
       "`dat_dir` is NULL"},
      {"empty out_dir", dats.c_str(), "", &fine, STAVEMOOR_INVALID_ARGUMENT, "out_dir ``"},
      {"empty dat_dir", "", out.c_str(), &fine, STAVEMOOR_INVALID_ARGUMENT, "dat_dir ``"},
      {"size", dats.c_str(), out.c_str(), &wrong_size, STAVEMOOR_INVALID_ARGUMENT,
       "options.size is 8"},
      {"landblocks", dats.c_str(), out.c_str(), &no_landblocks, STAVEMOOR_INVALID_ARGUMENT,
       "`options.landblocks` is NULL"},
      {"mode", dats.c_str(), out.c_str(), &bad_mode, STAVEMOOR_INVALID_ARGUMENT,
       "7 is not a bake mode"},
      {"program", dats.c_str(), out.c_str(), &bad_program, STAVEMOOR_INVALID_ARGUMENT,
       "got `Scenery Tool`"},
      {"no archives", no_archives.c_str(), elsewhere.c_str(), &fine, STAVEMOOR_ERROR,
       "client_portal.dat"},
      {"output under a file", dats.c_str(), under_file.c_str(), &fine, STAVEMOOR_ERROR,
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A summary left untouched would add up to 27, so a sum of zero shows the reset on failure
    // too.
    stavemoor_bake_summary summary{.baked = 9, .skipped = 9, .placements = 9};
    EXPECT_EQ(stavemoor_bake_world(c.dat_dir, c.out_dir, c.options, &summary), c.status);
    EXPECT_THAT(stavemoor_last_error(), HasSubstr(c.message));
    EXPECT_EQ(summary.baked + summary.skipped + summary.placements, 0u);
  }
  // The refused calls with a usable output path share this one, so a single check shows that none
  // of them created it.
  EXPECT_FALSE(std::filesystem::exists(out));

  // No options: the defaults bake an empty list, which still has its manifest.
  ASSERT_EQ(stavemoor_bake_world(dats.c_str(), (out_ / "empty").c_str(), nullptr, nullptr),
            STAVEMOOR_OK);
  // Without a program name in the options, the manifest's tool line names the library itself.
  EXPECT_THAT(read_file(out_ / "empty/bake-source.sha256"), HasSubstr(" + stavemoor-c/"));
}

}  // namespace
}  // namespace stavemoor::testing
