// The three commands' command lines as a user types them: the exit status and
// the message a slip, a bad value or a version request gets, and the help of
// every subcommand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {
namespace {

using stavemoor::testing::ProcessResult;
using stavemoor::testing::run_process;
using stavemoor::testing::run_process_on_terminal;
using stavemoor::testing::ScratchDir;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kVersion = "stavemoor-tools 0.1.0\n";
constexpr const char* kSubcommands[] = {"verify", "inspect", "explain", "preview", "map", "diff"};

// Occurrences of `part` in `text`.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() {
    std::filesystem::create_directories(empty_);
    std::ofstream(file_) << "not a directory\n";
  }
  ScratchDir scratch_;
  std::string empty_ = scratch_ / "empty";  // a DAT directory without archives
  std::string file_ = scratch_ / "afile";
};

TEST_F(CommandLineTest, SlipsAndBadValuesAreUsageErrorsThatNameWhatWasTyped) {
  struct Case {
    const char* bin;
    std::vector<std::string> args;
    int exit_code;
    std::string err_has;
  };
  const std::string& d = empty_;
  const Case cases[] = {
      {STAVEMOOR_BIN, {"verfy", "out"}, 2, "unknown subcommand `verfy`; did you mean `verify`?"},
      {STAVEMOOR_BIN, {"paint", "out"}, 2, "unknown subcommand `paint`\n"},
      {STAVEMOOR_BIN, {}, 2, "a subcommand is required: verify|inspect|explain|preview|map|diff"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--mdoe", "strict"},
       2,
       "unknown option `--mdoe`; did you mean `--mode`?"},
      {STAVEMOOR_BIN, {"explain", d, "0xA9B4", "--fat", "road"}, 2, "did you mean `--fate`?"},
      {STAVEMOOR_BIN,
       {"explain", d, "0xA9B4", "--fate", "nope"},
       2,
       "--fate: expected one of no_scene_types|"},
      {STAVEMOOR_BIN, {"explain", d, "0xA9B4G"}, 2, "LB must be a 16-bit hex landblock id"},
      {STAVEMOOR_BIN,
       {"preview", d, "0xA9B4", "--out", "p.png", "--mode", "STRICT"},
       2,
       "--mode: expected one of ace-compat|strict, got `STRICT`"},
      {STAVEMOOR_BIN,
       {"verify", d, "--jobs", "0"},
       2,
       "--jobs: expected a number from 1 to 1024, got `0`"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", "m.png", "--landblocks", "0xZZ"},
       2,
       "read the hexadecimal number `0xZZ`"},
      {STAVEMOOR_BIN,
       {"map", d, "--out", "m.png", "--landblocks", "0xA0B0..0xA0"},
       2,
       "0xA0"},
      {SCENERY_BAKE_BIN,
       {"--landblock", "0xA0B0", "--dat-dir", d, "--out", scratch_ / "out"},
       2,
       "unknown option `--landblock`; did you mean `--landblocks`?"},
      {SCENERY_BAKE_BIN, {"--verbos"}, 2, "did you mean `--verbose`?"},
      {WORLDGEN_BIN, {"--sise", "tiny", "--out", d}, 2, "unknown option `--sise`; did you mean `--size`?"},
      {WORLDGEN_BIN, {"--out", d, "--rect", "0xA0B0"}, 2, "invalid --rect `0xA0B0`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = run_process(c.bin, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err_has));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CommandLineTest, EveryCommandAndSubcommandTellsTheOneVersion) {
  std::vector<std::pair<const char*, std::vector<std::string>>> asked = {
      {STAVEMOOR_BIN, {"-V"}},         {STAVEMOOR_BIN, {"--version"}},
      {SCENERY_BAKE_BIN, {"-V"}},      {WORLDGEN_BIN, {"--version"}},
      {WORLDGEN_BIN, {"-V"}}};
  for (const char* sub : kSubcommands) asked.push_back({STAVEMOOR_BIN, {sub, "-V"}});
  for (const auto& [bin, args] : asked) {
    SCOPED_TRACE(std::string(bin) + " " + ::testing::PrintToString(args));
    const ProcessResult r = run_process(bin, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersion);
  }
}

TEST_F(CommandLineTest, FailuresSpeakOfTheArchiveFilesOnce) {
  const ProcessResult r = run_process(STAVEMOOR_BIN, {"explain", empty_, "0xA9B4"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("client_portal.dat"));
  EXPECT_EQ(count(r.err, "No such file or directory"), 1u) << r.err;
  EXPECT_EQ(count(r.err, empty_), 1u) << r.err;
}

TEST_F(CommandLineTest, SubcommandHelpIsWrappedAndSpeaksPlainly) {
  for (const char* sub : kSubcommands) {
    SCOPED_TRACE(sub);
    for (const unsigned short columns : {60, 100}) {
      const ProcessResult r = run_process_on_terminal(STAVEMOOR_BIN, {sub, "--help"}, columns);
      EXPECT_EQ(r.exit_code, 0);
      std::size_t widest = 0, start = 0;
      for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        widest = std::max(widest, end - start);
      EXPECT_LE(widest, columns) << r.out;
      // No parser internals and no value names outside the vocabulary.
      for (const char* internal : {"TEXT", "UINT", "FLOAT", "ENUM", " in {", " in [", "=", "REQUIRED"})
        EXPECT_THAT(r.out, Not(HasSubstr(internal)));
    }
  }
  const ProcessResult inspect = run_process(STAVEMOOR_BIN, {"inspect", "--help"});
  EXPECT_THAT(inspect.out, HasSubstr("--archive portal|cell|local"));
  const ProcessResult explain = run_process(STAVEMOOR_BIN, {"explain", "--help"});
  EXPECT_THAT(explain.out, HasSubstr("--fate FATE"));
  EXPECT_THAT(explain.out, HasSubstr("--mode MODE"));
}

}  // namespace
}  // namespace stavemoor::tools
