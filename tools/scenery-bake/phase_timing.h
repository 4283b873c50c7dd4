// Wall-clock time per phase of a run, for measuring whole bakes. Phases are
// timed only when a logging directive names the module scenery_bake::timing
// at DEBUG or finer (SCENERY_BAKE_LOG=scenery_bake::timing=debug);
// `scenery_bake=debug` alone leaves it off. Timing never changes what a run writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace stavemoor::tools {

inline constexpr std::string_view kTimingTarget = "scenery_bake::timing";

enum class Phase : std::uint8_t {
  kOther,  // everything outside a named phase
  kDirectoryLoads,
  kPreflightHashing,
  kRegion,
  kLandblockRecords,  // terrain and building records, footprints
  kPlacement,
  kWriting,  // formatting and writing placement files and sidecars
  kSidecarHashing,
};

// Starts the run's clock when timing is enabled.
void start_phase_timing();

// Charges the time until it ends to `phase`; an inner scope pauses the outer one.
class PhaseScope {
 public:
  explicit PhaseScope(Phase phase);
  ~PhaseScope();
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  Phase outer_;
  bool active_;
};

// One DEBUG line with the seconds of every phase and of the whole run.
void log_phase_timing();

}  // namespace stavemoor::tools
