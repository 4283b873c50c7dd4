// The bake directory's files as the writer leaves them: placement files with
// their sidecars and the manifest, replaced whole or not at all, and the
// digest of a file read back.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/unique_fd.h"
#include "support/sample_placement.h"
#include "support/scratch_dir.h"

namespace stavemoor::bake_dir {
namespace {

using baker::format_placement_line;
using scenery_bake::Placement;
using stavemoor::testing::read_file;
using stavemoor::testing::sample_placement;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_file;
using ::testing::ElementsAre;

// SHA-256 of zero bytes. It is a full digest and not a marker for "no data", so an empty placement
// file gets a sidecar of the same form as any other.
constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256File, KnownDigestsAcrossChunkBoundaries) {
  ScratchDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  // A million bytes is 15 × 65,536 + 16,960, and more generally no multiple of a power of two
  // above 64. A reader that fills such a chunk therefore ends on a short one, and hashing its
  // stale tail would change the digest.
  write_file(dir / "million", std::string(1'000'000, 'a'));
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
  // The chain runs from the outermost context to the system error, so a caller sees both which
  // file was meant and why it failed.
  EXPECT_THAT(digest.error().chain(), ElementsAre("open for hash " + (dir / "nope"),
                                                  "No such file or directory (os error 2)"));
}

// Nothing but a regular file is opened: a FIFO would block the open, a
// device would never end.
TEST(Sha256File, RefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A link to the device needs no privilege, where making a device node would. The expected words
  // describe the target, so the kind of file is judged after following the link.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  const std::pair<std::string, std::string> cases[] = {
      {dir.str(), "is a directory, not a regular file"},
      {dir / "fifo", "is a FIFO, not a regular file"},
      {dir / "zero", "is a device, not a regular file"},
  };
  for (const auto& [path, why] : cases) {
    const auto digest = sha256_file(path);
    ASSERT_FALSE(digest) << path;
    EXPECT_THAT(digest.error().chain(), ElementsAre("open for hash " + path, why));
  }
}

TEST(WritePlacementFile, EmptyLandblockGivesEmptyFileAndEmptyDigest) {
  ScratchDir dir;
  // The landblock id becomes the file name as four hex digits, here 0x0001, and the call returns
  // the full path it wrote.
  const auto path = write_placement_file(0x0001, {}, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir / "0x0001.scenery.jsonl");
  EXPECT_EQ(read_file(*path), "");
  // A sidecar is the bare hex digest and a newline, with no file name in it.
  EXPECT_EQ(read_file(*path + ".sha256"), std::string(kEmptySha256) + "\n");
}

