// The C interface over a whole bake: stavemoor_bake_world.
#include <fmt/format.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "c_support.h"
#include "stavemoor.h"
#include "stavemoor/bake_dir/bake_world.h"
#include "stavemoor/common/version.h"

using namespace stavemoor::c_interface;
namespace bd = stavemoor::bake_dir;

namespace {

// The C progress callback, remembering whether it asked to stop.
class ProgressObserver : public bd::BakeObserver {
 public:
  ProgressObserver(stavemoor_bake_progress_fn progress, void* user)
      : progress_(progress), user_(user) {}

  // Without a callback the bake runs through. Otherwise a 0 from the callback means go on and any
  // other value ends the bake, and the flag records that the stop came from the caller. It is
  // never cleared, so an observer serves one bake.
  bool landblock_done(const bd::BakeProgress& progress) override {
    if (progress_ == nullptr || progress_(user_, progress.done, progress.total) == 0) return true;
    stopped_ = true;
    return false;
  }

  bool stopped() const { return stopped_; }

 private:
  stavemoor_bake_progress_fn progress_;
  void* user_;
  bool stopped_ = false;
};

}  // namespace

extern "C" {

stavemoor_status stavemoor_bake_world(const char* dat_dir, const char* out_dir,
                                      const stavemoor_bake_world_options* options,
                                      stavemoor_bake_summary* summary) {
  // Cleared before the first check, so every early return and every exception leaves zeros.
  if (summary != nullptr) *summary = {};
  // Taken outside the lambda, where __func__ would name the lambda's own operator instead.
  const char* const fn = __func__;
  return guarded(fn, [&] {
    if (dat_dir == nullptr) return null_argument(fn, "dat_dir");
    if (out_dir == nullptr) return null_argument(fn, "out_dir");
    // The defaults fill in their own size, so they pass the same checks as a caller's struct.
    const stavemoor_bake_world_options given =
        options ? *options
                : stavemoor_bake_world_options{sizeof(stavemoor_bake_world_options),
                                               nullptr,
                                               0,
                                               STAVEMOOR_MODE_ACE_COMPAT,
                                               0,
                                               nullptr,
                                               nullptr,
                                               nullptr};
    if (given.size != sizeof(stavemoor_bake_world_options))
      return fail_argument(
          fmt::format("{}: options.size is {}, not sizeof(stavemoor_bake_world_options) ({})", fn,
                      given.size, sizeof(stavemoor_bake_world_options)));
    // A null list with a count of 0 is allowed: the range below is then empty. With any other
    // count it would read through null.
    if (given.landblocks == nullptr && given.landblock_count != 0)
      return null_argument(fn, "options.landblocks");
    const auto mode = to_mode(given.mode);
    if (!mode) return bad_mode(fn, given.mode);

    // The landblock list is copied in the caller's order, duplicates included. A region_id of 0
    // becomes STAVEMOOR_DEFAULT_REGION, 0x13000000.
    bd::BakeWorldOptions bake{
        .dat_dir = dat_dir,
        .out_dir = out_dir,
        .landblocks =
            std::vector<std::uint16_t>(given.landblocks, given.landblocks + given.landblock_count),
        .region_id = given.region_id != 0 ? given.region_id : STAVEMOOR_DEFAULT_REGION,
        .mode = *mode,
        .program = given.program != nullptr
                       ? std::string(given.program)
                       : fmt::format("stavemoor-c/{}", stavemoor::project_version()),
        .cancel = nullptr};
    // Checked ahead of the bake so that a refused option answers STAVEMOOR_INVALID_ARGUMENT,
    // whatever kind the error itself carries.
    if (auto refused = bd::check_bake_world_options(bake); !refused)
      return fail_argument(fmt::format("{}: {}", fn, refused.error().message()));

    // Outlives the bake call because a stop also comes back as an error report, and only this flag
    // tells it from a real failure.
    ProgressObserver observer(given.progress, given.user);
    auto report = bd::bake_world(bake, &observer);
    if (!report) {
      fail(report.error());
      return observer.stopped() ? STAVEMOOR_STOPPED : STAVEMOOR_ERROR;
    }
    if (summary != nullptr) {
      // There is one count per baked landblock, so counts of 3, 0 and 5 give baked 3 and
      // placements 8. The 64-bit seed sets the type of the sum; a plain 0 would add up in int.
      summary->baked = report->placement_counts.size();
      summary->skipped = static_cast<size_t>(report->skipped);
      summary->placements = std::accumulate(report->placement_counts.begin(),
                                            report->placement_counts.end(), std::uint64_t{0});
    }
    return STAVEMOOR_OK;
  });
}

}  // extern "C"
