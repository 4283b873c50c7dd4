// A strict re-bake into a directory holding a finished ace-compat bake,
// killed at several points of its file writing: `verify --replay` names
// exactly the files that do not belong to the run the manifest describes,
// and letting the re-bake finish makes the directory check clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "stavemoor/bake_dir/verify.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::bake_dir {
namespace {

using stavemoor::testing::BakeDirFixture;
using stavemoor::testing::ScratchDir;

class CrashConsistencyTest : public BakeDirFixture {
 protected:
  std::set<std::string> files_with_problems(const std::string& dir) {
    auto report =
        verify_bake_dir({.out_dir = dir, .dat_dir = dat_dir(), .replay = true, .jobs = 2});
    EXPECT_TRUE(report) << report.error().message();
    std::set<std::string> files;
    if (report)
      for (const VerifyProblem& problem : report->problems) files.insert(problem.file);
    return files;
  }

  // Placement files of the first `count` landblocks that a strict bake changed.
  std::set<std::string> rebaked(std::size_t count) {
    std::set<std::string> files;
    for (std::size_t i = 0; i < count; ++i)
      if (modes_differ(kLandblocks[i])) files.insert(placement(kLandblocks[i]));
    return files;
  }
};

TEST_F(CrashConsistencyTest, InterruptedRebakeIsCaughtAndAFinishedOneIsClean) {
  // Per landblock the bake creates, writes and renames the placement file,
  // then the same for its sidecar; the manifest comes last. The first
  // landblock's file takes two writes.
  const std::size_t n = kLandblocks.size();
  const std::string first = placement(kLandblocks[0]), third = placement(kLandblocks[2]);
  struct KillPoint {
    const char* where;
    std::string call;
    std::set<std::string> expected;
  };
  std::set<std::string> between = rebaked(3);
  between.insert(third + ".sha256.partial");
  const std::vector<KillPoint> points{
      {"before the first file", "create:1", {}},
      {"in the middle of the first file", "write:2", {first + ".partial"}},
      {"between the third file and its sidecar", "rename:6", between},
      {"before the manifest", fmt::format("create:{}", 2 * n + 1), rebaked(n)},
  };
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.where);
    ScratchDir scratch;
    const std::string dir = scratch / "out";
    copy_reference("ace-compat", dir);

    const auto killed = bake(dir, "strict",
                             {{"LD_PRELOAD", KILL_POINT_PRELOAD},
                              {"STAVEMOOR_KILL_BEFORE", point.call},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(files_with_problems(dir), point.expected);

    const auto finished = bake(dir, "strict");
    ASSERT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_THAT(files_with_problems(dir), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace stavemoor::bake_dir
