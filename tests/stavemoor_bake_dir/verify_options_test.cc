// What verify refuses before it reads anything, the directory it reads when
// given one already open, and its stopping when asked to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>

#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/baker.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::bake_dir {
namespace {

namespace fs = std::filesystem;
using stavemoor::testing::BakeDirFixture;
using stavemoor::testing::ScratchDir;
using ::testing::IsEmpty;

class VerifyOptionsTest : public BakeDirFixture {};

// The bounds of the command's --jobs and an empty DAT directory, refused in
// its words by the library itself, so that C and Python refuse them alike.
TEST_F(VerifyOptionsTest, RefusesJobsOutOfRangeAndAnEmptyDatDirBeforeReading) {
  const std::string dir = reference("strict");
  struct Case {
    VerifyOptions options;
    std::string refusal;  // "" when accepted
  };
  const Case cases[] = {
      {{.out_dir = dir, .dat_dir = {}, .replay = false, .jobs = 0},
       "jobs: expected a number from 1 to 1024, got `0`"},
      {{.out_dir = dir, .dat_dir = {}, .replay = false, .jobs = 1025},
       "jobs: expected a number from 1 to 1024, got `1025`"},
      {{.out_dir = dir, .dat_dir = {}, .replay = false, .jobs = UINT_MAX},
       fmt::format("jobs: expected a number from 1 to 1024, got `{}`", UINT_MAX)},
      {{.out_dir = dir, .dat_dir = "", .jobs = 1}, "dat_dir `` is not a directory"},
      {{.out_dir = dir, .dat_dir = "", .replay = true, .jobs = 1}, "dat_dir `` is not a directory"},
      {{.out_dir = dir, .dat_dir = {}, .replay = false, .jobs = 1}, ""},
      {{.out_dir = dir, .dat_dir = dat_dir(), .replay = true, .jobs = 1024},
       ""},  // more jobs than landblocks
  };
  auto opened = BakeDir::open(dir);
  ASSERT_TRUE(opened) << opened.error().message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const auto checked = check_verify_options(c.options);
    const auto by_path = verify_bake_dir(c.options);
    const auto by_handle = verify_bake_dir(*opened, c.options);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked);
      ASSERT_TRUE(by_path) << by_path.error().message();
      ASSERT_TRUE(by_handle) << by_handle.error().message();
      EXPECT_THAT(by_path->problems, IsEmpty());
      EXPECT_EQ(by_path->problems, by_handle->problems);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().chain(), std::vector<std::string>{c.refusal});
    ASSERT_FALSE(by_path);
    EXPECT_EQ(by_path.error().chain(), std::vector<std::string>{c.refusal});
    ASSERT_FALSE(by_handle);
    EXPECT_EQ(by_handle.error().chain(), std::vector<std::string>{c.refusal});
  }
  // The baker refuses "" too: joined to an archive name it was the current directory.
  const auto baker = baker::Baker::open("");
  ASSERT_FALSE(baker);
  EXPECT_EQ(baker.error().message(), "dat_dir `` is not a directory");
}

TEST_F(VerifyOptionsTest, AnOpenDirectoryIsVerifiedWhateverItsPathNowNames) {
  ScratchDir scratch;
  const fs::path path = scratch.path() / "bake", moved = scratch.path() / "moved";
  copy_reference("strict", path);
  auto opened = BakeDir::open(path.string());
  ASSERT_TRUE(opened) << opened.error().message();
  fs::rename(path, moved);
  fs::create_directory(path);  // no manifest, no placement file
  const auto report =
      verify_bake_dir(*opened, {.out_dir = {}, .dat_dir = dat_dir(), .replay = true, .jobs = 2});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_THAT(report->problems, IsEmpty());
  EXPECT_EQ(report->placement_files, kLandblocks.size());
  EXPECT_EQ(report->replayed, kLandblocks.size());
  // The path, opened afresh, is the empty directory now there.
  const auto by_path =
      verify_bake_dir({.out_dir = path.string(), .dat_dir = {}, .replay = false, .jobs = 1});
  ASSERT_TRUE(by_path);
  EXPECT_EQ(by_path->placement_files, 0u);
}

TEST_F(VerifyOptionsTest, StopsWhenAskedAndSaysSo) {
  std::atomic<bool> cancel{true};
  // Asked before it starts: with archives it stops in their digests, without
  // them before the first landblock.
  for (const bool archives : {true, false}) {
    VerifyOptions options{.out_dir = reference("strict"),
                          .dat_dir = {},
                          .replay = false,
                          .jobs = 1,
                          .cancel = &cancel};
    if (archives) options.dat_dir = dat_dir();
    std::size_t checked = 0;
    const auto report = verify_bake_dir(options, [&](std::size_t, std::size_t) { ++checked; });
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), kVerifyCancelled);
    EXPECT_EQ(checked, 0u);
  }
  // Asked while it checks: the landblocks after that one are left alone.
  cancel = false;
  std::size_t checked = 0;
  const auto report = verify_bake_dir({.out_dir = reference("strict"),
                                       .dat_dir = dat_dir(),
                                       .replay = true,
                                       .jobs = 1,
                                       .cancel = &cancel},
                                      [&](std::size_t done, std::size_t) {
                                        checked = done;
                                        if (done == 2) cancel = true;
                                      });
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), kVerifyCancelled);
  EXPECT_EQ(checked, 2u);
  // Not asked: the same call runs to its end.
  cancel = false;
  const auto whole = verify_bake_dir({.out_dir = reference("strict"),
                                      .dat_dir = dat_dir(),
                                      .replay = true,
                                      .jobs = 2,
                                      .cancel = &cancel});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->replayed, kLandblocks.size());
}

}  // namespace
}  // namespace stavemoor::bake_dir
