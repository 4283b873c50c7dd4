// The three commands' command lines as a user types them: the exit status and
// the message a slip, a bad value or a version request gets, and the help of
// every subcommand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "listen_note.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {
namespace {

using stavemoor::testing::ProcessResult;
using stavemoor::testing::run_process;
using stavemoor::testing::run_process_on_terminal;
using stavemoor::testing::ScratchDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compared with the whole of stdout, final newline included, and the same for all three binaries.
constexpr const char* kVersion = "stavemoor-tools 0.1.0\n";
// The same names in the same order as in the "expected one of" messages below. The help and
// version tests loop over this list, so a name added here must answer to --help, -V and "help
// NAME".
constexpr const char* kSubcommands[] = {"verify", "inspect", "explain", "preview", "map", "diff"};

// Occurrences of `part` in `text`.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping occurrences count separately:
  // "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() {
    std::filesystem::create_directories(empty_);
    std::ofstream(file_) << "not a directory\n";
  }
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of their declaration.
  ScratchDir scratch_;
  std::string empty_ = scratch_ / "empty";  // a DAT directory without archives
  std::string file_ = scratch_ / "afile";
};

// One table of (subcommand x slip): every usage error exits 2 with nothing on
// stdout, in one form: "COMMAND: what" naming what was typed in backticks,
// the usage line of the (sub)command, and where to read more. scenery-bake
// keeps its fixed "error: " form.
TEST_F(CommandLineTest, SlipsAndBadValuesAreUsageErrorsThatNameWhatWasTyped) {
  struct Case {
    const char* bin;
    std::vector<std::string> args;
    std::string command;  // the form's prefix; empty: scenery-bake's "error: "
    // A substring of stderr. A trailing newline in it shows that the message stops there: `paint`
    // is close to no subcommand, so no suggestion may follow.
    std::string err_has;
  };
  // The directory exists but holds no archives, so a command that got as far as opening them would
  // fail with status 1. Status 2 in these cases therefore also shows that the arguments are judged
  // before any data is read.
  const std::string& d = empty_;
  const std::string png = scratch_ / "p.png";
  // Many cases come in pairs: a near miss gets a suggestion and anything else gets the list of
  // choices. `placd` suggests `placed`, while `nope` lists the fates. Letter case matters for
  // acceptance but not for the suggestion, so `Strict` is refused and `strict` proposed. Numeric
  // limits are probed just outside the range: 0 and 1025 for --jobs, 193 for --px.
  const Case cases[] = {
      {STAVEMOOR_BIN,
       {"verfy", "out"},
       "stavemoor",
       "unknown subcommand `verfy`; did you mean `verify`?"},
      {STAVEMOOR_BIN, {"paint", "out"}, "stavemoor", "unknown subcommand `paint`\n"},
      {STAVEMOOR_BIN,
       {},
       "stavemoor",
       "a subcommand is required: verify|inspect|explain|preview|map|diff"},
      {STAVEMOOR_BIN,
       {"help", "verfy"},
       "stavemoor help",
       "unknown subcommand `verfy`; did you mean `verify`?"},
      {STAVEMOOR_BIN,
       {"help", "paint"},
       "stavemoor help",
       "expected one of verify|inspect|explain|preview|map|diff"},
      {STAVEMOOR_BIN,
       {"help", "map", "diff"},
       "stavemoor help",
       "one SUBCOMMAND at most, got `diff` too"},
      // Names: options and the values of closed lists, in any case.
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--mdoe", "strict"},
       "stavemoor explain",
       "unknown option `--mdoe`; did you mean `--mode`?"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--fat", "road"},
       "stavemoor explain",
       "did you mean `--fate`?"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--fate", "placd"},
       "stavemoor explain",
       "--fate: unknown fate `placd`; did you mean `placed`?"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--fate", "nope"},
       "stavemoor explain",
       "--fate: expected one of no_scene_types|"},
      {STAVEMOOR_BIN,
       {"preview", d, "0xA9B4", "--out", png, "--mode", "Strict"},
       "stavemoor preview",
       "--mode: unknown mode `Strict`; did you mean `strict`?"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", png, "--mode", "fast"},
       "stavemoor map",
       "--mode: expected one of ace-compat|strict, got `fast`"},
      {STAVEMOOR_BIN,
       {"inspect", d, "0x13000000", "--archive", "cel"},
       "stavemoor inspect",
       "--archive: unknown archive `cel`; did you mean `cell`?"},
      {STAVEMOOR_BIN,
       {"inspect", d, "--list", "--type", "scnee"},
       "stavemoor inspect",
       "--type: unknown record type `scnee`; did you mean `Scene`?"},
      {STAVEMOOR_BIN,
       {"diff", d, d, "--out", png, "--kinds", "only_a,movd"},
       "stavemoor diff",
       "--kinds `only_a,movd`: unknown kind `movd`; did you mean `moved`?"},
      {STAVEMOOR_BIN,
       {"diff", d, d, "--out", png, "--kinds", "only_a,"},
       "stavemoor diff",
       "--kinds `only_a,`: an empty item"},
      // Values that are no id, point or number name what was typed.
      {STAVEMOOR_BIN,
       {"explain", d, "0x1FFFF"},
       "stavemoor explain",
       "LB `0x1FFFF`: expected a landblock id, four hex digits such as 0xA9B4"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--vertex", "9,0"},
       "stavemoor explain",
       "--vertex `9,0`"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--near", "1,inf"},
       "stavemoor explain",
       "--near `1,inf`"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--region-did", "zz"},
       "stavemoor explain",
       "--region-did `zz`: expected a hex record id"},
      {STAVEMOOR_BIN, {"preview", d, "0xA9B4G", "--out", png}, "stavemoor preview", "LB `0xA9B4G`"},
      {STAVEMOOR_BIN,
       {"preview", d, "0xA9B4", "--out", "p.gif"},
       "stavemoor preview",
       "--out `p.gif`"},
      {STAVEMOOR_BIN,
       {"inspect", d, "zz"},
       "stavemoor inspect",
       "ID `zz`: expected a hex record id"},
      {STAVEMOOR_BIN,
       {"inspect", d, "0x12000001", "--list"},
       "stavemoor inspect",
       "either ID or --list"},
      {STAVEMOOR_BIN,
       {"verify", d, "--jobs", "0"},
       "stavemoor verify",
       "--jobs: expected a number from 1 to 1024, got `0`"},
      {STAVEMOOR_BIN,
       {"verify", d, "-j", "1025"},
       "stavemoor verify",
       "expected a number from 1 to 1024, got `1025`"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", png, "--landblocks", "0xZZ"},
       "stavemoor map",
       "read the hexadecimal number `0xZZ`"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", png, "--landblocks", "0xA0B0..0xA0"},
       "stavemoor map",
       "0xA0"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", png, "--px", "193"},
       "stavemoor map",
       "--px `193`: expected 1 to 192"},
      {STAVEMOOR_BIN,
       {"serve", d, "--listen", "localhost"},
       "stavemoor serve",
       "--listen `localhost`"},
      {STAVEMOOR_BIN, {"serve", d, "--renderers", "65"}, "stavemoor serve", "--renderers `65`"},
      {STAVEMOOR_BIN, {"diff", d, d, "--out", "d.gif"}, "stavemoor diff", "--out `d.gif`"},
      {STAVEMOOR_BIN,
       {"serve", d, "--renderers", "abc"},
       "stavemoor serve",
       "--renderers `abc`: expected a number"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "extra"},
       "stavemoor explain",
       "unexpected argument `extra`"},
      {WORLDGEN_BIN,
       {"--sise", "tiny", "--out", d},
       "scenery-worldgen",
       "unknown option `--sise`; did you mean `--size`?"},
      {WORLDGEN_BIN,
       {"--size", "tny", "--out", d},
       "scenery-worldgen",
       "--size: unknown preset `tny`; did you mean `tiny`?"},
      {WORLDGEN_BIN,
       {"--size", "huge", "--out", d},
       "scenery-worldgen",
       "--size: expected one of tiny|small|medium|retail, got `huge`"},
      {WORLDGEN_BIN,
       {"--out", d, "--rect", "0xA0B0"},
       "scenery-worldgen",
       "invalid --rect `0xA0B0`"},
      {SCENERY_BAKE_BIN,
       {"--landblock", "0xA0B0", "--dat-dir", d, "--out", scratch_ / "out"},
       "",
       "unknown option `--landblock`; did you mean `--landblocks`?"},
      {SCENERY_BAKE_BIN, {"--verbos"}, "", "did you mean `--verbose`?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = run_process(c.bin, c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err_has));
    // Stdout stays empty so that a pipeline reading it never takes an error text for data.
    EXPECT_EQ(r.out, "");
    // For scenery-bake only the prefix is checked; the usage line and the closing hint below
    // belong to the other commands' form.
    if (c.command.empty()) {
      EXPECT_THAT(r.err, StartsWith("error: "));
      continue;
    }
    EXPECT_THAT(r.err, StartsWith(c.command + ": "));
    // The blank line is part of the form. With the full command in the text, a subcommand's slip
    // cannot pass by showing only the general usage of stavemoor.
    EXPECT_THAT(r.err, HasSubstr("\n\nUsage: " + c.command + " "));
    // EndsWith, so nothing may be printed after the hint.
    EXPECT_THAT(r.err, EndsWith("\nFor more information, try '" + c.command + " --help'.\n"));
    // Words of the code are not the user's.
    for (const char* internal : {"BakeMode", "RecordKind", "std::", "CLI", "provider"})
      EXPECT_THAT(r.err, Not(HasSubstr(internal)));
  }
}

