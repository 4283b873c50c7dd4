// Records the bake never reads but a client's archives are mostly made of:
// textures, sounds, palettes, surfaces and animations in the portal archive,
// string tables in the local archive. They give the archives their size and
// their directories their entry counts.
#pragma once

#include <cstdint>
#include <vector>

#include "world_plan.h"

namespace stavemoor::worldgen {

struct FillerRecord {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> bytes;
  bool compress = false;
};

// The n-th portal filler record (n from 0). Its id is never a GfxObj,
// SetupModel, Scene or Region id.
FillerRecord make_portal_filler(const WorldPlan& plan, std::uint32_t n);

// The n-th local record: string tables of made-up text.
FillerRecord make_local_record(const WorldPlan& plan, std::uint32_t n);

}  // namespace stavemoor::worldgen
