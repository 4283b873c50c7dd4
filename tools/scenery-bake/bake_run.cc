#include "scenery-bake/bake_run.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "stavemoor_baker/footprints.h"
#include "scenery-bake/logging.h"
#include "stavemoor_baker/object_caches.h"
#include "scenery-bake/output_files.h"
#include "scenery-bake/phase_timing.h"
#include "scenery-bake/preflight.h"
#include "scenery-bake/text.h"
#include "scenery-bake/write_stderr.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::tools {
namespace {

using dat::landblock::CellLandblock;
using dat::landblock::LandblockInfo;
using baker::building_footprints;
using baker::CachedMeshLookup;
using baker::CachedSceneLookup;
using baker::MeshCache;
using baker::SceneCache;

constexpr std::uint64_t kProgressEvery = 25;

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p: an existing directory is fine, an existing file of the name is
// the mkdir error ("File exists").
Result<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    const int error = errno;
    if (is_directory(path)) return {};
    return std::unexpected(Error::from_errno(error));
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (parent.empty() || parent == path) return std::unexpected(Error("failed to create whole tree"));
  STAVEMOOR_RETURN_IF_ERROR(create_dir_all(parent));
  if (mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (is_directory(path)) return {};
  return std::unexpected(Error::from_errno(error));
}

Result<dat::file_type::Region> load_region(const dat::DatDatabase& portal, std::uint32_t id) {
  auto bytes = portal.get_file(id);
  if (!bytes)
    return std::unexpected(bytes.error().to_error().context(
        fmt::format("fetch Region 0x{:08X} from portal.dat", id)));
  dat::Cursor cursor(*bytes);
  auto region = dat::file_type::Region::unpack(cursor);
  if (!region)
    return std::unexpected(
        Error(region.error().to_string()).context(fmt::format("parse Region 0x{:08X}", id)));
  return std::move(*region);
}

// Everything the loop carries from one landblock to the next.
struct RunState {
  const RunOptions& options;
  const DatDirCheck& archives;
  const dat::file_type::Region& region;
  MeshCache& meshes;
  CachedSceneLookup& scene_lookup;
  CachedMeshLookup& mesh_lookup;
  std::vector<std::uint64_t> placement_counts;  // one per baked landblock
  std::uint64_t skipped = 0;
  std::uint64_t processed = 0;
};

// Building footprints of the landblock; a missing LandblockInfo means no
// buildings, an undecodable one is warned about and treated the same.
std::vector<scenery_bake::Rect> landblock_footprints(RunState& run, std::uint16_t lb) {
  const std::uint32_t info_id = (std::uint32_t{lb} << 16) | 0xFFFE;
  const auto bytes = run.archives.cell.get_file(info_id);
  if (!bytes) return {};
  const auto info = LandblockInfo::unpack(*bytes);
  if (!info) {
    log(LogLevel::kWarn, "LB 0x{:04X}: LandblockInfo 0x{:08X} parse failed: {}", lb, info_id,
        info.error().to_string());
    return {};
  }
  return building_footprints(info->buildings, run.meshes, run.archives.portal);
}

Result<void> bake_landblock(RunState& run, std::uint16_t lb) {
  std::optional<PhaseScope> phase(Phase::kLandblockRecords);
  const std::uint32_t terrain_id = (std::uint32_t{lb} << 16) | 0xFFFF;
  const auto bytes = run.archives.cell.get_file(terrain_id);
  if (!bytes) {
    log(LogLevel::kWarn, "LB 0x{:04X}: CellLandblock 0x{:08X} not in cell.dat — skipping", lb,
        terrain_id);
    ++run.skipped;
    return {};
  }
  const auto cell = CellLandblock::unpack(*bytes);
  if (!cell)
    return std::unexpected(cell.error().to_error().context(
        fmt::format("parse CellLandblock 0x{:08X}", terrain_id)));

  const std::vector<scenery_bake::Rect> footprints = landblock_footprints(run, lb);
  phase.emplace(Phase::kPlacement);
  const std::vector<scenery_bake::Placement> placements = scenery_bake::bake_landblock_impl(
      run.region, *cell, std::uint32_t{lb} << 16, run.scene_lookup, run.mesh_lookup, footprints,
      run.options.mode == scenery_bake::BakeMode::kStrict);

  phase.emplace(Phase::kWriting);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::string path,
                             write_placement_file(lb, placements, run.options.cli.out));
  if (log_enabled(LogLevel::kDebug))
    log(LogLevel::kDebug, "LB 0x{:04X}: {} placements ({} buildings collide-blocking) → {}", lb,
        placements.size(), footprints.size(), lossy_utf8(path));
  run.placement_counts.push_back(placements.size());
  return {};
}

void throttle(std::uint64_t millis) {
  if (millis == 0) return;
  constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kLongest))));
}

}  // namespace

Result<void> run_bake(const RunOptions& options) {
  const Cli& cli = options.cli;
  start_phase_timing();
  if (auto created = create_dir_all(cli.out); !created)
    return std::unexpected(std::move(created).error().context(
        fmt::format("create --out `{}`", lossy_utf8(cli.out))));

  STAVEMOOR_ASSIGN_OR_RETURN(const DatDirCheck archives, run_preflight(cli.dat_dir));
  std::optional<PhaseScope> region_phase(Phase::kRegion);
  STAVEMOOR_ASSIGN_OR_RETURN(const dat::file_type::Region region,
                             load_region(archives.portal, options.region_id));
  region_phase.reset();

  SceneCache scenes;
  MeshCache meshes;
  CachedSceneLookup scene_lookup(scenes, archives.portal);
  CachedMeshLookup mesh_lookup(meshes, archives.portal);
  RunState run{options, archives, region, meshes, scene_lookup, mesh_lookup, {}, 0, 0};
  run.placement_counts.reserve(options.landblocks.size());

  for (const std::uint16_t lb : options.landblocks) {
    STAVEMOOR_RETURN_IF_ERROR(bake_landblock(run, lb));
    throttle(cli.throttle_ms);
    ++run.processed;
    if (cli.verbose && run.processed % kProgressEvery == 0)
      log(LogLevel::kInfo, "progress: {}/{} LBs baked ({} skipped so far)", run.processed,
          options.landblocks.size(), run.skipped);
  }

  const std::uint64_t baked = run.placement_counts.size();
  STAVEMOOR_RETURN_IF_ERROR(write_manifest(
      cli.out, format_manifest({archives.portal_hash, archives.cell_hash, archives.local_hash,
                                options.region_id, baked, run.skipped, options.mode})));
  log_phase_timing();
  write_stderr(format_summary(baked, run.skipped, distribution_summary(run.placement_counts)));
  return {};
}

}  // namespace stavemoor::tools
