// Whole bakes whose archives fail or change under them: a read the system
// fails ends the run, and so does an archive truncated or replaced while it
// is baked, before any manifest could describe bytes the bake did not read.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stavemoor/dat/dat_database.h"
#include "stavemoor_dat_writer/crafted_worlds.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t kMeshId = 0x01000001;  // the crafted worlds' one GfxObj

class ChangingArchivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dat_);
    // Nine landblocks of a few objects each.
    const auto landblocks = dat_writer::write_huge_scene_world(dat_, 3, 3);
    ASSERT_TRUE(landblocks) << landblocks.error().message();
    landblocks_ = *landblocks;
  }

  ProcessResult bake(const std::vector<std::pair<std::string, std::string>>& env = {},
                     const std::string& throttle_ms = "0") {
    return run_process(SCENERY_BAKE_BIN,
                       {"--dat-dir", dat_.string(), "--landblocks", landblocks_, "--out",
                        out_.string(), "--throttle-ms", throttle_ms},
                       env);
  }

  // File offset of a record's first block.
  std::uint64_t record_offset(const std::string& archive, std::uint32_t id) {
    auto db = dat::DatDatabase::open((dat_ / archive).string());
    EXPECT_TRUE(db);
    return db ? db->directory().find(id)->offset : 0;
  }

  // Bakes slowly and calls `change` once the first placement file is written.
  ProcessResult bake_changing(const std::function<void()>& change) {
    ProcessResult result;
    std::thread run([&] { result = bake({}, "150"); });
    const auto first = out_ / "0x0000.scenery.jsonl.sha256";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(first) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    change();
    run.join();
    return result;
  }

  bool has_manifest() const { return fs::exists(out_ / "bake-source.sha256"); }

  ScratchDir dir_;
  fs::path dat_ = dir_.path() / "dat";
  fs::path out_ = dir_.path() / "out";
  std::string landblocks_;
};

// Each failing read is the one byte's first read after the pre-flight hashed
// it (or that hash itself), failed with EIO by the preloaded shim.
TEST_F(ChangingArchivesTest, SystemReadFailureEndsTheRunWithoutManifest) {
  struct Case {
    std::string name;
    std::string archive;
    std::uint32_t record;
    int skip;            // reads of the byte let through first
    std::string report;  // the error report's lines
  };
  const std::string eio = "IO error: Input/output error (os error 5)";
  const std::vector<Case> cases{
      {"terrain record", "client_cell_1.dat", 0x0101FFFF, 1,
       "Error: fetch CellLandblock 0x0101FFFF from cell.dat\n\nCaused by:\n    0: " + eio +
           "\n    1: Input/output error (os error 5)\n"},
      {"mesh record", "client_portal.dat", kMeshId, 1,
       "Error: read Scenes and meshes from portal.dat\n\nCaused by:\n    0: " + eio +
           "\n    1: Input/output error (os error 5)\n"},
      {"pre-flight hash", "client_cell_1.dat", 0x0101FFFF, 0,
       "Error: hash " + (dat_ / "client_cell_1.dat").string() + "\n\nCaused by:\n    0: " + eio +
           "\n    1: Input/output error (os error 5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    const std::string fault =
        fmt::format("{}:{}:{}", c.archive, record_offset(c.archive, c.record) + 4, c.skip);
    const ProcessResult r = bake({{"LD_PRELOAD", READ_FAULT_SHIM},
                                  {"READ_FAULT", fault},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, EndsWith(c.report));
    EXPECT_THAT(r.err, Not(HasSubstr("not in cell.dat")));
    EXPECT_FALSE(has_manifest());
  }
}

TEST_F(ChangingArchivesTest, ArchiveTruncatedInPlaceDuringTheRunEndsItWithoutManifest) {
  struct Case {
    std::string archive, short_name;
  };
  for (const Case& c :
       {Case{"client_portal.dat", "portal.dat"}, Case{"client_cell_1.dat", "cell.dat"},
        Case{"client_local_English.dat", "local.dat"}}) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(out_);
    fs::remove_all(dat_);
    SetUp();
    const fs::path path = dat_ / c.archive;
    const ProcessResult r = bake_changing([&] { fs::resize_file(path, fs::file_size(path) / 2); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, EndsWith(fmt::format(
                           "Error: {} changed during the bake: `{}` is no longer the file that "
                           "was hashed and read\n",
                           c.short_name, path.string())));
    EXPECT_FALSE(has_manifest());
  }
}

// The bake keeps reading the file it opened and hashed; the replacement shows
// on that file's descriptor (unlinking it moves its change time), so the run
// ends rather than writing a manifest beside a directory of other archives.
TEST_F(ChangingArchivesTest, ArchiveReplacedByRenameDuringTheRunEndsItWithoutManifest) {
  const fs::path path = dat_ / "client_portal.dat";
  fs::copy_file(path, dir_.path() / "copy.dat");
  const ProcessResult r = bake_changing([&] { fs::rename(dir_.path() / "copy.dat", path); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, EndsWith(fmt::format("Error: portal.dat changed during the bake: `{}` is no "
                                          "longer the file that was hashed and read\n",
                                          path.string())));
  EXPECT_FALSE(has_manifest());
}

// Without any change the same run completes with its manifest.
TEST_F(ChangingArchivesTest, UnchangedArchivesGiveTheManifest) {
  const ProcessResult r = bake();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has_manifest());
}

}  // namespace
}  // namespace stavemoor::testing