TEST(WritePlacementFile, ManyLinesPassTheBufferAndReplaceOlderFiles) {
  ScratchDir dir;
  write_file(dir / "0xA9B4.scenery.jsonl", std::string(100'000, 'x'));
  // Longer than the 65 bytes that replace it: writing over it in place without truncating would
  // leave 135 bytes of 'y' behind the new digest.
  write_file(dir / "0xA9B4.scenery.jsonl.sha256", std::string(200, 'y'));

  std::vector<Placement> placements(500, sample_placement());
  std::string expected;
  for (std::uint32_t i = 0; i < placements.size(); ++i) {
    // Numbering the otherwise equal placements 0 to 499 makes each line distinct, so a line lost,
    // repeated or out of order where the buffer is flushed shows in the comparison.
    placements[i].source_obj_idx = i;
    expected += format_placement_line(placements[i]);
  }
  // Guards the test itself: if lines became shorter or the buffer larger, it stops here instead of
  // passing without several flushes.
  ASSERT_GT(expected.size(), 4 * kPlacementWriteBuffer);

  const auto path = write_placement_file(0xA9B4, placements, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(read_file(*path), expected);
  const std::string sidecar = read_file(*path + ".sha256");
  EXPECT_EQ(sidecar.size(), 65u);
  EXPECT_EQ(sidecar, sha256_file(*path).value() + "\n");
}

// Writes past `bytes` fail with "File too large" while it lives (SIGXFSZ is
// ignored, so the write returns the error instead of ending the process).
class FileSizeLimit {
 public:
  // The limit holds for the whole process, not for one file, so an instance should live only
  // around the write under test. Reading is not affected.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
    // again, and the destructor could then not restore the old state.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // The limit goes back first, while the signal is still ignored; only then does the earlier
  // handler return.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

std::vector<std::string> names_in(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, and the callers compare with ElementsAre, which
  // does. Every entry is listed, so a leftover ".partial" file would be seen too.
  std::sort(names.begin(), names.end());
  return names;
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
    // A file cannot be renamed over a directory, so this name blocks the sidecar but not the
    // placement file.
    std::filesystem::create_directory(dir / "0x0002.scenery.jsonl.sha256");
    const auto path = write_placement_file(0x0002, {}, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(), ElementsAre("create " + (dir / "0x0002.scenery.jsonl.sha256"),
                                                  "Is a directory (os error 21)"));
  }
  {
    SCOPED_TRACE("write fails: the system error alone, the earlier file stays");
    write_file(dir / "0x0003.scenery.jsonl", "earlier");
    const std::vector<Placement> placements(100, sample_placement());
    // 100 lines go well past 1000 bytes, so the write fails partway. The block's end lifts the
    // limit again.
    const FileSizeLimit limit(1000);
    const auto path = write_placement_file(0x0003, placements, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(), ElementsAre("File too large (os error 27)"));
    EXPECT_EQ(read_file(dir / "0x0003.scenery.jsonl"), "earlier");
  }
  // The placement file of 0x0002 is there because it is put in place before its sidecar is made.
  // Neither failure leaves a ".partial" file, and 0x0003 gets no sidecar.
  EXPECT_THAT(names_in(dir), ElementsAre("0x0002.scenery.jsonl", "0x0002.scenery.jsonl.sha256",
                                         "0x0003.scenery.jsonl"));
}

// Whatever holds an output name is replaced by a regular file: a link is not
// followed, a FIFO not opened (a writer would block on it for ever), and a
// leftover of an interrupted run is cleared.
TEST(WritePlacementFile, ReplacesLinksFifosAndLeftoversWithoutOpeningThem) {
  ScratchDir dir, elsewhere;
  // Kept in a second directory so that it stays out of the final listing; its text reveals a write
  // that went through one of the links.
  const std::string target = elsewhere / "precious";
  write_file(target, "precious");
  std::filesystem::create_symlink(target, dir / "0x0001.scenery.jsonl");
  std::filesystem::create_symlink(target, dir / "0x0001.scenery.jsonl.sha256");
  // The temporary name is at risk as well: a plain create-and-truncate open would follow this link
  // and empty the target.
  std::filesystem::create_symlink(target, dir / "0x0002.scenery.jsonl.partial");
  ASSERT_EQ(::mkfifo((dir / "0x0002.scenery.jsonl").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "0x0002.scenery.jsonl.sha256.partial").c_str(), 0666), 0);
  // A reader on the FIFO, so that opening it for writing would not block but
  // be seen: the test fails instead of hanging.
  const UniqueFd reader(::open((dir / "0x0002.scenery.jsonl").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);

  const std::vector<Placement> placements(3, sample_placement());
  // 0x0001 meets links at both final names; 0x0002 meets a FIFO at the final name and a link and a
  // FIFO at the temporary ones.
  for (const std::uint16_t lb : {0x0001, 0x0002}) {
    const auto path = write_placement_file(lb, placements, dir.str());
    ASSERT_TRUE(path) << path.error().message();
    // symlink_status looks at the name itself. Plain status would follow a surviving link to its
    // regular target and pass.
    for (const std::string& name : {*path, *path + ".sha256"})
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) << name;
    EXPECT_EQ(read_file(*path + ".sha256"), sha256_file(*path).value() + "\n");
  }
  EXPECT_EQ(read_file(target), "precious");
  char byte;
  // The descriptor keeps the FIFO alive after its name is taken over. Zero means end of file;
  // written bytes would give 1, and a writer still connected would give -1.
  EXPECT_EQ(::read(reader.get(), &byte, 1), 0);  // no writer ever opened it
  EXPECT_THAT(names_in(dir), ElementsAre("0x0001.scenery.jsonl", "0x0001.scenery.jsonl.sha256",
                                         "0x0002.scenery.jsonl", "0x0002.scenery.jsonl.sha256"));
}

TEST(Manifest, WriteReplacesAndReportsFailures) {
  const baker::ManifestFields fields{.portal_hash = std::string(64, 'a'),
                                     .cell_hash = std::string(64, 'b'),
                                     .local_hash = std::string(64, 'c'),
                                     .tool_version = "a-tool/1.0"};
  ScratchDir dir, elsewhere;
  write_file(elsewhere / "precious", "precious");
  std::filesystem::create_symlink(elsewhere / "precious", dir / "bake-source.sha256");
  ASSERT_TRUE(write_manifest(dir.str(), fields));
  // Reading would give the same text through a followed link, so the next two checks are needed to
  // show that the link itself was replaced.
  EXPECT_EQ(read_file(dir / "bake-source.sha256"), baker::format_manifest(fields));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "bake-source.sha256"));
  EXPECT_EQ(read_file(elsewhere / "precious"), "precious");

  const auto missing = write_manifest(dir / "missing", fields);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().chain(), ElementsAre("write " + (dir / "missing/bake-source.sha256"),
                                                   "No such file or directory (os error 2)"));

  // With a limit of zero even the first byte fails. It lasts to the end of the test, where only
  // reads follow.
  const FileSizeLimit limit(0);
  const auto too_large = write_manifest(dir.str(), fields);
  ASSERT_FALSE(too_large);
  EXPECT_THAT(too_large.error().chain(),
              ElementsAre("write " + (dir / "bake-source.sha256"), "File too large (os error 27)"));
  // Still the manifest of the first, successful call: the failed one did not truncate it.
  EXPECT_EQ(read_file(dir / "bake-source.sha256"), baker::format_manifest(fields));
}

}  // namespace
}  // namespace stavemoor::bake_dir
