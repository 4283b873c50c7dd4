// Wall-clock time per phase of a run, for measuring whole bakes. Phases are
// timed only when a logging directive names the module scenery_bake::timing
// at DEBUG or finer (SCENERY_BAKE_LOG=scenery_bake::timing=debug);
// `scenery_bake=debug` alone leaves it off. Timing never changes what a run writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "stavemoor/bake_dir/bake_phase.h"

namespace stavemoor::tools {

inline constexpr std::string_view kTimingTarget = "scenery_bake::timing";

using Phase = bake_dir::BakePhase;

// Starts the run's clock when timing is enabled.
void start_phase_timing();

// Charges the time since the last switch to the phase the run was in.
void enter_phase(Phase phase);

// One DEBUG line with the seconds of every phase and of the whole run.
void log_phase_timing();

}  // namespace stavemoor::tools
