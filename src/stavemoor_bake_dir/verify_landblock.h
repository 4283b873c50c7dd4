// The checks of one landblock's files in a bake directory: its placement
// file against its sidecar, and against a bake of it in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::bake_dir {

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

// Room for a landblock's files, kept by the thread that checks one after
// another, so that reading them allocates nothing once it has grown.
struct ReadBuffers {
  std::string sidecar;
  std::string placement;
  std::string expected;  // the placement file's bake in memory, with --replay
};

// The problems of one landblock's files; `replayer` compares the placement
// file with a fresh bake when given.
[[nodiscard]] LandblockVerdict check_landblock(const BakeDir& dir, const LandblockFiles& files,
                                               Replayer* replayer, ReadBuffers& buffers);

}  // namespace stavemoor::bake_dir
