// A whole bake into a directory, as scenery-bake runs it: the output
// directory made, the pre-flight, the Region, every landblock in list order
// written whole with its sidecar, the archives checked unchanged, the
// manifest. The library prints nothing: what a command prints comes from the
// observer's events and the report.
//
// A failure leaves the files of the landblocks finished before it, and any
// manifest of an earlier bake as it was. A cancelled bake leaves those files
// too but removes the manifest, so that no reader takes the directory for a
// finished bake (verify reports it missing).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/bake_dir/bake_phase.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/dat_error.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::bake_dir {

struct BakeWorldOptions {
  std::string dat_dir;
  std::string out_dir;                    // made with its parents when missing
  std::vector<std::uint16_t> landblocks;  // in bake order, duplicates baked again
  std::uint32_t region_id = baker::kDefaultRegionId;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // The caller's identity, "name/1.2.3": the manifest's tool line is the
  // placement library's identity, " + ", and this.
  std::string program;
  // Set (from any thread) to stop the bake within a landblock or an archive
  // chunk: it then fails with kBakeCancelled as its outermost message.
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::string_view kBakeCancelled = "bake cancelled";

// How far the loop over landblocks has come.
struct BakeProgress {
  std::size_t done = 0;  // landblocks of the list processed, skipped ones included
  std::size_t total = 0;
  std::uint64_t skipped = 0;
};

// One placement file and its sidecar written.
struct WrittenLandblock {
  std::uint16_t landblock = 0;
  std::size_t placements = 0;
  std::size_t footprints = 0;  // buildings that blocked scenery
  const std::string& path;     // the placement file's
};

// Everything a bake tells its caller while it runs, on the thread running it.
// The defaults ignore the events.
class STAVEMOOR_EXPORT BakeObserver : public PhaseListener {
 public:
  void phase_entered(BakePhase) override {}
  // The archives passed; their digests as the manifest will hold them.
  virtual void preflight_passed(std::string_view /*portal_hash*/, std::string_view /*cell_hash*/,
                                std::string_view /*local_hash*/) {}
  // The landblock has no terrain record: it is counted skipped, no file is written.
  virtual void landblock_skipped(std::uint16_t /*landblock*/) {}
  // Its buildings' record could not be read: it is baked without footprints.
  virtual void buildings_unreadable(std::uint16_t /*landblock*/, const dat::DatError& /*error*/) {}
  virtual void landblock_written(const WrittenLandblock& /*written*/) {}
  // After each landblock of the list. Answering false stops the bake as
  // `cancel` does.
  virtual bool landblock_done(const BakeProgress& /*progress*/) { return true; }
};

struct BakeWorldReport {
  std::vector<std::uint64_t> placement_counts;  // one per baked landblock, in bake order
  std::uint64_t skipped = 0;
};

// What bake_world refuses before it touches anything, for callers that answer
// bad arguments apart from failures (C, Python): a path given as "" (never
// taken as the current directory), a program that is no identity.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> check_bake_world_options(
    const BakeWorldOptions& options);

// Runs the bake (see the top of this file). `observer` may be null.
[[nodiscard]] STAVEMOOR_EXPORT Result<BakeWorldReport> bake_world(const BakeWorldOptions& options,
                                                                  BakeObserver* observer = nullptr);

}  // namespace stavemoor::bake_dir
