/*
 * Checks how a landblock spec becomes a list of 16-bit ids. The spec is trimmed and then read as
 * one of three forms, tried in this order: a path after @, two ends joined by two dots, or a
 * single id. A list file is read up to a size bound, must be valid UTF-8 and holds single ids, one
 * to a line. Failures come back as message chains with the outermost first, which the helpers hand
 * to the tests for comparison.
 */
#include "common/landblock_spec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace stavemoor::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Chain = std::vector<std::string>;
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";

// A helper that returns a value cannot use ASSERT, so a failed expansion is recorded by EXPECT and
// an empty list is handed back instead of reading a value that is not there.
LandblockList expand_ok(std::string_view spec) {
  auto list = expand_landblock_spec(spec);
  EXPECT_TRUE(list.has_value()) << (list ? "" : list.error().message());
  return list.value_or(LandblockList{});
}

Chain expand_error(std::string_view spec) {
  auto list = expand_landblock_spec(spec);
  EXPECT_FALSE(list.has_value());
  return list ? Chain{} : list.error().chain();
}

TEST(LandblockSpecTest, SingleIdSpellings) {
  for (const char* spec : {" 0xa9b4 ", "A9B4", "+A9B4", "0X00A9B4", "0x0xA9B4", "\u30000xA9B4\n"}) {
    SCOPED_TRACE(spec);
    EXPECT_THAT(expand_ok(spec), ElementsAre(0xA9B4));
  }
}

TEST(LandblockSpecTest, RangesAreRowMajorRectangles) {
  // The high byte is the row and the low byte the column. These ends span 258 consecutive numbers,
  // but the rectangle of rows A3 to A4 and columns AE to AF holds four ids.
  EXPECT_THAT(expand_ok("0xA3AE..0xA4AF"), ElementsAre(0xA3AE, 0xA3AF, 0xA4AE, 0xA4AF));
  EXPECT_THAT(expand_ok("0xA3AE..0xA3B0"), ElementsAre(0xA3AE, 0xA3AF, 0xA3B0));
  EXPECT_THAT(expand_ok("0xA3AE..0xA3AE"), ElementsAre(0xA3AE));
  EXPECT_THAT(expand_ok(" A3AE .. a3ae "), ElementsAre(0xA3AE));

  // Over the full 256 by 256 square, row-major order is plain numeric order, so each id equals its
  // index.
  const LandblockList all = expand_ok("0x0000..0xFFFF");
  ASSERT_EQ(all.size(), 65536u);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);
}

struct Failure {
  std::string spec;
  Chain chain;
};

TEST(LandblockSpecTest, FailuresCarryTheirMessages) {
  // Both ends are parsed before they are compared, then the widths are checked and the rectangle
  // last. A spec is split at its first pair of dots, so 0x1..0x2..0x3 leaves 0x2..0x3 as the high
  // end.
  const std::vector<Failure> cases = {
      {"0x1A9B4", {"landblock id `0x1A9B4` is wider than 16 bits", kOutOfRange}},
      {" 0x10000 ", {"landblock id `0x10000` is wider than 16 bits", kOutOfRange}},
      {"", {"parse hex u32 ``", "cannot parse integer from empty string"}},
      {"0x", {"parse hex u32 `0x`", "cannot parse integer from empty string"}},
      {"-1", {"parse hex u32 `-1`", "invalid digit found in string"}},
      {"0xA3B0..0xA3AE", {"--landblocks range high `0xA3AE` is below low `0xA3B0`"}},
      {"0xA3AF..0xA4AE", {"--landblocks rectangle: hi=(0xA4,0xAE) must dominate lo=(0xA3,0xAF)"}},
      {"0x10000..0x10001", {"range bound `0x10000` is wider than 16 bits", kOutOfRange}},
      {"0xFFFF..0x10000", {"range bound `0x10000` is wider than 16 bits", kOutOfRange}},
      // hi < lo is tested before either bound's width.
      {"0x20000..0x10000", {"--landblocks range high `0x10000` is below low `0x20000`"}},
      {"0x1..0x2..0x3", {"parse hex u32 `0x2..0x3`", "invalid digit found in string"}},
      // lo is parsed first; each end is trimmed on its own.
      {"zz..yy", {"parse hex u32 `zz`", "invalid digit found in string"}},
      {"1..", {"parse hex u32 ``", "cannot parse integer from empty string"}},
      {"..1", {"parse hex u32 ``", "cannot parse integer from empty string"}},
      {"1..1FFFFFFFF", {"parse hex u32 `1FFFFFFFF`", "number too large to fit in target type"}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(expand_error(c.spec), c.chain);
  }
}

class LandblockListFileTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so only the latest content can be tested.
  std::string write_list(std::string_view content) {
    const std::string path = dir_ / "lbs.txt";
    testing::write_file(path, content);
    return path;
  }
  testing::ScratchDir dir_;
};

TEST_F(LandblockListFileTest, SkipsBlanksAndCommentsKeepsOrderAndDuplicates) {
  const std::string path = write_list("# header\n\n0xA9B4\n  a9b5\r\n0xA9B4");
  EXPECT_THAT(expand_ok(" @" + path + " "), ElementsAre(0xA9B4, 0xA9B5, 0xA9B4));
  EXPECT_THAT(expand_ok("@" + write_list("# only\r\n\r\n   \n  # indented\n")), IsEmpty());
  EXPECT_THAT(expand_ok("@" + write_list("")), IsEmpty());
}

