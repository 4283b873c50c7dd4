// The command's output files in --out: placement files with their sidecars,
// the manifest, and the summary line.
#include "scenery-bake/manifest_file.h"
#include "scenery-bake/placement_file.h"
#include "scenery-bake/sha256.h"
#include "scenery-bake/summary.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "stavemoor/baker/placement_line.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {
namespace {

using baker::format_placement_line;
using scenery_bake::Placement;
using stavemoor::testing::read_file;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_file;
using ::testing::ElementsAre;

// The SHA-256 digest of zero bytes, used both for the hash function and for the sidecar of an
// empty landblock.
constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

Placement sample_placement() {
  Placement p;
  p.obj_id = 0x02000F5A;
  p.x = 31.40625f;
  p.y = 101.25f;
  p.z = 54.0f;
  // Cosine and sine of the same angle in qw and qz give a unit quaternion, a turn about the z
  // axis.
  p.qw = std::cos(0.39269908f);
  p.qx = -0.0f;
  p.qy = 0.0f;
  p.qz = std::sin(0.39269908f);
  p.scale = 1.0f;
  p.source_cell_x = 1;
  p.source_cell_y = 4;
  p.source_obj_idx = 0;
  return p;
}
TEST(Sha256File, KnownDigestsAcrossChunkBoundaries) {
  ScratchDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  write_file(dir / "million", std::string(1'000'000, 'a'));
  // These are widely published test vectors, so the expected values do not come from the code
  // being tested.
  EXPECT_EQ(sha256_file(dir / "empty").value(), kEmptySha256);
  EXPECT_EQ(sha256_file(dir / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file(dir / "million").value(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256File, MissingFileNamesTheOpen) {
  ScratchDir dir;
  const auto digest = sha256_file(dir / "nope");
  ASSERT_FALSE(digest);
  // A failed open carries the path; a failed read, in the next test, gives the system error with
  // no context in front.
  EXPECT_THAT(digest.error().chain(),
              ElementsAre("open for hash " + (dir / "nope"),
                          "No such file or directory (os error 2)"));
}

TEST(Sha256File, ReadFailureIsTheBareSystemError) {
  ScratchDir dir;
  const auto digest = sha256_file(dir.str());  // opening a directory works, reading it does not
  ASSERT_FALSE(digest);
  EXPECT_THAT(digest.error().chain(), ElementsAre("Is a directory (os error 21)"));
}

TEST(WritePlacementFile, EmptyLandblockGivesEmptyFileAndEmptyDigest) {
  ScratchDir dir;
  // No placements still means a file and a sidecar, so an empty landblock can be told from one
  // that was not written.
  const auto path = write_placement_file(0x0001, {}, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir / "0x0001.scenery.jsonl");
  EXPECT_EQ(read_file(*path), "");
  EXPECT_EQ(read_file(*path + ".sha256"), std::string(kEmptySha256) + "\n");
}

TEST(WritePlacementFile, ManyLinesPassTheBufferAndReplaceOlderFiles) {
  ScratchDir dir;
  // Both names hold older content. The old sidecar has 200 bytes against the new 65, so opening it
  // without truncation would leave a tail and fail the comparison.
  write_file(dir / "0xA9B4.scenery.jsonl", std::string(100'000, 'x'));
  write_file(dir / "0xA9B4.scenery.jsonl.sha256", std::string(200, 'y'));

  std::vector<Placement> placements(500, sample_placement());
  std::string expected;
  for (std::uint32_t i = 0; i < placements.size(); ++i) {
    // A running index makes each line different, so a lost, repeated or swapped block at a buffer
    // edge shows up.
    placements[i].source_obj_idx = i;
    expected += format_placement_line(placements[i]);
  }
  // Guards the test's own premise: the text has to fill the write buffer more than four times.
  ASSERT_GT(expected.size(), 4 * kPlacementWriteBuffer);

  const auto path = write_placement_file(0xA9B4, placements, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(read_file(*path), expected);
  const std::string sidecar = read_file(*path + ".sha256");
  // 64 hexadecimal digits and a newline; the digest is then compared with one taken from the file
  // on disk.
  EXPECT_EQ(sidecar.size(), 65u);
  EXPECT_EQ(sidecar, sha256_file(*path).value() + "\n");
}

TEST(WritePlacementFile, Failures) {
  ScratchDir dir;
  {
    SCOPED_TRACE("output directory missing");
    const auto path = write_placement_file(0x0001, {}, dir / "missing");
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(),
                ElementsAre("create " + (dir / "missing/0x0001.scenery.jsonl"),
                            "No such file or directory (os error 2)"));
  }
  {
    SCOPED_TRACE("sidecar name taken by a directory");
    // The placement file's own name is free, so the failure comes from creating the sidecar.
    std::filesystem::create_directory(dir / "0x0002.scenery.jsonl.sha256");
    const auto path = write_placement_file(0x0002, {}, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(),
                ElementsAre("create " + (dir / "0x0002.scenery.jsonl.sha256"),
                            "Is a directory (os error 21)"));
  }
  {
    SCOPED_TRACE("write fails: the system error alone");
    // Opening /dev/full works and writing to it fails with error 28, which reaches the write
    // failure without filling a disk. One placement is needed, since an empty list would write
    // nothing.
    std::filesystem::create_symlink("/dev/full", dir / "0x0003.scenery.jsonl");
    const std::vector<Placement> placements(1, sample_placement());
    const auto path = write_placement_file(0x0003, placements, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(), ElementsAre("No space left on device (os error 28)"));
  }
}

TEST(Manifest, WriteReplacesAndReportsFailures) {
  const baker::ManifestFields fields{.portal_hash = std::string(64, 'a'),
                                     .cell_hash = std::string(64, 'b'),
                                     .local_hash = std::string(64, 'c'),
                                     .tool_version = bake_tool_version()};
  EXPECT_EQ(fields.tool_version, "stavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0");
  ScratchDir dir;
  write_file(dir / "bake-source.sha256", std::string(1000, 'z'));
  ASSERT_TRUE(write_manifest(dir.str(), fields));
  EXPECT_EQ(read_file(dir / "bake-source.sha256"), baker::format_manifest(fields));

  const auto missing = write_manifest(dir / "missing", fields);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().chain(),
              ElementsAre("write " + (dir / "missing/bake-source.sha256"),
                          "No such file or directory (os error 2)"));

  ScratchDir full;
  std::filesystem::create_symlink("/dev/full", full / "bake-source.sha256");
  const auto no_space = write_manifest(full.str(), fields);
  ASSERT_FALSE(no_space);
  // Unlike placement files, the manifest reports opening and writing failures under the same
  // message with the path.
  EXPECT_THAT(no_space.error().chain(),
              ElementsAre("write " + (full / "bake-source.sha256"),
                          "No space left on device (os error 28)"));
}

TEST(DistributionSummary, MinMedianMaxTotalNonzero) {
  const std::vector<std::uint64_t> counts{5, 1, 9, 3};
  // Sorted, the counts are 1, 3, 5, 9. The median is the element at index 4 / 2 = 2, so 5: the
  // upper of the two middle values, not their mean of 4. The other fields are minimum, maximum,
  // total and the number of nonzero counts.
  EXPECT_EQ(distribution_summary(counts), (Distribution{1, 5, 9, 18, 4}));
  EXPECT_THAT(counts, ElementsAre(5, 1, 9, 3));  // sorted on a copy
  // Zeros take part in the median, which is 0 here, but not in the nonzero count.
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0, 7, 0}),
            (Distribution{0, 0, 7, 7, 1}));
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0}), (Distribution{0, 0, 0, 0, 0}));
  // An empty list has no minimum or median, so there is no distribution, unlike a list with a
  // single zero.
  EXPECT_EQ(distribution_summary({}), std::nullopt);
}

TEST(Summary, LongAndShortForms) {
  const std::vector<std::uint64_t> counts{10, 20};
  // With two counts the median is again the upper one, at index 1, so p50 is 20.
  EXPECT_EQ(format_summary(2, 1, distribution_summary(counts)),
            "scenery-bake done: 2 LBs baked, 1 skipped, placements min/p50/max=10/20/20 "
            "total=30 nonzero_lbs=2\n");
  EXPECT_EQ(format_summary(0, 3, std::nullopt), "scenery-bake done: 0 LBs baked, 3 skipped\n");
}

}  // namespace
}  // namespace stavemoor::tools