TEST_F(CommandLineTest, HelpNamesASubcommandAndJobsHasItsShortName) {
  const ProcessResult top = run_process(STAVEMOOR_BIN, {"--help"});
  // Both spellings are compared with each other rather than with a fixed text, so the help can be
  // reworded without touching this test.
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"help"}).out, top.out);
  EXPECT_THAT(top.out, HasSubstr("stavemoor help SUBCOMMAND"));
  for (const char* sub : kSubcommands) {
    SCOPED_TRACE(sub);
    const ProcessResult asked = run_process(STAVEMOOR_BIN, {"help", sub});
    EXPECT_EQ(asked.exit_code, 0);
    // Asking through "help NAME" must give the very text of "NAME --help", not a shortened one.
    EXPECT_EQ(asked.out, run_process(STAVEMOOR_BIN, {sub, "--help"}).out);
    EXPECT_EQ(asked.err, "");
  }
  // -j is --jobs: a failure to open the directory, not an unknown option.
  const ProcessResult jobs = run_process(STAVEMOOR_BIN, {"verify", scratch_ / "none", "-j", "2"});
  // Status 1 is a failure of the run and 2 a usage error, so 1 means that -j and its value were
  // accepted.
  EXPECT_EQ(jobs.exit_code, 1) << jobs.err;
  EXPECT_THAT(jobs.err, HasSubstr("No such file or directory"));
}

