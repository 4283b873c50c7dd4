// The steps of a bake a caller can time: the bake says when it enters one,
// so that a command can charge wall-clock time to each without the library
// keeping a clock.
#pragma once

#include <cstdint>

#include "stavemoor/common/export.h"

namespace stavemoor::bake_dir {

enum class BakePhase : std::uint8_t {
  kOther,  // everything outside a named phase
  kDirectoryLoads,
  kPreflightHashing,
  kRegion,
  kLandblockRecords,  // terrain and building records, footprints
  kPlacement,
  kWriting,  // formatting and writing placement files and sidecars
  kSidecarHashing,
};

class STAVEMOOR_EXPORT PhaseListener {
 public:
  virtual ~PhaseListener() = default;
  // The bake is now in `phase` (on entering one, and on going back to the
  // one it left).
  virtual void phase_entered(BakePhase phase) = 0;
};

}  // namespace stavemoor::bake_dir
