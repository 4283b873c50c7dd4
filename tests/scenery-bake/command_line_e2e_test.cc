// Runs the built scenery-bake binary on command lines that end before any
// archive is read: help, version, usage errors and every rejected option value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

using Args = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own scratch directory and treats the binary as a black box: run starts it
// with the given arguments and environment pairs, and the assertions look at exit code, stdout and
// stderr. The fixture creates neither dat nor out_ on disk, so out_ exists later only if a run
// made it.
class CommandLineTest : public ::testing::Test {
 protected:
  ProcessResult run(Args args, const Env& env = {}) {
    return run_process(SCENERY_BAKE_BIN, args, env);
  }
  // The required options around `extra`; --dat-dir names a directory with no archives.
  Args with_required(const std::string& landblocks, Args extra = {}) {
    Args args = {"--dat-dir", dir_ / "dat", "--landblocks", landblocks, "--out", out_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Declared before out_, because members are initialised in declaration order and out_ is built
  // from dir_.
  ScratchDir dir_;
  std::string out_ = dir_ / "out";
};

TEST_F(CommandLineTest, HelpAndVersionGoToStdout) {
  const ProcessResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "stavemoor-tools 0.1.0\n");
  EXPECT_EQ(version.err, "");

  const ProcessResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, StartsWith("stavemoor-tools 0.1.0\nBakes the game's procedural scenery"));
  // If the heading is missing, previous becomes npos, the next find also returns npos and the
  // assertion in the loop fails. Otherwise each search starts at the previous hit, so an option
  // found only before its predecessor fails.
  std::size_t previous = help.out.find("Options:");
  for (const char* option :
       {"--dat-dir <PATH>", "--landblocks <LB_SPEC>", "--region-did <DID>", "--out <DIR>",
        "--throttle-ms <THROTTLE_MS>", "--verbose ", "--mode <MODE>"}) {
    SCOPED_TRACE(option);
    const std::size_t at = help.out.find(option, previous);  // listed in this order
    ASSERT_NE(at, std::string::npos);
    previous = at;
  }
  EXPECT_THAT(help.out, HasSubstr("[default: 0x13000000]"));
  EXPECT_THAT(help.out, HasSubstr("[default: ace-compat]"));
}

// The widest line of `text`, in code points.
std::size_t widest_line(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted, so the two-byte
  // character C3 A9 adds one to the width: C3 masks to C0 and counts, A9 masks to 80 and does not.
  std::size_t widest = 0, width = 0;
  for (const char c : text) {
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++width;
    }
  }
  // The last line may lack a newline, so its width is still pending here.
  return std::max(widest, width);
}

TEST_F(CommandLineTest, HelpFitsTheTerminalAndEightyColumnsOtherwise) {
  const ProcessResult piped = run({"--help"});
  EXPECT_LE(widest_line(piped.out), 80u);
  EXPECT_GE(widest_line(piped.out), 70u);  // wrapped, not squeezed
  // Both bounds are needed to show that the terminal's width is used: a fixed 80-column layout
  // would break the upper bound at 40 and 64 and the lower bound of 108 at 120.
  for (const unsigned short columns : {40, 64, 120}) {
    SCOPED_TRACE(columns);
    const ProcessResult shown = run_process_on_terminal(SCENERY_BAKE_BIN, {"--help"}, columns);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_LE(widest_line(shown.out), columns);
    EXPECT_GE(widest_line(shown.out), columns - 12u);
    EXPECT_THAT(shown.out, HasSubstr("--landblocks <LB_SPEC>"));
  }
  // What --landblocks accepts, in words a reader can act on.
  for (const char* form : {"single id", "rectangle `lo..hi`", "`@<path>`", "`#`"}) {
    EXPECT_THAT(piped.out, HasSubstr(form));
  }
}

TEST_F(CommandLineTest, UsageErrorsExitTwoWithUsageOnStderr) {
  // Apart from the first case, each one starts from a complete command line, so the added argument
  // alone causes the error. 18446744073709551616 is 2^64, one more than an unsigned 64-bit value
  // holds.
  const std::vector<Args> cases = {
      {"--dat-dir", "d", "--landblocks", "1"},        // missing required
      with_required("1", {"--bogus"}),                // unknown option
      with_required("1", {"-v"}),                     // no short forms
      with_required("1", {"--throttle-ms"}),          // missing value
      with_required("1", {"--throttle-ms", "0x10"}),  // decimal only
      with_required("1", {"--throttle-ms=-1"}),
      with_required("1", {"--throttle-ms", "18446744073709551616"}),
      with_required("1", {"--verbose=true"}),  // a flag takes no value
      with_required("1", {"stray"}),
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = run(args);
    // Exit code 2 marks a command line that could not be parsed; a well-formed one with a rejected
    // value ends with 1 in the tests below.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("error: "));
    EXPECT_THAT(r.err, HasSubstr("\nUsage: scenery-bake [OPTIONS] --dat-dir <PATH>"));
  }
  EXPECT_FALSE(std::filesystem::exists(out_));
}

struct Rejected {
  Args args;
  std::string report;
};

