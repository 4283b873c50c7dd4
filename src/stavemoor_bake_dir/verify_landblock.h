// The checks of one landblock's files in a bake directory: its placement
// file against its sidecar, and against a bake of it in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::bake_dir {

// `name` in the directory `dir_fd`, opened for reading if it is a regular
// file, without following a link or opening a FIFO or device; otherwise
// what it is, as a problem's text.
[[nodiscard]] std::expected<UniqueFd, std::string> open_regular_file(int dir_fd,
                                                                     const std::string& name);

// The whole of a file expected to be small, or a problem's text.
[[nodiscard]] std::expected<std::string, std::string> read_small_file(int dir_fd,
                                                                      const std::string& name,
                                                                      std::size_t max_bytes);

// Bakes landblocks in memory as the manifest says the directory was baked.
struct Replayer {
  baker::Baker& baker;
  scenery_bake::BakeMode mode;
};

struct LandblockFiles {
  std::uint16_t landblock = 0;
  bool placement = false;  // "0x<LB>.scenery.jsonl" is present
  bool sidecar = false;    // "0x<LB>.scenery.jsonl.sha256" is present
};

struct LandblockVerdict {
  std::vector<VerifyProblem> problems;
  bool compared = false;  // the placement file was read and compared with a fresh bake
};

// The problems of one landblock's files; `replayer` compares the placement
// file with a fresh bake when given.
[[nodiscard]] LandblockVerdict check_landblock(int dir_fd, const LandblockFiles& files,
                                               Replayer* replayer);

}  // namespace stavemoor::bake_dir
