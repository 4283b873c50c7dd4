/*
 * Runs a bake from archives to a directory of placement files closed by a manifest. bake_world
 * makes the directory, runs the pre-flight, builds the Baker from the portal and cell archives
 * that came out of it, and passes each listed landblock to bake_landblock, which loads, places and
 * writes. RunState carries the Baker, the observer, the phase tracker and the growing report
 * through that loop. The manifest comes last, after the archives are found unchanged, so a new one
 * appears only for a run that got through its whole list. Cancellation leaves through one helper,
 * which also removes an earlier manifest.
 */
#include "stavemoor/bake_dir/bake_world.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "phase_scope.h"
#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/bake_dir/preflight.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/text.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::bake_dir {
namespace {

// stat follows links, so a link to a directory counts as one; a path that cannot be examined does
// not.
bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p: an existing directory is fine, an existing file of the name is
// the mkdir error ("File exists").
Result<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0777) == 0) return {};
  // ENOENT means a parent is missing and is handled below. For other errors errno is saved first,
  // because the stat inside is_directory may overwrite it.
  if (errno != ENOENT) {
    const int error = errno;
    if (is_directory(path)) return {};
    return std::unexpected(Error::from_errno(error));
  }
  // For "a/b/c" with nothing there yet, the calls go down to "a", which mkdir can make, then "a/b"
  // and "a/b/c" are made as they return. An empty parent, or one equal to the path, ends the
  // descent with an error.
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (parent.empty() || parent == path)
    return std::unexpected(Error("failed to create whole tree"));
  STAVEMOOR_RETURN_IF_ERROR(create_dir_all(parent));
  if (mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  // The directory can exist by now without this call having made it: for "a/b/" the parent is
  // "a/b", so the second mkdir finds it already there. Another process may also have made it in
  // between.
  if (is_directory(path)) return {};
  return std::unexpected(Error::from_errno(error));
}

// The observer every event goes to: the caller's, or one that ignores them.
BakeObserver& observer_or_default(BakeObserver* observer) {
  static BakeObserver ignoring;
  return observer ? *observer : ignoring;
}

// Everything the loop carries from one landblock to the next.
struct RunState {
  // The references point at bake_world's arguments and locals, so a RunState must not outlive that
  // call.
  const BakeWorldOptions& options;
  BakeObserver& observer;
  PhaseTracker& phases;
  baker::Baker& baker;
  BakeWorldReport report;
};

// The sidecar's hashing, charged to its own phase.
class SidecarHashingTimer : public DigestTimer {
 public:
  explicit SidecarHashingTimer(PhaseTracker& phases) : phases_(phases) {}
  void start() override { scope_.emplace(phases_, BakePhase::kSidecarHashing); }
  void stop() override { scope_.reset(); }

 private:
  PhaseTracker& phases_;
  // Optional so that one timer can open and close the phase repeatedly, a scope for each start and
  // stop.
  std::optional<PhaseScope> scope_;
};

// Bakes one landblock in three phases: load its records, place, write. Success covers both a
// written and a skipped landblock; an error ends the whole bake.
Result<void> bake_landblock(RunState& run, std::uint16_t lb) {
  std::optional<PhaseScope> phase(std::in_place, run.phases, BakePhase::kLandblockRecords);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::optional<baker::LandblockInputs> inputs,
                             run.baker.load_landblock(lb));
  // Skipping adds no entry to placement_counts, so after a full run its size plus `skipped` equals
  // the length of the list.
  if (!inputs) {
    run.observer.landblock_skipped(lb);
    ++run.report.skipped;
    return {};
  }
  // Reported but not fatal: placement goes on with the inputs that were loaded.
  if (inputs->buildings_error) run.observer.buildings_unreadable(lb, *inputs->buildings_error);

  // emplace destroys the old scope before it builds the new one, so the phases follow each other
  // instead of nesting.
  phase.emplace(run.phases, BakePhase::kPlacement);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<scenery_bake::Placement> placements,
                             run.baker.place(*inputs, run.options.mode));

  phase.emplace(run.phases, BakePhase::kWriting);
  // Declared after `phase` and so destroyed before it: a hashing scope still open on an early
  // return closes inside the writing phase it interrupted.
  SidecarHashingTimer hashing(run.phases);
  STAVEMOOR_ASSIGN_OR_RETURN(const std::string path,
                             write_placement_file(lb, placements, run.options.out_dir, &hashing));
  // WrittenLandblock holds `path` by reference to this function's local, so an observer that wants
  // it after the call must copy it.
  run.observer.landblock_written(
      WrittenLandblock{lb, placements.size(), inputs->footprints.size(), path});
  run.report.placement_counts.push_back(placements.size());
  return {};
}

// The digests describe the archives as they were hashed; an archive written,
// truncated or replaced since then may have given placements from other bytes.
Result<void> check_unchanged(const dat::DatDatabase& archive, const baker::ArchiveFile& file,
                             const std::string& dat_dir) {
  const std::string path = lossy_utf8(join_path(dat_dir, file.file_name));
  const auto now = archive.current_identity();
  if (!now) return std::unexpected(now.error().to_error().context(fmt::format("stat {}", path)));
  // The error carries two wordings, alike but for the archive's name: short_name in the message
  // itself, file_name in the user words.
  if (*now != archive.identity())
    return std::unexpected(
        Error(fmt::format(
                  "{} changed during the bake: `{}` is no longer the file that was hashed and read",
                  file.short_name, path))
            .with_user_words(fmt::format(
                "{} changed during the bake: `{}` is no longer the file that was hashed and read",
                file.file_name, path)));
  return {};
}

