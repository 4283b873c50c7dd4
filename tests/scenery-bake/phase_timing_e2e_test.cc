// The phase timing report of whole bakes: shown only when its module is named
// in the log filter, and never a change to what the bake writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/dat_dir_fixture.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t kScene = 0x12000001;
constexpr std::uint32_t kTree = 0x01000001;

// Maps each file name to its whole content, so two output directories compare with one `==`. The
// keys leave out the directory, which lets files under `out-0` equal those under `out-1`.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

TEST(PhaseTimingTest, ReportedOnlyWhenNamedAndOutputUnchanged) {
  ScratchDir dir;
  DatDirRecords r;
  r.portal[kRegionId] = region_bytes(make_region({{0}}, {{kScene}}));
  const std::vector<dat::file_type::ObjectDesc> objects{make_object(kTree, 3, 5)};
  r.portal[kScene] = scene_bytes(objects);
  const std::vector<math::Vector3> tree{{-1, -1, 0}, {1, 1, 3}};
  r.portal[kTree] = gfx_obj_bytes(tree);
  // Two landblocks, the same two that `--landblocks 0x2020..0x2021` asks for below. They give the
  // two placement files behind the expected count of five.
  for (std::uint16_t lb : {0x2020, 0x2021})
    r.cell[cell_landblock_id(lb)] = cell_landblock_bytes(make_cell_landblock(lb, 0x0000, 7));
  r.local[0x21000001] = {1, 2, 3, 4};
  fs::create_directories(dir.path() / "dat");
  write_dat_dir(dir.path() / "dat", r);

  struct Case {
    const char* filter;
    bool reported;
  };
  // Naming the parent module at debug is not enough, and neither is naming the timing module at
  // info; the report needs both the exact module and the debug level.
  const std::vector<Case> cases{{"", false},
                                {"scenery_bake=debug", false},
                                {"scenery_bake::timing=debug", true},
                                {"scenery_bake::timing=info", false}};
  std::map<std::string, std::string> first_output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // The loop variable is a reference into `cases`, so the pointer difference is its index: the
    // runs write to `out-0` up to `out-3` and no run finds files of another.
    const std::string out = dir / ("out-" + std::to_string(&c - cases.data()));
    const ProcessResult run =
        run_process(SCENERY_BAKE_BIN,
                    {"--dat-dir", dir / "dat", "--landblocks", "0x2020..0x2021", "--out", out},
                    {{"SCENERY_BAKE_LOG", c.filter}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (c.reported) {
      for (const char* phase :
           {"timing: total", "directory loads", "pre-flight hashing", "Region", "landblock records",
            "placement", "writing", "sidecar hashing", "other"})
        EXPECT_THAT(run.err, HasSubstr(phase));
    } else {
      // The prefix alone is checked here, because words such as "placement" or "other" could turn
      // up in unrelated output.
      EXPECT_THAT(run.err, Not(HasSubstr("timing:")));
    }
    const auto output = files_in(out);
    EXPECT_EQ(output.size(), 5u);  // two placement files, two sidecars, the manifest
    // The run with the empty filter sets the baseline. It is compared with itself, and the three
    // later runs must match it byte for byte.
    if (first_output.empty()) first_output = output;
    EXPECT_EQ(output, first_output);
  }
}

}  // namespace
}  // namespace stavemoor::testing
