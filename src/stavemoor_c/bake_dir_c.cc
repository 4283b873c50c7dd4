// The C interface over a bake directory: its landblocks, one landblock's
// placements read strictly, and verify.
#include <cstdint>
#include <utility>
#include <vector>

#include "c_support.h"
#include "stavemoor.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/verify.h"

// The directory stays open: every read goes through the same descriptor.
struct stavemoor_bake_dir {
  stavemoor::bake_dir::BakeDir opened;
  // Filled once at open and not changed by any function here, because callers hold raw pointers
  // into it.
  std::vector<std::uint16_t> landblocks;
};

using namespace stavemoor::c_interface;

extern "C" {

stavemoor_status stavemoor_bake_dir_open(const char* path, stavemoor_bake_dir** dir) {
  // Cleared before any check, so a caller that ignores the status finds null rather than a stale
  // handle.
  if (dir != nullptr) *dir = nullptr;
  // Taken outside the lambda, where __func__ would name the lambda's own call operator instead of
  // the C function.
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (path == nullptr) return null_argument(fn, "path");
    if (dir == nullptr) return null_argument(fn, "dir");
    auto opened = stavemoor::bake_dir::BakeDir::open(path);
    // "" is refused as the commands refuse an empty --bake: a slip, not a missing bake.
    if (!opened)
      return fail(opened.error(), *path == '\0' ? STAVEMOOR_INVALID_ARGUMENT : STAVEMOOR_ERROR);
    // Listed before the handle is allocated, so a failure here leaves the caller nothing to close.
    auto landblocks = opened->landblocks();
    if (!landblocks) return fail(landblocks.error());
    *dir = new stavemoor_bake_dir{std::move(*opened), std::move(*landblocks)};
    return STAVEMOOR_OK;
  });
}

// Null is accepted, as delete ignores it. Closing also ends the life of the array that
// stavemoor_bake_dir_landblocks handed out.
void stavemoor_bake_dir_close(stavemoor_bake_dir* dir) { delete dir; }

// Lends the handle's own list without copying it: the array must not be freed by the caller and is
// valid until the directory is closed.
stavemoor_status stavemoor_bake_dir_landblocks(const stavemoor_bake_dir* dir,
                                               const uint16_t** landblocks, size_t* count) {
  if (landblocks != nullptr) *landblocks = nullptr;
  if (count != nullptr) *count = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (landblocks == nullptr) return null_argument(fn, "landblocks");
    if (count == nullptr) return null_argument(fn, "count");
    *landblocks = dir->landblocks.data();
    *count = dir->landblocks.size();
    return STAVEMOOR_OK;
  });
}

stavemoor_status stavemoor_bake_dir_read(stavemoor_bake_dir* dir, uint16_t landblock,
                                         stavemoor_placement** placements, size_t* count) {
  if (placements != nullptr) *placements = nullptr;
  if (count != nullptr) *count = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (placements == nullptr) return null_argument(fn, "placements");
    if (count == nullptr) return null_argument(fn, "count");
    // Two layers come back: the outer one holds an error, the inner one is empty when there is
    // nothing for this landblock, which gets its own status rather than an error.
    auto read = dir->opened.read_placements(landblock);
    if (!read) return fail(read.error());
    if (!*read) return STAVEMOOR_NOT_FOUND;
    return hand_out(**read, placements, count);
  });
}

stavemoor_status stavemoor_bake_dir_verify(const stavemoor_bake_dir* dir, const char* dat_dir,
                                           int replay, unsigned jobs,
                                           stavemoor_problem_fn on_problem, void* user,
                                           size_t* problems) {
  if (problems != nullptr) *problems = 0;
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dir == nullptr) return null_argument(fn, "dir");
    if (replay != 0 && dat_dir == nullptr)
      return fail_argument(fmt::format("{}: replay needs the archives (`dat_dir` is NULL)", fn));
    stavemoor::bake_dir::VerifyOptions options;
    if (dat_dir != nullptr) options.dat_dir = dat_dir;
    options.replay = replay != 0;
    options.jobs = jobs;
    // Checked ahead of the run so that unusable options come back as an argument error, not as a
    // failed verify.
    if (auto refused = stavemoor::bake_dir::check_verify_options(options); !refused)
      return fail_argument(fmt::format("{}: {}", fn, refused.error().message()));
    // Through the handle: the directory verified is the one opened, even if
    // its path has since been renamed or replaced.
    auto report = stavemoor::bake_dir::verify_bake_dir(dir->opened, options);
    if (!report) return fail(report.error());
    // Set before the callbacks run, so it is the full total even when they stop early: with 5
    // problems and a stop at the second, the count is 5 and the status STAVEMOOR_STOPPED. Without
    // a stop, problems found still end in STAVEMOOR_OK, so callers must look at the count.
    if (problems != nullptr) *problems = report->problems.size();
    // Both strings belong to the report, which dies on return, so a callback must copy what it
    // wants to keep.
    if (on_problem != nullptr) {
      for (const auto& problem : report->problems)
        if (on_problem(user, problem.file.c_str(), problem.what.c_str()) != 0)
          return STAVEMOOR_STOPPED;
    }
    return STAVEMOOR_OK;
  });
}

}  // extern "C"