TEST_F(LandblockListFileTest, LineNumbersCountEveryLine) {
  const std::string path = write_list("# header\r\n\r\n0xA9B4\r\nzz\r\n");
  EXPECT_EQ(expand_error("@" + path),
            (Chain{"landblock list `" + path + "` line 4", "parse hex u32 `zz`",
                   "invalid digit found in string"}));
}

TEST_F(LandblockListFileTest, LinesHoldSingleIdsOnly) {
  // Here spec holds the file's content, and {} stands for the path, which is known only after the
  // file is written. The too-wide id has no such mark: its message comes first in the chain,
  // without a line number.
  const std::vector<Failure> cases = {
      {"0xA9B4 # note\n",
       {"landblock list `{}` line 1", "parse hex u32 `0xA9B4 # note`",
        "invalid digit found in string"}},
      {"1\n0xA3AE..0xA3AF\n",
       {"landblock list `{}` line 2", "parse hex u32 `0xA3AE..0xA3AF`",
        "invalid digit found in string"}},
      {"0xA9\rB4\r\n",  // a lone "\r" does not end a line
       {"landblock list `{}` line 1", "parse hex u32 `0xA9\rB4`", "invalid digit found in string"}},
      {"\n 0x1A9B4 \n",
       {"landblock id `0x1A9B4` is wider than 16 bits — expected packed key", kOutOfRange}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::string path = write_list(c.spec);
    Chain expected = c.chain;
    if (const auto at = expected[0].find("{}"); at != std::string::npos) {
      expected[0].replace(at, 2, path);
    }
    EXPECT_EQ(expand_error("@" + path), expected);
  }
}

TEST_F(LandblockListFileTest, UnreadableFilesReportTheSystemError) {
  const std::string missing = dir_ / "missing..txt";  // "@" wins over ".."
  EXPECT_EQ(expand_error("@" + missing), (Chain{"read landblock list `" + missing + "`",
                                                "No such file or directory (os error 2)"}));
  EXPECT_EQ(expand_error(" @ "),
            (Chain{"read landblock list ``", "No such file or directory (os error 2)"}));
  const std::string listed = write_list("1\n");  // the path after "@" is not trimmed again
  EXPECT_EQ(expand_error("@ " + listed), (Chain{"read landblock list ` " + listed + "`",
                                                "No such file or directory (os error 2)"}));
  // On Linux a directory can be opened for reading and fails at the first read.
  EXPECT_EQ(expand_error("@" + dir_.str()),
            (Chain{"read landblock list `" + dir_.str() + "`", "Is a directory (os error 21)"}));

  // C3 starts a two-byte sequence and 28 cannot continue it. The valid first line does not rescue
  // the list: the result is an error, not one id.
  const std::string invalid = write_list("0xA9B4\n\xC3\x28\n");
  EXPECT_EQ(expand_error("@" + invalid),
            (Chain{"read landblock list `" + invalid + "`", "stream did not contain valid UTF-8"}));
}

TEST_F(LandblockListFileTest, ReadFromPipesToTheirEndButNotPastTheBound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string_view list = "0xA9B4\n# more\n1\n";
  // The text fits in the pipe's buffer, so the write does not block without a reader. The write
  // end is closed before expanding, otherwise the reader would wait for an end that does not come.
  ASSERT_EQ(::write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
  ::close(fds[1]);
  EXPECT_THAT(expand_ok("@/dev/fd/" + std::to_string(fds[0])), ElementsAre(0xA9B4, 0x0001));
  ::close(fds[0]);

  // /dev/zero never ends, so the bound has to stop the reading itself; a size taken beforehand
  // would not help.
  const Chain too_long{"read landblock list `/dev/zero`", "the list is longer than 64 MiB"};
  EXPECT_EQ(expand_error("@/dev/zero"), too_long);
  // At the bound the text is read (and refused for what it holds); one byte more is not.
  const std::string sparse = write_list("zz\n");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{64} << 20), 0);
  EXPECT_EQ(expand_error("@" + sparse)[0], "landblock list `" + sparse + "` line 1");
  ASSERT_EQ(::truncate(sparse.c_str(), (off_t{64} << 20) + 1), 0);
  EXPECT_EQ(expand_error("@" + sparse),
            (Chain{"read landblock list `" + sparse + "`", "the list is longer than 64 MiB"}));
}

TEST_F(LandblockListFileTest, UnreadablePermissionIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = write_list("1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(expand_error("@" + path),
            (Chain{"read landblock list `" + path + "`", "Permission denied (os error 13)"}));
}

TEST_F(LandblockListFileTest, PathWithInvalidUtf8IsShownLossily) {
  const std::string path = dir_ / "lbs-\xFF.txt";
  // The first message is enough to see the byte FF turned into one U+FFFD.
  EXPECT_EQ(expand_error("@" + path)[0], "read landblock list `" + dir_.str() + "/lbs-\uFFFD.txt`");
}

}  // namespace
}  // namespace stavemoor::tools
