// scenery-worldgen's command line: usage errors exit 2 in stavemoor's form
// ("scenery-worldgen: what", the usage line, where to read more), whether the
// parser or a later check refused the value; overrides land in the options,
// and the built binary returns the same statuses.
#include "command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace stavemoor::worldgen {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one parse produced: the command or the early exit, and the text written to each stream.
struct Parsed {
  std::variant<WorldCommand, CommandExit> result;
  std::string out, err;
};

// Runs the parser in this process on `args`, with string streams in place of stdout and stderr.
// The program name goes in before any pointer is taken, because the insertion moves the strings
// and would leave earlier pointers dangling.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "scenery-worldgen");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  auto result =
      parse_worldgen_command_line(static_cast<int>(argv.size()), argv.data(), out, err, 80);
  return {std::move(result), out.str(), err.str()};
}

// The arguments mix the accepted spellings: a leading plus sign, blanks around a value, hex digits
// of either case, and both `--name value` and `--name=value`.
TEST(WorldgenCommandLineTest, OverridesLandOnThePreset) {
  const Parsed p = parse({"--out", "w", "--size", "tiny", "--seed", "+18446744073709551615",
                          "--rect", " 0x10fe..0x12FE ", "--gfx-objs=7", "--cell-mib", "3"});
  ASSERT_TRUE(std::holds_alternative<WorldCommand>(p.result)) << p.err;
  const WorldCommand& c = std::get<WorldCommand>(p.result);
  EXPECT_EQ(c.out, "w");
  // 18446744073709551615 is 2^64 - 1, the largest seed that fits.
  EXPECT_EQ(c.options.seed, UINT64_MAX);
  // The high byte of each corner is x and the low byte y, so 0x10fe is (0x10, 0xFE) and 0x12FE is
  // (0x12, 0xFE).
  EXPECT_EQ((std::vector<int>{c.options.x_lo, c.options.y_lo, c.options.x_hi, c.options.y_hi}),
            (std::vector<int>{0x10, 0xFE, 0x12, 0xFE}));
  EXPECT_EQ(c.options.gfx_objs, 7u);
  // No argument sets the scenes, so the preset's number must survive the overrides around it.
  EXPECT_EQ(c.options.scenes, preset("tiny")->scenes);
  // The option counts MiB and the field bytes: 3 << 20 is 3145728.
  EXPECT_EQ(c.options.cell_bytes, 3u << 20);
}

TEST(WorldgenCommandLineTest, ParserErrorsExitTwoInTheUsageForm) {
  // The two long decimal values lie one past their type: 18446744073709551616 is 2^64 and
  // 4294967296 is 2^32.
  const std::vector<std::vector<std::string>> cases = {
      {},  // --out missing
      {"--out", "w", "--bogus"},
      {"--out", "w", "--seed"},        // missing value
      {"--out", "w", "--seed", "-1"},  // negative
      {"--out", "w", "--seed=-5"},
      {"--out", "w", "--seed", "0x10"},  // decimal only, no octal or hex
      {"--out", "w", "--seed", "18446744073709551616"},
      {"--out", "w", "--gfx-objs", "4294967296"},
      {"--out", "w", "--portal-mib", "1048576"},  // would overflow the byte count
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Parsed p = parse(args);
    // Fatal, because std::get on the other alternative would throw in the next line.
    ASSERT_TRUE(std::holds_alternative<CommandExit>(p.result));
    EXPECT_EQ(std::get<CommandExit>(p.result).status, 2);
    EXPECT_THAT(p.err, StartsWith("scenery-worldgen: "));
    EXPECT_THAT(p.err, HasSubstr("\nUsage: scenery-worldgen [OPTIONS] --out <DIR>\n"));
    EXPECT_EQ(p.out, "");
  }
}

// These compare the whole report, so a change of wording, blank lines or usage text in the command
// has to be made here too.
TEST(WorldgenCommandLineTest, RejectedValuesExitTwoInTheSameForm) {
  // The first newline ends the message and the second leaves the blank line before the usage.
  const std::string usage =
      "\n\nUsage: scenery-worldgen [OPTIONS] --out <DIR>\n\nFor more information, try "
      "'scenery-worldgen --help'.\n";
  // Each case breaks one rule. In 0xA3AF..0xA4AE x rises from 0xA3 to 0xA4 but y falls from 0xAF
  // to 0xAE, so hi does not dominate lo. 0xFF00 has x 0xFF, one above the limit. `Tiny` is off
  // only in case and gets a suggestion, while `huge` is near no preset and gets the list. Eight
  // scene types are one short of nine.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--rect", "0xA0B0"},
       "scenery-worldgen: invalid --rect `0xA0B0`: expected a rectangle `lo..hi`, got `0xA0B0`" +
           usage},
      {{"--rect", "0xA3AF..0xA4AE"},
       "scenery-worldgen: invalid --rect `0xA3AF..0xA4AE`: --rect rectangle: hi=(0xA4,0xAE) must "
       "dominate lo=(0xA3,0xAF)" +
           usage},
      {{"--rect", "0xA0B0..0xZZ"},
       "scenery-worldgen: invalid --rect `0xA0B0..0xZZ`: read the hexadecimal number `0xZZ`: "
       "invalid digit found in string" +
           usage},
      {{"--rect", "0x00..0xFF00"},
       "scenery-worldgen: invalid --rect `0x00..0xFF00`: x and y indices stop at 0xFE in a "
       "generated world" +
           usage},
      {{"--size", "huge"},
       "scenery-worldgen: --size: expected one of tiny|small|medium|retail, got `huge`" + usage},
      {{"--size", "Tiny"},
       "scenery-worldgen: --size: unknown preset `Tiny`; did you mean `tiny`?" + usage},
      {{"--scene-types", "8"},
       "scenery-worldgen: a world needs at least 5 GfxObjs, 1 Scene and 9 scene types (got 300, "
       "120 and 8)" +
           usage},
  };
  for (const auto& [extra, report] : cases) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    std::vector<std::string> args = {"--out", "w"};
    // The valid --out comes first, so a missing required option cannot be what the parser reports.
    args.insert(args.end(), extra.begin(), extra.end());
    const Parsed p = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandExit>(p.result));
    EXPECT_EQ(std::get<CommandExit>(p.result).status, 2);
    EXPECT_EQ(p.err, report);
  }
}

TEST(WorldgenCommandLineTest, TheBinaryExitsWithTheSameStatuses) {
  using stavemoor::testing::run_process;
  // run_process gives 127 when the program cannot be started, so a 2 also shows that the binary
  // ran.
  EXPECT_EQ(run_process(SCENERY_WORLDGEN_BIN, {}).exit_code, 2);  // was the parser's own 106
  EXPECT_EQ(run_process(SCENERY_WORLDGEN_BIN, {"--out", "w", "--seed"}).exit_code, 2);
  EXPECT_EQ(run_process(SCENERY_WORLDGEN_BIN, {"--out", "w", "--size", "x"}).exit_code, 2);
  const auto help = run_process(SCENERY_WORLDGEN_BIN, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("--rect <LO..HI>"));
}

}  // namespace
}  // namespace stavemoor::worldgen
