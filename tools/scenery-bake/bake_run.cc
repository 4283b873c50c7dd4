/*
 * Carries a bake from the output directory to the printed summary. `run_bake` creates the
 * directory, runs the pre-flight, builds the baker from two of the archives and passes the
 * landblocks in order to `bake_landblock`, which loads, places and writes each one and records
 * either its placement count or a skip in the shared `RunState`. The archives are then compared
 * with their earlier identity, and only after that is the manifest written, so an error before
 * that point ends the run without writing one.
 */
#include "bake_run.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "logging.h"
#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/output_file.h"
#include "phase_timing.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "preflight.h"
#include "summary.h"
#include "stavemoor/common/text.h"
#include "common/write_stderr.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/dat/landblock.h"

namespace stavemoor::tools {

using namespace bake_dir;
namespace {

constexpr std::uint64_t kProgressEvery = 25;

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p: an existing directory is fine, an existing file of the name is
// the mkdir error ("File exists").
Result<void> create_dir_all(const std::string& path) {
  // An empty path counts as created. The recursion never arrives here with one, because an empty
  // parent is refused below.
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    // Saved first, because the `stat` in `is_directory` may overwrite errno.
    const int error = errno;
    if (is_directory(path)) return {};
    return std::unexpected(Error::from_errno(error));
  }
  // Only ENOENT gets this far, so the parents are made first: for `a/b/c` with just `a` present,
  // the call recurses into `a/b` and then makes `c`. A path that is its own parent, such as `/`,
  // would recurse forever without the test below.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (parent.empty() || parent == path) return std::unexpected(Error("failed to create whole tree"));
  STAVEMOOR_RETURN_IF_ERROR(create_dir_all(parent));
  if (mkdir(path.c_str(), 0777) == 0) return {};
  // The directory can exist by now: with `x` missing, `x/y/` has the parent `x/y`, which the
  // recursion has already made, so this mkdir fails although the result is the wanted one.
  const int error = errno;
  if (is_directory(path)) return {};
  return std::unexpected(Error::from_errno(error));
}

// Everything the loop carries from one landblock to the next.
struct RunState {
  const RunOptions& options;
  baker::Baker& baker;
  std::vector<std::uint64_t> placement_counts;  // one per baked landblock
  std::uint64_t skipped = 0;
  std::uint64_t processed = 0;
};

// The sidecar's hashing, charged to its own phase.
class SidecarHashingTimer : public bake_dir::DigestTimer {
 public:
  void start() override { scope_.emplace(Phase::kSidecarHashing); }
  void stop() override { scope_.reset(); }

 private:
  // Engaged between `start` and `stop`; destroying the scope is what ends the phase.
  std::optional<PhaseScope> scope_;
};

Result<void> bake_landblock(RunState& run, std::uint16_t lb) {
  std::optional<PhaseScope> phase(Phase::kLandblockRecords);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::optional<baker::LandblockInputs> inputs,
                             run.baker.load_landblock(lb));
  // A landblock without its terrain record is no error. It adds to `skipped` and leaves
  // `placement_counts` alone, so in a completed run the two together account for every listed
  // landblock.
  if (!inputs) {
    log(LogLevel::kWarn, "LB 0x{:04X}: CellLandblock 0x{:08X} not in cell.dat — skipping", lb,
        dat::landblock::cell_landblock_id(lb));
    ++run.skipped;
    return {};
  }
  // A LandblockInfo that fails to parse only warns; placement still goes ahead with the inputs
  // that were loaded.
  if (inputs->buildings_error)
    log(LogLevel::kWarn, "LB 0x{:04X}: LandblockInfo 0x{:08X} parse failed: {}", lb,
        dat::landblock::landblock_info_id(lb), inputs->buildings_error->to_string());