// Relaxed order is enough because the flag is the whole message: no other data is read on the
// strength of it. Null means there is no flag to watch.
bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A cancelled bake takes the manifest of an earlier one with it: the
// directory now holds a mix no manifest describes.
std::unexpected<Error> cancellation(const std::string& out_dir) {
  const std::string path = join_path(out_dir, baker::kManifestName);
  // A manifest that was never there is no failure. If removal fails for another reason, that error
  // is returned with the cancellation message as its outermost context, so the caller still learns
  // the bake was cancelled.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(Error::from_errno(errno)
                               .context(fmt::format("remove {}", lossy_utf8(path)))
                               .context(std::string(kBakeCancelled)));
  return std::unexpected(Error(ErrorKind::kCancelled, std::string(kBakeCancelled)));
}

Result<void> check_program(const std::string& program) {
  if (!baker::is_tool_identity(program))
    return std::unexpected(
        Error(ErrorKind::kUsage,
              fmt::format("program: expected an identity of the form name/1.2.3, got `{}`",
                          lossy_utf8(program))));
  return {};
}

}  // namespace

Result<void> check_bake_world_options(const BakeWorldOptions& options) {
  STAVEMOOR_RETURN_IF_ERROR(baker::check_dat_dir(options.dat_dir));
  if (options.out_dir.empty())
    return std::unexpected(Error(ErrorKind::kUsage, "out_dir `` is not a directory name"));
  return check_program(options.program);
}

Result<BakeWorldReport> bake_world(const BakeWorldOptions& options, BakeObserver* given) {
  // Checked before the directory is made, so a malformed identity leaves nothing behind on disk.
  STAVEMOOR_RETURN_IF_ERROR(check_program(options.program));
  BakeObserver& observer = observer_or_default(given);
  PhaseTracker phases{&observer};
  // A regular file at the output directory fails here with the system's
  // "File exists": the report's shape is part of the command's contract.
  if (auto created = create_dir_all(options.out_dir); !created)
    return std::unexpected(
        std::move(created)
            .error()
            .context(fmt::format("create --out `{}`", lossy_utf8(options.out_dir)))
            .or_kind(ErrorKind::kOutputNotWritable));

  auto checked = run_preflight(options.dat_dir, &observer, options.cancel);
  // Tested ahead of the pre-flight's own result: a cancel during hashing may surface there as an
  // error, and it has to be reported as a cancellation and remove the old manifest.
  if (cancelled(options.cancel)) return cancellation(options.out_dir);
  if (!checked) return std::unexpected(std::move(checked).error());
  DatDirCheck& archives = *checked;
  observer.preflight_passed(archives.portal_hash, archives.cell_hash, archives.local_hash);

  std::optional<PhaseScope> region_phase(std::in_place, phases, BakePhase::kRegion);
  // Only `portal` and `cell` are moved out of `archives`; its hashes and `local` stay in use until
  // the manifest is written.
  STAVEMOOR_ASSIGN_OR_RETURN(
      baker::Baker baker, baker::Baker::from_archives(std::move(archives.portal),
                                                      std::move(archives.cell), options.region_id));
  region_phase.reset();

  RunState run{options, observer, phases, baker, {}};
  // The list length is an upper bound, since skipped landblocks add no count.
  run.report.placement_counts.reserve(options.landblocks.size());
  BakeProgress progress{0, options.landblocks.size(), 0};
  for (const std::uint16_t lb : options.landblocks) {
    // The flag is looked at between landblocks, not inside bake_landblock, so the one in progress
    // is finished first.
    if (cancelled(options.cancel)) return cancellation(options.out_dir);
    STAVEMOOR_RETURN_IF_ERROR(bake_landblock(run, lb));
    ++progress.done;
    // With three landblocks of which the second has no terrain record, the observer sees done 2,
    // total 3, skipped 1 after the second.
    progress.skipped = run.report.skipped;
    if (!observer.landblock_done(progress)) return cancellation(options.out_dir);
  }
  // Catches a cancel set during the last landblock, or an empty list. From here on the flag is not
  // read again, and the bake runs to its end or to an error.
  if (cancelled(options.cancel)) return cancellation(options.out_dir);

  // These checks belong after the last placement and before the manifest: earlier, a change during
  // the loop would be missed; later, the manifest would already vouch for the digests. The local
  // archive is included because its digest is recorded too.
  STAVEMOOR_RETURN_IF_ERROR(
      check_unchanged(baker.portal(), baker::kPortalArchive, options.dat_dir));
  STAVEMOOR_RETURN_IF_ERROR(check_unchanged(baker.cell(), baker::kCellArchive, options.dat_dir));
  STAVEMOOR_RETURN_IF_ERROR(check_unchanged(archives.local, baker::kLocalArchive, options.dat_dir));

  // The tool line joins both identities: a program of "name/1.2.3" makes it end in " +
  // name/1.2.3". A landblock listed twice counts twice in `baked` or `skipped`.
  STAVEMOOR_RETURN_IF_ERROR(write_manifest(
      options.out_dir,
      baker::ManifestFields{
          .portal_hash = archives.portal_hash,
          .cell_hash = archives.cell_hash,
          .local_hash = archives.local_hash,
          .tool_version = fmt::format("{} + {}", scenery_bake::library_identity(), options.program),
          .region_id = options.region_id,
          .mode = options.mode,
          .baked = run.report.placement_counts.size(),
          .skipped = run.report.skipped}));
  // The report is a member of `run`, which a plain return would copy, so it is moved explicitly.
  return std::move(run.report);
}

}  // namespace stavemoor::bake_dir
