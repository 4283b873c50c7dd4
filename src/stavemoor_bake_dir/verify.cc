/*
 * Checks a bake directory as a whole and gathers what is wrong with it into one sorted report. The
 * names in the directory are sorted first, then the manifest is read, since the archive digests,
 * the region and the mode for baking again all come from it. The landblocks are then shared out
 * among threads, each writing its verdict into a slot of its own, and the verdicts are merged
 * after the threads are joined. Faults in the bake's files become problems in the report; an
 * unlistable directory, unreadable archives or a cancellation end the run with an error.
 */
#include "stavemoor/bake_dir/verify.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/dat_database.h"
#include "verify_landblock.h"

namespace stavemoor::bake_dir {
namespace {

// What the directory holds, by name.
struct Listing {
  // Keyed by number, so a placement file and its sidecar meet in one entry whichever name is
  // listed first.
  std::map<std::uint16_t, LandblockFiles> landblocks;
  bool manifest = false;
  std::vector<VerifyProblem> problems;  // names that are themselves a problem
};

// The landblock of a sidecar's name.
std::optional<std::uint16_t> landblock_of_sidecar(std::string_view name) {
  if (!name.ends_with(baker::kSidecarSuffix)) return std::nullopt;
  return baker::landblock_of_placement_file(
      name.substr(0, name.size() - baker::kSidecarSuffix.size()));
}

bool is_bake_file_name(std::string_view name) {
  return name == baker::kManifestName || baker::landblock_of_placement_file(name) ||
         landblock_of_sidecar(name);
}

// Exact names are tried before suffixes, so the last branch sees only misspelt ones:
// `0xa9b4.scenery.jsonl` has lower-case digits, gives no landblock, and is reported instead of
// being checked.
void classify(Listing& listing, std::string_view name) {
  static const std::string sidecar_suffix =
      std::string(baker::kPlacementSuffix) + std::string(baker::kSidecarSuffix);
  if (name == baker::kManifestName) {
    listing.manifest = true;
  } else if (const auto lb = baker::landblock_of_placement_file(name)) {
    listing.landblocks[*lb].landblock = *lb;
    listing.landblocks[*lb].placement = true;
  } else if (const auto of_sidecar = landblock_of_sidecar(name)) {
    listing.landblocks[*of_sidecar].landblock = *of_sidecar;
    listing.landblocks[*of_sidecar].sidecar = true;
  } else if (name.ends_with(baker::kPartialSuffix) &&
             is_bake_file_name(name.substr(0, name.size() - baker::kPartialSuffix.size()))) {
    // The suffix alone is not enough: what precedes it must be a name the bake uses, so another
    // program's partial files go unreported.
    listing.problems.push_back({std::string(name), "left by an interrupted bake"});
  } else if (name.ends_with(baker::kPlacementSuffix) || name.ends_with(sidecar_suffix)) {
    listing.problems.push_back(
        {std::string(name),
         "not a placement file name (0x and four upper-case hexadecimal digits)"});
  }
  // Any other name is not the bake's, and not its business.
}

Result<Listing> list_directory(const BakeDir& dir) {
  Listing listing;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::string> names, dir.names());
  for (const std::string& name : names) classify(listing, name);
  return listing;
}

// An unreadable manifest is a finding, not a failed run. The empty result then turns off both the
// archive check and baking again, while the sidecar checks go on.
std::optional<baker::ManifestFields> check_manifest(const BakeDir& dir,
                                                    std::vector<VerifyProblem>& problems) {
  auto fields = read_manifest_fields(dir);
  if (!fields) {
    problems.push_back({std::string(baker::kManifestName), std::move(fields).error().what});
    return std::nullopt;
  }
  return std::move(*fields);
}

// Relaxed is enough: the flag publishes no other data, it only asks the threads to stop.
bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

Error cancellation() { return Error(ErrorKind::kCancelled, std::string(kVerifyCancelled)); }

Result<void> check_archives(const std::string& dat_dir, const baker::ManifestFields& manifest,
                            const std::atomic<bool>* cancel, std::vector<VerifyProblem>& problems) {
  // Matched with kArchiveFiles by index, so both must keep the same order and length.
  const std::string* recorded[] = {&manifest.portal_hash, &manifest.cell_hash,
                                   &manifest.local_hash};
  for (std::size_t i = 0; i < baker::kArchiveFiles.size(); ++i) {
    const std::string path = join_path(dat_dir, baker::kArchiveFiles[i].file_name);
    auto file = dat::open_archive_file(path);
    if (!file)
      return std::unexpected(
          file.error().to_error().context(fmt::format("sha256 {}", lossy_utf8(path))));
    auto digest = sha256_open_file(*file, cancel);
    // A stopped hash and a failed read both come back as an error, so the flag is asked again to
    // tell them apart. With the flag set, either one counts as a cancellation.
    if (!digest && cancelled(cancel)) return std::unexpected(cancellation());
    if (!digest)
      return std::unexpected(
          std::move(digest).error().context(fmt::format("sha256 {}", lossy_utf8(path))));
    if (*digest != *recorded[i])
      problems.push_back(
          {std::string(baker::kManifestName),
           fmt::format("records {} for {}, the archive in {} is {}", *recorded[i],
                       baker::kArchiveFiles[i].file_name, lossy_utf8(dat_dir), *digest)});
  }
  return {};
}

// Checks the landblocks on `jobs` threads (the caller's among them); results
// land by index, so their order never depends on who checked what.
class LandblockJobs {
 public:
  // Every verdict slot exists before a thread starts, so the vector never reallocates under them.
  // `items_` must stay declared ahead of `verdicts_`, whose size is taken from it. `dir` and
  // `progress` are kept by reference and must outlive this object.
  LandblockJobs(const BakeDir& dir, std::vector<LandblockFiles> items,
                const VerifyProgress& progress, const std::atomic<bool>* cancel)
      : dir_(dir),
        items_(std::move(items)),
        verdicts_(items_.size()),
        progress_(progress),
        cancel_(cancel) {}