TEST_F(CommandLineTest, RejectedValuesEndTheRunBeforeTheOutputDirectory) {
  const std::string list = dir_ / "lbs.txt";
  write_file(list, "# header\n\nzz\n");
  const std::string caused = "\n\nCaused by:\n";
  // Values are quoted in trimmed form. In 0xA3AF..0xA4AE the high end is the larger number, yet
  // its low byte AE is below AF, so it passes the order check and fails the rectangle check.
  const std::vector<Rejected> cases = {
      {with_required("1", {"--region-did", " 0x1_3 "}),
       "Error: parse hex u32 `0x1_3`" + caused + "    invalid digit found in string\n"},
      {with_required("@" + list),
       "Error: landblock list `" + list + "` line 3" + caused +
           "    0: parse hex u32 `zz`\n    1: invalid digit found in string\n"},
      {with_required("@" + dir_ / "none.txt"), "Error: read landblock list `" + dir_ / "none.txt" +
                                                   "`" + caused +
                                                   "    No such file or directory (os error 2)\n"},
      {with_required("0x1A9B4"), "Error: landblock id `0x1A9B4` is wider than 16 bits" + caused +
                                     "    out of range integral type conversion attempted\n"},
      {with_required(""),
       "Error: parse hex u32 ``" + caused + "    cannot parse integer from empty string\n"},
      {with_required("0xA3B0..0xA3AE"),
       "Error: --landblocks range high `0xA3AE` is below low `0xA3B0`\n"},
      {with_required("0xA3AF..0xA4AE"),
       "Error: --landblocks rectangle: hi=(0xA4,0xAE) must dominate lo=(0xA3,0xAF)\n"},
      {with_required("0xFFFF..0x10000"),
       "Error: range bound `0x10000` is wider than 16 bits" + caused +
           "    out of range integral type conversion attempted\n"},
      {with_required("1", {"--mode", "STRICT"}),
       "Error: --mode parse error: unknown BakeMode `STRICT` (expected `ace-compat` or "
       "`strict`)\n"},
      // The first failing check wins: --region-did before --landblocks before --mode.
      {with_required("zz", {"--region-did", "zz", "--mode", "x"}),
       "Error: parse hex u32 `zz`" + caused + "    invalid digit found in string\n"},
      {with_required("0x10000", {"--mode", "x"}),
       "Error: landblock id `0x10000` is wider than 16 bits" + caused +
           "    out of range integral type conversion attempted\n"},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = run(c.args, {{"SCENERY_BAKE_LOG", "trace"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Equality, not a substring match: a log line before or after the report would fail the test.
    EXPECT_EQ(r.err, c.report);
  }
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(CommandLineTest, BacktraceSectionOnRequest) {
  // 0x10000 needs 17 bits, so the run fails on its landblock id and has a report to attach the
  // backtrace to.
  const Args args = with_required("0x10000");
  for (const char* value : {"1", "full"}) {
    SCOPED_TRACE(value);
    const ProcessResult r = run(args, {{"SCENERY_BAKE_BACKTRACE", value}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("conversion attempted\n\nStack backtrace:\n    0: "));
  }
  EXPECT_THAT(run(args, {{"SCENERY_BAKE_BACKTRACE", "0"}}).err, Not(HasSubstr("backtrace")));
}

TEST_F(CommandLineTest, RunLineNeedsVerboseOrAnInfoDirective) {
  // MatchesRegex has to match the whole of stderr, so this line must come first and the closing .*
  // takes up whatever the run prints later. --landblocks is echoed as typed, outer spaces
  // included, while --region-did is printed from its parsed value, abcd becoming 0x0000ABCD.
  const std::string run_line =
      "\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z INFO  scenery_bake\\] "
      "scenery-bake: --dat-dir=" +
      dir_ / "dat" +
      " --landblocks= a9b4\\.\\.A9B5  \\(2 LBs\\) --region-did=0x0000ABCD --mode=strict --out=" +
      out_ + "\n.*";
  const Args args = with_required(" a9b4..A9B5 ", {"--region-did", "abcd", "--mode", "strict"});
  Args verbose = args;
  verbose.push_back("--verbose");

  EXPECT_THAT(run(verbose).err, MatchesRegex(run_line));
  // --verbose replaces a global level from the environment, here off.
  EXPECT_THAT(run(verbose, {{"SCENERY_BAKE_LOG", "off"}}).err, MatchesRegex(run_line));
  EXPECT_THAT(run(args, {{"SCENERY_BAKE_LOG", "scenery_bake=info"}}).err, MatchesRegex(run_line));
  EXPECT_THAT(run(args).err, Not(HasSubstr("scenery-bake: --dat-dir=")));
  // A bare info is a global level too and gives way to the default, which without --verbose hides
  // info lines.
  EXPECT_THAT(run(args, {{"SCENERY_BAKE_LOG", "info"}}).err,
              Not(HasSubstr("scenery-bake: --dat-dir=")));
  // A module directive outranks --verbose, so it can also silence the line.
  EXPECT_THAT(run(verbose, {{"SCENERY_BAKE_LOG", "scenery_bake=warn"}}).err,
              Not(HasSubstr("scenery-bake: --dat-dir=")));
  // The always style wins over NO_COLOR, and the padding space after INFO sits inside the colour
  // codes.
  EXPECT_THAT(run(verbose, {{"SCENERY_BAKE_LOG_STYLE", "always"}, {"NO_COLOR", "1"}}).err,
              HasSubstr("Z \x1b[32mINFO \x1b[0m scenery_bake] scenery-bake: "));
}

TEST_F(CommandLineTest, RunLineShowsInvalidUtf8PathsLossily) {
  const ProcessResult r =
      run({"--dat-dir", "dat\xFF", "--landblocks", "1", "--out", out_, "--verbose"});
  // The single bad byte FF is shown as one U+FFFD. Only the run line is checked, not how the run
  // ends.
  EXPECT_THAT(r.err, HasSubstr("--dat-dir=dat\uFFFD --landblocks=1 (1 LBs)"));
}

}  // namespace
}  // namespace stavemoor::testing
