// A generated tiny world, baked once in each mode by the built scenery-bake,
// shared by the suites that damage, interrupt and check bake directories.
// A test target using it defines SCENERY_BAKE_BIN, the command's path.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stavemoor/baker/bake_files.h"
#include "stavemoor/worldgen/generate_world.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {

class BakeDirFixture : public ::testing::Test {
 protected:
  // The landblocks of the tiny preset, the largest placement file first (it
  // takes two 8192-byte writes), the empty ones last.
  static inline const std::vector<std::uint16_t> kLandblocks{0xA8B4, 0xA8B3, 0xA9B4, 0xA8B5, 0xA9B5,
                                                             0xA9B3, 0xAAB3, 0xAAB4, 0xAAB5};

  static void SetUpTestSuite() {
    world_ = std::make_unique<ScratchDir>();
    auto options = worldgen::preset("tiny");
    ASSERT_TRUE(options);
    const auto report = worldgen::generate_world(*options, dat_dir());
    ASSERT_TRUE(report) << report.error().message();
    std::string list;
    for (const std::uint16_t lb : kLandblocks) list += fmt::format("0x{:04X}\n", lb);
    write_file(*world_ / "landblocks.txt", list);
    for (const char* mode : {"ace-compat", "strict"}) {
      const auto result = bake(reference(mode), mode);
      ASSERT_EQ(result.exit_code, 0) << result.err;
    }
  }
  static void TearDownTestSuite() { world_.reset(); }

  static std::string dat_dir() { return *world_ / "dats"; }
  static std::string reference(std::string_view mode) {
    return *world_ / fmt::format("bake-{}", mode);
  }

  // Runs scenery-bake over kLandblocks into `out`; `env` reaches the bake.
  static ProcessResult bake(const std::string& out, std::string_view mode,
                            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return run_process(SCENERY_BAKE_BIN,
                       {"--dat-dir", dat_dir(), "--landblocks", "@" + (*world_ / "landblocks.txt"),
                        "--out", out, "--mode", std::string(mode)},
                       env);
  }

  // A copy of a reference bake in `dir`.
  static void copy_reference(std::string_view mode, const std::filesystem::path& dir) {
    std::filesystem::copy(reference(mode), dir, std::filesystem::copy_options::recursive);
  }

  static std::string placement(std::uint16_t lb) { return baker::placement_file_name(lb); }
  static std::string sidecar(std::uint16_t lb) {
    return placement(lb) + std::string(baker::kSidecarSuffix);
  }
  // Whether the two modes bake `lb` differently (only those can be told apart).
  static bool modes_differ(std::uint16_t lb) {
    return read_file(reference("ace-compat") + "/" + placement(lb)) !=
           read_file(reference("strict") + "/" + placement(lb));
  }

 private:
  static inline std::unique_ptr<ScratchDir> world_;
};

}  // namespace stavemoor::testing