  // Without a baker the files are only checked against their sidecars.
  void run_with(std::optional<baker::Baker> baker, scenery_bake::BakeMode mode) {
    std::optional<Replayer> replayer;
    // Replayer only refers to the baker, which is this call's own parameter and so outlives it.
    if (baker) replayer.emplace(Replayer{*baker, mode});
    ReadBuffers buffers;
    // Each fetch_add gives an index to one thread only. With 3 landblocks and 2 threads, 0, 1 and
    // 2 are checked, and the threads end on drawing 3 and 4.
    for (std::size_t i = next_.fetch_add(1); i < items_.size(); i = next_.fetch_add(1)) {
      // The index just drawn keeps an empty verdict, which is why verify_bake_dir discards the
      // verdicts of a cancelled run.
      if (cancelled(cancel_)) return;
      verdicts_[i] = check_landblock(dir_, items_[i], replayer ? &*replayer : nullptr, buffers);
      if (progress_) {
        // Counting and reporting share one lock, so the callback sees 1, 2, 3 in order and is
        // never entered by two threads at once. A slow callback holds up the others.
        const std::scoped_lock lock(progress_mutex_);
        progress_(++done_, items_.size());
      }
    }
  }

  // To be read only after run_jobs has returned, when no thread writes to them any more.
  std::vector<LandblockVerdict>& verdicts() { return verdicts_; }

 private:
  const BakeDir& dir_;
  std::vector<LandblockFiles> items_;
  std::vector<LandblockVerdict> verdicts_;
  const VerifyProgress& progress_;
  const std::atomic<bool>* cancel_;
  std::atomic<std::size_t> next_{0};
  std::mutex progress_mutex_;
  std::size_t done_ = 0;
};

Result<baker::Baker> open_baker(const std::string& dat_dir, const baker::ManifestFields& manifest) {
  auto baker = baker::Baker::open(dat_dir, manifest.region_id);
  if (!baker)
    return std::unexpected(std::move(baker).error().context("open the archives to bake again"));
  return baker;
}

// Runs `work` on `jobs` threads. With a manifest and archives, each job bakes
// with a baker of its own (a baker serves one thread); the first is opened
// before any work starts, so a failure to open them is the caller's error.
Result<void> run_jobs(LandblockJobs& work, std::size_t jobs, const std::string* dat_dir,
                      const baker::ManifestFields* manifest) {
  std::optional<baker::Baker> first;
  if (dat_dir) {
    STAVEMOOR_ASSIGN_OR_RETURN(baker::Baker opened, open_baker(*dat_dir, *manifest));
    first.emplace(std::move(opened));
  }
  // Joined when the vector is destroyed, so all landblocks are dealt with by the time this
  // returns. The helpers capture the arguments by reference and rely on that.
  std::vector<std::jthread> helpers;
  // Starts at 1 because the calling thread is itself a job: with `jobs` at 1 no helper is started.
  for (std::size_t j = 1; j < jobs; ++j) {
    helpers.emplace_back([&] {
      std::optional<baker::Baker> baker;
      if (dat_dir) {
        auto opened = open_baker(*dat_dir, *manifest);
        if (!opened) return;  // they opened for the first job, which takes this one's share
        baker.emplace(std::move(*opened));
      }
      // The default mode is a mere filler: without a manifest there is no baker either, and the
      // mode is used only with one.
      work.run_with(std::move(baker), manifest ? manifest->mode : scenery_bake::BakeMode{});
    });
  }
  work.run_with(std::move(first), manifest ? manifest->mode : scenery_bake::BakeMode{});
  return {};
}

}  // namespace

