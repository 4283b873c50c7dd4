// bake_world's events and its cancellation, which the command and the
// other languages only see through their own renderings.
#include "stavemoor/bake_dir/bake_world.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "stavemoor-cli/picture_world.h"
#include "support/scratch_dir.h"

namespace stavemoor::bake_dir {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using testing::kEmpty;
using testing::kNoTerrain;
using testing::kTrees;
using testing::ScratchDir;

// Every event as a line, and the phases entered.
class Recorder : public BakeObserver {
 public:
  void phase_entered(BakePhase phase) override {
    // A set drops order and repetition, so the last phase is kept separately to show where the
    // bake ended.
    phases.insert(phase);
    last_phase = phase;
  }
  void preflight_passed(std::string_view portal, std::string_view, std::string_view) override {
    // Only the digest's length is kept, 64 hex digits, so the expected line does not depend on the
    // archives' contents.
    events.push_back(fmt::format("pre-flight {}", portal.size()));
  }
  void landblock_skipped(std::uint16_t lb) override {
    events.push_back(fmt::format("skipped {:04X}", lb));
  }
  void landblock_written(const WrittenLandblock& w) override {
    // The path is cut to its file name because the scratch directory differs from run to run.
    events.push_back(fmt::format("written {:04X} {}", w.landblock,
                                 std::filesystem::path(w.path).filename().string()));
    // Raised while the bake is still inside this callback, so the rest of the landblock's steps
    // run with the flag already set.
    if (cancel_on_write) cancel_on_write->store(true);
  }
  bool landblock_done(const BakeProgress& p) override {
    events.push_back(fmt::format("done {}/{} skipped {}", p.done, p.total, p.skipped));
    // Always true, so a stop in these tests comes from the cancel flag alone.
    return true;
  }

  std::vector<std::string> events;
  std::set<BakePhase> phases;
  BakePhase last_phase = BakePhase::kOther;
  std::atomic<bool>* cancel_on_write = nullptr;  // set as another thread would, mid-bake
};

// Archives and output live in separate scratch directories, and the archives are written anew for
// each test.
class BakeWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_picture_world(dats_); }
  // Leaves cancel at its default; a test that wants to cancel sets it on the returned copy.
  BakeWorldOptions options(std::vector<std::uint16_t> landblocks) const {
    return {.dat_dir = dats_.str(),
            .out_dir = out_.str(),
            .landblocks = std::move(landblocks),
            .program = "bake-world-test/1.0"};
  }
  ScratchDir dats_, out_;
};

TEST_F(BakeWorldTest, EventsFollowTheListAndEveryPhaseEndsWhereItBegan) {
  Recorder recorder;
  // The ids are 2020, 2022 and 2021, deliberately not ascending, so the events show that the bake
  // follows the list and does not sort it.
  const auto report = bake_world(options({kTrees, kNoTerrain, kEmpty}), &recorder);
  ASSERT_TRUE(report) << report.error().message();
  // A landblock's own event comes before its "done" line, and skipped ones count as done: after
  // the second, 2/3 with 1 skipped.
  EXPECT_THAT(recorder.events,
              ElementsAre("pre-flight 64", "written 2020 0x2020.scenery.jsonl",
                          "done 1/3 skipped 0", "skipped 2022", "done 2/3 skipped 1",
                          "written 2021 0x2021.scenery.jsonl", "done 3/3 skipped 1"));
  EXPECT_THAT(recorder.phases,
              IsSupersetOf({BakePhase::kDirectoryLoads, BakePhase::kPreflightHashing,
                            BakePhase::kRegion, BakePhase::kLandblockRecords, BakePhase::kPlacement,
                            BakePhase::kWriting, BakePhase::kSidecarHashing}));
  EXPECT_EQ(recorder.last_phase, BakePhase::kOther);
  // Three landblocks less the skipped one. The empty landblock still counts, since it gets a file.
  EXPECT_EQ(report->placement_counts.size(), 2u);
  EXPECT_EQ(report->skipped, 1u);
  EXPECT_THAT(testing::read_file(out_ / "bake-source.sha256"),
              ::testing::HasSubstr(" + bake-world-test/1.0\n"));
}

// Cancelled from outside, before the archives are hashed or between two
// landblocks: the finished files stay, the earlier bake's manifest goes.
TEST_F(BakeWorldTest, CancellationStopsBetweenStepsAndTakesTheManifest) {
  for (const bool before_start : {true, false}) {
    SCOPED_TRACE(before_start ? "before the start" : "after the first landblock");
    std::filesystem::remove_all(out_.path());
    // A complete bake first, so that there is an earlier manifest for the cancelled run to take
    // away.
    ASSERT_TRUE(bake_world(options({kTrees, kEmpty})));
    // Removed so that its absence at the end proves the cancelled run never reached the second
    // landblock.
    std::filesystem::remove(out_ / "0x2021.scenery.jsonl");

    std::atomic<bool> cancel{before_start};
    Recorder recorder;
    recorder.cancel_on_write = &cancel;
    BakeWorldOptions cancelled = options({kTrees, kEmpty});
    cancelled.cancel = &cancel;
    const auto report = bake_world(cancelled, &recorder);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), kBakeCancelled);
    // Cancelled before the start, not even the pre-flight event is sent. Cancelled from the first
    // write, that landblock still reports done before the bake stops.
    EXPECT_EQ(recorder.events.size(), before_start ? 0u : 3u);  // pre-flight, written, done
    EXPECT_TRUE(std::filesystem::exists(out_ / "0x2020.scenery.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(out_ / "0x2021.scenery.jsonl"));
    // The earlier manifest would otherwise vouch for a directory that now mixes files of two runs.
    EXPECT_FALSE(std::filesystem::exists(out_ / "bake-source.sha256"));
  }
}

TEST_F(BakeWorldTest, AProgramThatIsNoIdentityIsRefusedBeforeAnythingIsMade) {
  // In turn: nothing at all, a space in the name, a capital letter, no version after the slash,
  // and a trailing newline.
  for (const char* program : {"", "bake world/1.0", "Bake/1.0", "bake/", "bake/1.0\n"}) {
    SCOPED_TRACE(program);
    BakeWorldOptions o = options({kTrees});
    // A child that does not exist yet, because the scratch directory itself does and could not
    // show whether the bake made anything.
    o.out_dir = out_ / "never";
    o.program = program;
    EXPECT_FALSE(check_bake_world_options(o));
    const auto report = bake_world(o);
    ASSERT_FALSE(report);
    EXPECT_THAT(report.error().message(), ::testing::StartsWith("program: expected an identity"));
    EXPECT_FALSE(std::filesystem::exists(o.out_dir));
  }
}

}  // namespace
}  // namespace stavemoor::bake_dir