TEST(ListenNoteTest, AnAddressOpenToTheNetworkIsWarnedAboutAndAWildcardIsNoURL) {
  struct Case {
    std::string host, url;
    bool warned;
  };
  const Case cases[] = {
      {"127.0.0.1", "http://127.0.0.1:8080/", false},
      {"127.1.2.3", "http://127.1.2.3:8080/", false},
      {"localhost", "http://localhost:8080/", false},
      {"::1", "http://[::1]:8080/", false},
      {"0.0.0.0", "http://127.0.0.1:8080/", true},
      {"::", "http://[::1]:8080/", true},
      {"192.168.1.5", "http://192.168.1.5:8080/", true},
      {"fe80::1", "http://[fe80::1]:8080/", true},
      {"example.org", "http://example.org:8080/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const serve::ListenNote note = serve::listen_note(c.host, 8080);
    EXPECT_EQ(note.url, c.url);
    // A loopback host must give an entirely empty warning, not just a milder one.
    if (!c.warned) {
      EXPECT_EQ(note.warning, "");
      continue;
    }
    EXPECT_THAT(note.warning, StartsWith("stavemoor serve: warning: "));
    EXPECT_THAT(note.warning, HasSubstr("reachable from the network"));
    // The advice repeats the port that was asked for, so the suggested option can be used as it
    // stands.
    EXPECT_THAT(note.warning, HasSubstr("--listen 127.0.0.1:8080"));
    EXPECT_THAT(note.warning, Not(HasSubstr("http://0.0.0.0")));
    EXPECT_THAT(note.warning, Not(HasSubstr("http://[::]")));
  }
}

TEST_F(CommandLineTest, EveryCommandAndSubcommandTellsTheOneVersion) {
  std::vector<std::pair<const char*, std::vector<std::string>>> asked = {
      {STAVEMOOR_BIN, {"-V"}},
      {STAVEMOOR_BIN, {"--version"}},
      {SCENERY_BAKE_BIN, {"-V"}},
      {WORLDGEN_BIN, {"--version"}},
      {WORLDGEN_BIN, {"-V"}}};
  // Each subcommand takes -V as well and answers for the whole tool set, not with a version of its
  // own.
  for (const char* sub : kSubcommands) asked.push_back({STAVEMOOR_BIN, {sub, "-V"}});
  for (const auto& [bin, args] : asked) {
    SCOPED_TRACE(std::string(bin) + " " + ::testing::PrintToString(args));
    const ProcessResult r = run_process(bin, args);
    EXPECT_EQ(r.exit_code, 0);
    // Exact equality, so no command may put its own name or a banner around the version.
    EXPECT_EQ(r.out, kVersion);
  }
}

// The arguments are valid and the directory exists, so the failure comes from the archives it
// lacks, hence status 1 and not 2.
TEST_F(CommandLineTest, FailuresSpeakOfTheArchiveFilesOnce) {
  const ProcessResult r = run_process(STAVEMOOR_BIN, {"explain", empty_, "0xA9B4"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("client_portal.dat"));
  // An error chain can easily repeat its cause or its path at several levels. Counting them holds
  // the printed message to one mention of each, where a substring check would let repeats pass.
  EXPECT_EQ(count(r.err, "No such file or directory"), 1u) << r.err;
  EXPECT_EQ(count(r.err, empty_), 1u) << r.err;
}

TEST_F(CommandLineTest, SubcommandHelpIsWrappedAndSpeaksPlainly) {
  for (const char* sub : kSubcommands) {
    SCOPED_TRACE(sub);
    // The width is that of the terminal the command runs on. A narrow and a wide one together show
    // that the text follows the terminal and is not broken at one fixed column.
    for (const unsigned short columns : {60, 100}) {
      const ProcessResult r = run_process_on_terminal(STAVEMOOR_BIN, {sub, "--help"}, columns);
      EXPECT_EQ(r.exit_code, 0);
      std::size_t widest = 0, start = 0;
      // Measures each line from its start to its newline. For "ab\ncde\n" the first pass gives 2
      // and moves start to 3, the second finds the newline at 6 and gives 3. The length is in
      // bytes, which for non-ASCII text is at least the number of characters, and text after the
      // last newline is not measured.
      for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        widest = std::max(widest, end - start);
      EXPECT_LE(widest, columns) << r.out;
      // No parser internals and no value names outside the vocabulary.
      for (const char* internal :
           {"TEXT", "UINT", "FLOAT", "ENUM", " in {", " in [", "=", "REQUIRED"})
        EXPECT_THAT(r.out, Not(HasSubstr(internal)));
    }
  }
  const ProcessResult inspect = run_process(STAVEMOOR_BIN, {"inspect", "--help"});
  // A short closed list is spelled out in place of a value name, while --fate and --mode show a
  // plain name.
  EXPECT_THAT(inspect.out, HasSubstr("--archive portal|cell|local"));
  const ProcessResult explain = run_process(STAVEMOOR_BIN, {"explain", "--help"});
  EXPECT_THAT(explain.out, HasSubstr("--fate FATE"));
  EXPECT_THAT(explain.out, HasSubstr("--mode MODE"));
}

}  // namespace
}  // namespace stavemoor::tools