  // `emplace` destroys the previous scope before it builds the next, so the record phase closes
  // before placement is timed.
  phase.emplace(Phase::kPlacement);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<scenery_bake::Placement> placements,
                             run.baker.place(*inputs, run.options.mode));

  phase.emplace(Phase::kWriting);
  SidecarHashingTimer hashing;
  STAVEMOOR_ASSIGN_OR_RETURN(
      const std::string path,
      bake_dir::write_placement_file(lb, placements, run.options.cli.out, &hashing));
  // The outer test spares the path conversion, which would otherwise run even when `log` drops the
  // line.
  if (log_enabled(LogLevel::kDebug))
    log(LogLevel::kDebug, "LB 0x{:04X}: {} placements ({} buildings collide-blocking) → {}", lb,
        placements.size(), inputs->footprints.size(), lossy_utf8(path));
  // Counted only once the file has been written. A landblock listed twice is counted twice.
  run.placement_counts.push_back(placements.size());
  return {};
}

// The digests describe the archives as they were hashed; an archive written,
// truncated or replaced since then may have given placements from other bytes.
Result<void> check_unchanged(const dat::DatDatabase& archive, const baker::ArchiveFile& file,
                             const std::string& dat_dir) {
  const std::string path = lossy_utf8(join_path(dat_dir, file.file_name));
  const auto now = archive.current_identity();
  if (!now)
    return std::unexpected(now.error().to_error().context(fmt::format("stat {}", path)));
  if (*now != archive.identity())
    return std::unexpected(Error(fmt::format(
        "{} changed during the bake: `{}` is no longer the file that was hashed and read",
        file.short_name, path)));
  return {};
}

// Values above the signed 64-bit maximum are clamped; the cast would otherwise make them negative,
// and `sleep_for` does not wait for a negative time.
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
  // A regular file at --out fails here with the system's "File exists": the
  // report's shape is part of the command's contract, so no line is added.
  if (auto created = create_dir_all(cli.out); !created)
    return std::unexpected(std::move(created).error().context(
        fmt::format("create --out `{}`", lossy_utf8(cli.out))));

  STAVEMOOR_ASSIGN_OR_RETURN(DatDirCheck archives, run_preflight(cli.dat_dir));
  std::optional<PhaseScope> region_phase(Phase::kRegion);
  // The portal and cell archives move into the baker and are reached through it from here on.
  // `archives` keeps the local archive and the three hashes, which the checks and the manifest
  // still need.
  STAVEMOOR_ASSIGN_OR_RETURN(
      baker::Baker baker, baker::Baker::from_archives(std::move(archives.portal),
                                                      std::move(archives.cell), options.region_id));
  // Closes the Region phase here; the optional would otherwise keep it open until the function
  // returns.
  region_phase.reset();

  RunState run{options, baker, {}, 0, 0};
  run.placement_counts.reserve(options.landblocks.size());
  for (const std::uint16_t lb : options.landblocks) {
    STAVEMOOR_RETURN_IF_ERROR(bake_landblock(run, lb));
    // Runs after skipped landblocks and after the last one too.
    throttle(cli.throttle_ms);
    ++run.processed;
    // Counts skipped landblocks as well. With 60 landblocks it reports at 25 and 50, and the end
    // is left to the summary.
    if (cli.verbose && run.processed % kProgressEvery == 0)
      log(LogLevel::kInfo, "progress: {}/{} LBs baked ({} skipped so far)", run.processed,
          options.landblocks.size(), run.skipped);
  }

  STAVEMOOR_RETURN_IF_ERROR(check_unchanged(baker.portal(), baker::kPortalArchive, cli.dat_dir));
  STAVEMOOR_RETURN_IF_ERROR(check_unchanged(baker.cell(), baker::kCellArchive, cli.dat_dir));
  // The baker never receives this archive, but the manifest records its hash, so it has to be
  // unchanged as well.
  STAVEMOOR_RETURN_IF_ERROR(check_unchanged(archives.local, baker::kLocalArchive, cli.dat_dir));

  const std::uint64_t baked = run.placement_counts.size();
  STAVEMOOR_RETURN_IF_ERROR(write_manifest(
      cli.out, baker::ManifestFields{.portal_hash = archives.portal_hash,
                                     .cell_hash = archives.cell_hash,
                                     .local_hash = archives.local_hash,
                                     .tool_version = bake_tool_version(),
                                     .region_id = options.region_id,
                                     .mode = options.mode,
                                     .baked = baked,
                                     .skipped = run.skipped}));
  log_phase_timing();
  write_stderr(format_summary(baked, run.skipped, distribution_summary(run.placement_counts)));
  return {};
}

}  // namespace stavemoor::tools
