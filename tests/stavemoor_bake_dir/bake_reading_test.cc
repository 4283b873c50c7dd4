// The one reading policy of a bake directory: each file read only when it
// matches its sidecar, a directory that is not a bake (or no longer exists)
// refused, the mode taken from the manifest, and archives compared.
#include "stavemoor/bake_dir/bake_reading.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/bake_dir/verified_file.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::bake_dir {
namespace {

namespace fs = std::filesystem;
using scenery_bake::BakeMode;
using ::testing::HasSubstr;

// The whole chain of an error, outermost first.
std::string whole(const Error& error) { return fmt::format("{}", fmt::join(error.chain(), ": ")); }

// Gives each test its own copy of the finished ace-compat reference bake, so a test may damage or
// delete files in dir_ without touching the reference or another test.
class BakeReadingTest : public testing::BakeDirFixture {
 protected:
  void SetUp() override { copy_reference("ace-compat", dir_); }
  testing::ScratchDir scratch_;
  // Built from scratch_, which must therefore stay declared above it: members are initialized in
  // declaration order.
  fs::path dir_ = scratch_ / "bake";
};

// Every reader of placements (read_placements, the verified reader, a diff)
// refuses a damaged file with the same words, and reads the rest.
TEST_F(BakeReadingTest, EveryReaderRefusesAFileThatDoesNotMatchItsSidecar) {
  constexpr std::uint16_t kLb = 0xA9B4;
  const std::string name = placement(kLb);
  struct Damage {
    std::string what;
    std::function<void(const fs::path&)> apply;
    std::string message;
  };
  // Where the expected message is just the sidecar's name, the test leaves the wording open and
  // asks only that the error points to that file.
  const std::vector<Damage> damages{
      {"a byte changed",
       [&](const fs::path& d) {
         std::string text = testing::read_file(d / name);
         // The byte always changes ('1' becomes '2', anything else becomes '1') and the length
         // stays the same, so a check of the size alone would not notice.
         text[text.size() / 2] = text[text.size() / 2] == '1' ? '2' : '1';
         testing::write_file(d / name, text);
       },
       "its SHA-256 is not the one " + sidecar(kLb) + " records"},
      {"the sidecar removed", [&](const fs::path& d) { fs::remove(d / sidecar(kLb)); },
       sidecar(kLb)},
      {"the sidecar malformed",
       [&](const fs::path& d) { testing::write_file(d / sidecar(kLb), "zz\n"); }, sidecar(kLb)},
      {"the sidecar of another file",
       [&](const fs::path& d) {
         // This digest is well formed but belongs to 0xA8B3, so parsing the sidecar succeeds and
         // only hashing the placement file can reveal the mix-up.
         fs::copy_file(d / sidecar(0xA8B3), d / sidecar(kLb), fs::copy_options::overwrite_existing);
       },
       "its SHA-256 is not the one"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // A fresh copy for each damage, so that they do not add up and each message has one cause.
    testing::ScratchDir scratch;
    const fs::path d = scratch / "bake";
    copy_reference("ace-compat", d);
    damage.apply(d);
    const std::string where = "read " + (d / name).string();
    auto opened = BakeDir::open(d);
    // Opening succeeds despite the damage: files are checked when they are read, which is what
    // lets the undamaged ones still be used.
    ASSERT_TRUE(opened);
    auto placements = opened->read_placements(kLb);
    ASSERT_FALSE(placements);
    EXPECT_EQ(placements.error().chain().front(), where);
    EXPECT_THAT(whole(placements.error()), HasSubstr(damage.message));
    auto verified = read_verified_bake_file(*opened, kLb);
    ASSERT_FALSE(verified);
    // The whole chains are compared, so the two readers may not differ even in an inner line.
    EXPECT_EQ(verified.error().chain(), placements.error().chain());
    auto diff = diff_bake_dirs(reference("ace-compat"), d.string(), nullptr);
    ASSERT_FALSE(diff);
    // The diff may put context of its own around the error, so the read's line is looked for
    // anywhere in the chain and not at its front.
    EXPECT_THAT(whole(diff.error()), HasSubstr(where));
    // The other files are read as ever.
    EXPECT_TRUE(opened->read_placements(0xA8B3));
  }
}

TEST_F(BakeReadingTest, ADirectoryThatIsNotABakeIsRefused) {
  const fs::path empty = scratch_ / "empty";
  fs::create_directories(empty);
  auto refused = open_bake(empty);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("is not a bake directory"));
  EXPECT_FALSE(open_bake(scratch_ / "none"));
  // A directory compared with itself has no differences, so this failure can only come from
  // refusing what is not a bake.
  EXPECT_FALSE(diff_bake_dirs(empty.string(), empty.string(), nullptr));

  // Placement files without a manifest are a bake (an interrupted one); a
  // manifest alone is a bake of landblocks without terrain.
  fs::remove(dir_ / baker::kManifestName);
  auto interrupted = open_bake(dir_);
  ASSERT_TRUE(interrupted) << interrupted.error().message();
  // The manifest is optional in an opened bake; code that uses it has to test for it first.
  EXPECT_FALSE(interrupted->manifest);
  const fs::path manifest_only = scratch_ / "manifest-only";
  fs::create_directories(manifest_only);
  fs::copy_file(fs::path(reference("ace-compat")) / baker::kManifestName,
                manifest_only / baker::kManifestName);
  EXPECT_TRUE(open_bake(manifest_only));
}

TEST_F(BakeReadingTest, AFileOfARemovedDirectoryIsAnErrorNotAbsent) {
  auto opened = BakeDir::open(dir_);
  ASSERT_TRUE(opened);
  // Taken while the files still exist, to compare with the stamp after the removal.
  const std::string stamp = opened->placement_stamp(0xA9B4);
  fs::remove_all(dir_);
  auto read = opened->read_placements(0xA9B4);
  // An absent landblock would be a success holding no placements. A vanished directory must not
  // look like that, or a caller would take lost data for a landblock without a file.
  ASSERT_FALSE(read);
  EXPECT_THAT(whole(read.error()), HasSubstr("was removed after it was opened"));
  EXPECT_NE(opened->placement_stamp(0xA9B4), stamp);
}

TEST_F(BakeReadingTest, AStampChangesWithEitherFile) {
  auto opened = BakeDir::open(dir_);
  ASSERT_TRUE(opened);
  const std::string before = opened->placement_stamp(0xA9B4);
  // Asking again without a change gives the same stamp; otherwise a caller comparing stamps would
  // see a change every time.
  EXPECT_EQ(opened->placement_stamp(0xA9B4), before);
  EXPECT_NE(opened->placement_stamp(0xA8B3), before);
  // Rewritten whole, as a bake does: a new file under the name.
  const auto placements = opened->read_placements(0xA9B4);
  // Two checks: the outer one that the read succeeded, the inner one that the landblock has a
  // file.
  ASSERT_TRUE(placements && *placements);
  // The same placements go back in, so the stamp has to notice the new file and not different
  // placements.
  ASSERT_TRUE(write_placement_file(0xA9B4, **placements, dir_.string()));
  EXPECT_NE(opened->placement_stamp(0xA9B4), before);
}

TEST_F(BakeReadingTest, TheModeIsTheManifestsAndAContradictionIsAnError) {
  const fs::path strict_dir = scratch_ / "strict";
  copy_reference("strict", strict_dir);
  auto strict = open_bake(strict_dir);
  ASSERT_TRUE(strict);
  // With nullopt the caller states no expectation and the manifest decides. A stated mode is only
  // checked against it and never overrides it.
  EXPECT_EQ(bake_mode(*strict, std::nullopt), BakeMode::kStrict);
  EXPECT_EQ(bake_mode(*strict, BakeMode::kStrict), BakeMode::kStrict);
  auto contradicted = bake_mode(*strict, BakeMode::kAceCompat);
  ASSERT_FALSE(contradicted);
  EXPECT_THAT(contradicted.error().message(), HasSubstr("is strict, not ace-compat"));

  fs::remove(strict_dir / baker::kManifestName);
  // Opened again because the bake above already holds the manifest it read.
  auto bare = open_bake(strict_dir);
  ASSERT_TRUE(bare);
  // The files are still those of a strict bake, but nothing says so any more and the fallback is
  // ace-compat. A caller who knows better has to name the mode, as the next line does.
  EXPECT_EQ(bake_mode(*bare, std::nullopt), BakeMode::kAceCompat);
  EXPECT_EQ(bake_mode(*bare, BakeMode::kStrict), BakeMode::kStrict);
}

TEST_F(BakeReadingTest, ArchivesAreComparedWithTheManifest) {
  auto baker = baker::Baker::open(dat_dir());
  ASSERT_TRUE(baker);
  auto digests = archive_digests(*baker, dat_dir());
  ASSERT_TRUE(digests) << digests.error().message();
  auto bake = open_bake(dir_);
  ASSERT_TRUE(bake && bake->manifest);
  // This overload takes the digests from the manifest, while the one above works from the
  // archives, so the comparison sets recorded values against computed ones.
  const ArchiveDigests recorded = archive_digests(*bake->manifest);
  EXPECT_TRUE(archive_differences(recorded, "bake", *digests, "archives").empty());

  ArchiveDigests other = *digests;
  // Only one digest is altered, so exactly one line is expected, naming that archive and giving
  // both values under the labels passed in.
  other.cell = std::string(64, '0');
  EXPECT_EQ(archive_differences(recorded, "bake", other, "archives"),
            std::vector<std::string>{fmt::format("client_cell_1.dat: bake {}, archives {}",
                                                 recorded.cell, std::string(64, '0'))});
}

}  // namespace
}  // namespace stavemoor::bake_dir
