// `stavemoor verify`: what it prints on each stream and its exit statuses.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bake_dir_fixture.h"

namespace stavemoor::tools {
namespace {

namespace fs = std::filesystem;
using stavemoor::testing::run_process;
using stavemoor::testing::ScratchDir;

// Runs `verify` on a copy of a reference bake and pins its output word for word: problems go to
// standard output, the summary and errors to standard error. The copy is checked sound first, then
// with a bad manifest, then with a sidecar gone. Status 0 means no problems, 1 problems or a bake
// that cannot be opened, and 2 wrong usage.
class VerifyCommandTest : public stavemoor::testing::BakeDirFixture {};

TEST_F(VerifyCommandTest, StreamsAndExitStatuses) {
  ScratchDir scratch;
  const std::string dir = scratch / "out";
  copy_reference("ace-compat", dir);
  const auto clean = run_process(
      STAVEMOOR_BIN, {"verify", dir, "--dat-dir", dat_dir(), "--replay", "--jobs", "2"});
  EXPECT_EQ(clean.exit_code, 0) << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err,
            "stavemoor verify: 9 placement files (the manifest counts 9 baked, 0 skipped), "
            "9 sidecars, archives checked, 9 baked again; 0 problems\n");

  // A manifest's mode the bake does not know, said in the option's word.
  const fs::path manifest = fs::path(dir) / "bake-source.sha256";
  const std::string kept = stavemoor::testing::read_file(manifest);
  std::string strict = kept;
  // The count of 20 is the exact length of the text searched for: nine characters, a tab and ten
  // more. The capital S is the point, since the mode's word is matched by case.
  strict.replace(strict.find("bake-mode\tace-compat"), 20, "bake-mode\tStrict");
  stavemoor::testing::write_file(manifest, strict);
  const auto mode = run_process(STAVEMOOR_BIN, {"verify", dir});
  EXPECT_EQ(mode.exit_code, 1);
  EXPECT_EQ(
      mode.out,
      "bake-source.sha256: line 6: unknown mode `Strict` (expected `ace-compat` or `strict`)\n");
  // Put back before the next damage, as the output there is compared whole and must hold the
  // sidecar's line alone.
  stavemoor::testing::write_file(manifest, kept);

  fs::remove(fs::path(dir) / sidecar(0xA8B4));
  const auto damaged = run_process(STAVEMOOR_BIN, {"verify", dir});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "0xA8B4.scenery.jsonl: no sidecar\n");
  EXPECT_THAT(damaged.err, ::testing::EndsWith("; 1 problem\n"));

  const auto missing = run_process(STAVEMOOR_BIN, {"verify", scratch / "none"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Error: open bake directory `" + (scratch / "none") +
                             "`\n\nCaused by:\n    No such file or directory (os error 2)\n");

  // Spelling out the type of the first element fixes the type of the whole list. The cases are no
  // directory, `--replay` without `--dat-dir`, zero jobs, a stray argument and no command at all.
  for (const std::vector<std::string>& usage : {std::vector<std::string>{"verify"},
                                                {"verify", dir, "--replay"},
                                                {"verify", dir, "--jobs", "0"},
                                                {"verify", dir, "extra"},
                                                {}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(usage, " ")));
    EXPECT_EQ(run_process(STAVEMOOR_BIN, usage).exit_code, 2);
  }
  const auto help = run_process(STAVEMOOR_BIN, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, ::testing::HasSubstr("verify"));
}

}  // namespace
}  // namespace stavemoor::tools