Error verify_jobs_refused(std::string_view typed) {
  return Error(
      fmt::format("jobs: expected a number from 1 to {}, got `{}`", kMaxVerifyJobs, typed));
}

Result<void> check_verify_options(const VerifyOptions& options) {
  if (options.dat_dir) STAVEMOOR_RETURN_IF_ERROR(baker::check_dat_dir(*options.dat_dir));
  if (options.jobs < 1 || options.jobs > kMaxVerifyJobs)
    return std::unexpected(verify_jobs_refused(std::to_string(options.jobs)));
  return {};
}

// Options are checked before the directory is opened, so a bad option is reported first. The other
// overload checks them again because it can be called directly.
Result<VerifyReport> verify_bake_dir(const VerifyOptions& options, const VerifyProgress& progress) {
  STAVEMOOR_RETURN_IF_ERROR(check_verify_options(options));
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir dir, BakeDir::open(options.out_dir));
  return verify_bake_dir(dir, options, progress);
}

Result<VerifyReport> verify_bake_dir(const BakeDir& dir, const VerifyOptions& options,
                                     const VerifyProgress& progress) {
  STAVEMOOR_RETURN_IF_ERROR(check_verify_options(options));
  STAVEMOOR_ASSIGN_OR_RETURN(Listing listing, list_directory(dir));

  VerifyReport report;
  std::vector<VerifyProblem> problems = std::move(listing.problems);
  if (listing.manifest)
    report.manifest = check_manifest(dir, problems);
  else
    problems.push_back({std::string(baker::kManifestName), "missing"});
  if (options.dat_dir && report.manifest) {
    STAVEMOOR_RETURN_IF_ERROR(
        check_archives(*options.dat_dir, *report.manifest, options.cancel, problems));
    // Says that the digests were compared, not that they matched; differences are among the
    // problems.
    report.archives_checked = true;
  }

  std::vector<LandblockFiles> items;
  for (const auto& [lb, files] : listing.landblocks) {
    items.push_back(files);
    report.placement_files += files.placement;
    report.sidecars += files.sidecar;
  }
  // Without a readable manifest neither region nor mode is known, so a requested replay is left
  // out.
  const bool replay = options.replay && options.dat_dir && report.manifest;
  // No more threads than landblocks, but at least one: 8 jobs for 3 landblocks give 3, and for
  // none give 1. The size has to be taken before `items` is moved below.
  const std::size_t jobs =
      std::min<std::size_t>(options.jobs, std::max<std::size_t>(items.size(), 1));
  LandblockJobs work(dir, std::move(items), progress, options.cancel);
  STAVEMOOR_RETURN_IF_ERROR(run_jobs(work, jobs, replay ? &*options.dat_dir : nullptr,
                                     report.manifest ? &*report.manifest : nullptr));
  // Has to come before the merge: landblocks not reached have empty verdicts, which would read as
  // free of problems.
  if (cancelled(options.cancel)) return std::unexpected(cancellation());
  for (LandblockVerdict& verdict : work.verdicts()) {
    problems.insert(problems.end(), std::make_move_iterator(verdict.problems.begin()),
                    std::make_move_iterator(verdict.problems.end()));
    report.replayed += verdict.compared;
  }
  // Stable, so the problems of one file stay in the order its checks found them.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const VerifyProblem& a, const VerifyProblem& b) { return a.file < b.file; });
  report.problems = std::move(problems);
  return report;
}

std::string format_problem(const VerifyProblem& problem) {
  return fmt::format("{}: {}", problem.file, problem.what);
}

std::string format_verify_summary(const VerifyReport& report) {
  std::string manifest = report.manifest
                             ? fmt::format("the manifest counts {} baked, {} skipped",
                                           report.manifest->baked, report.manifest->skipped)
                             : std::string("no usable manifest");
  return fmt::format("stavemoor verify: {} ({}), {}{}{}; {}\n",
                     counted(report.placement_files, "placement file", "placement files"), manifest,
                     counted(report.sidecars, "sidecar", "sidecars"),
                     report.archives_checked ? ", archives checked" : "",
                     report.replayed ? fmt::format(", {} baked again", report.replayed) : "",
                     counted(report.problems.size(), "problem", "problems"));
}

}  // namespace stavemoor::bake_dir
