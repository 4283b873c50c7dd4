// Every failure reaches the caller with the kind of what failed, set where
// the failure is understood and kept through every line of context: the C
// statuses and the Python classes are made from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/bake_dir/bake_world.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "support/bake_dir_fixture.h"
#include "support/dat_dir_fixture.h"

namespace stavemoor::bake_dir {
namespace {

namespace fs = std::filesystem;

class ErrorKindsTest : public testing::BakeDirFixture {
 protected:
  testing::ScratchDir scratch_;
};

ErrorKind kind_of_open(const std::string& dat_dir, std::uint32_t region = baker::kDefaultRegionId) {
  auto baker = baker::Baker::open(dat_dir, region);
  EXPECT_FALSE(baker) << "opened " << dat_dir;
  return baker ? ErrorKind::kUnspecified : baker.error().kind();
}

TEST_F(ErrorKindsTest, ArchivesAndRecords) {
  const fs::path empty = fs::path(scratch_ / "empty");
  fs::create_directories(empty);
  EXPECT_EQ(kind_of_open(empty), ErrorKind::kArchiveMissing);

  const fs::path cut = scratch_ / "cut";
  fs::copy(dat_dir(), cut, fs::copy_options::recursive);
  fs::resize_file(cut / "client_portal.dat", 100);
  EXPECT_EQ(kind_of_open(cut), ErrorKind::kArchiveUnreadable);

  EXPECT_EQ(kind_of_open(dat_dir(), 0x13000077), ErrorKind::kRecordMissing);

  // A Region whose bytes stop after its id.
  const fs::path bad_region = scratch_ / "bad-region";
  fs::create_directories(bad_region);
  testing::DatDirRecords records;
  records.portal[testing::kRegionId] = {0x00, 0x00, 0x00, 0x13};
  testing::write_dat_dir(bad_region, records);
  EXPECT_EQ(kind_of_open(bad_region), ErrorKind::kRecordCorrupt);
}

TEST_F(ErrorKindsTest, BakeDirectories) {
  auto nowhere = open_bake(scratch_ / "nowhere");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind(), ErrorKind::kNotABake);
  fs::create_directories(scratch_ / "not-a-bake");
  auto not_a_bake = open_bake(scratch_ / "not-a-bake");
  ASSERT_FALSE(not_a_bake);
  EXPECT_EQ(not_a_bake.error().kind(), ErrorKind::kNotABake);

  const fs::path dir = scratch_ / "bake";
  copy_reference("ace-compat", dir);
  auto bake = open_bake(dir);
  ASSERT_TRUE(bake) << bake.error().message();
  EXPECT_EQ(bake_mode(*bake, scenery_bake::BakeMode::kStrict).error().kind(), ErrorKind::kUsage);

  const std::uint16_t lb = kLandblocks.front();
  const std::function<void()> damages[] = {
      [&] { testing::write_file(dir / placement(lb), "{}\n"); },  // not what the sidecar records
      [&] { fs::remove(dir / sidecar(lb)); },                     // no sidecar
      [&] {
        testing::write_file(dir / sidecar(lb), "not a digest\n");
      },  // a sidecar that does not parse
  };
  for (const auto& damage : damages) {
    fs::remove_all(dir);
    copy_reference("ace-compat", dir);
    damage();
    auto reopened = open_bake(dir);
    ASSERT_TRUE(reopened);
    auto read = reopened->dir.read_placements(lb);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::kBakeFileMismatch) << read.error().message();
  }
}

TEST_F(ErrorKindsTest, OutputsKeepAFullDiskAFullDisk) {
  // A directory that cannot hold files: a regular file stands at its name.
  testing::write_file(scratch_ / "file", "");
  auto written = write_placement_file(0xA9B4, {}, (fs::path(scratch_ / "file") / "out").string());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::kOutputNotWritable);

  // The writer calls a failure "not writable" only when nothing more precise is known.
  EXPECT_EQ(
      Error::from_errno(ENOSPC).context("write x").or_kind(ErrorKind::kOutputNotWritable).kind(),
      ErrorKind::kOutOfSpace);
  EXPECT_EQ(Error::from_errno(EDQUOT).kind(), ErrorKind::kOutOfSpace);
  EXPECT_EQ(Error::from_errno(EACCES).kind(), ErrorKind::kUnspecified);
}

// The whole bake says why it stopped: archives that are not the client's,
// an output that cannot be made, the caller's cancel.
TEST_F(ErrorKindsTest, TheWholeBake) {
  const auto kind_of_bake = [&](const std::string& dats, const std::string& out,
                                const std::atomic<bool>* cancel = nullptr) {
    auto baked = bake_world({.dat_dir = dats,
                             .out_dir = out,
                             .landblocks = {kLandblocks.front()},
                             .program = "kinds-test/1.0.0",
                             .cancel = cancel});
    EXPECT_FALSE(baked);
    return baked ? ErrorKind::kUnspecified : baked.error().kind();
  };
  const fs::path modded = fs::path(scratch_ / "modded");
  fs::copy(dat_dir(), modded, fs::copy_options::recursive);
  fs::create_directories(modded / "custom_textures" / "a");
  EXPECT_EQ(kind_of_bake(modded, scratch_ / "out-modded"), ErrorKind::kArchiveModded);

  testing::write_file(scratch_ / "file", "");
  EXPECT_EQ(kind_of_bake(dat_dir(), (fs::path(scratch_ / "file") / "out").string()),
            ErrorKind::kOutputNotWritable);

  const std::atomic<bool> stop{true};
  EXPECT_EQ(kind_of_bake(dat_dir(), scratch_ / "out-stopped", &stop), ErrorKind::kCancelled);
}

TEST(ErrorKindNamesTest, EveryKindHasAUniqueNameAndARoundTrip) {
  std::set<std::string_view> names;
  for (int value = 0; value < kErrorKindCount; ++value) {
    const auto kind = error_kind_of(value);
    ASSERT_TRUE(kind);
    EXPECT_TRUE(names.insert(to_string(*kind)).second) << to_string(*kind);
    EXPECT_FALSE(describe(*kind).empty());
  }
  EXPECT_FALSE(error_kind_of(kErrorKindCount));
  EXPECT_FALSE(error_kind_of(-1));
  EXPECT_EQ(to_string(ErrorKind::kBakeFileMismatch), "bake_file_mismatch");
}

}  // namespace
}  // namespace stavemoor::bake_dir
