/*
 * Runs one bake by handing the command's options to bake_world and turning the events it reports
 * into log lines, phase timing and pauses. The observer is passed in by pointer and lives on the
 * stack of run_bake for the length of that call. When bake_world succeeds, the timing is logged
 * first and the summary is written last.
 */
#include "bake_run.h"

#include <chrono>
#include <limits>
#include <thread>

#include "common/write_stderr.h"
#include "logging.h"
#include "phase_timing.h"
#include "stavemoor/bake_dir/bake_world.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/landblock.h"
#include "summary.h"

namespace stavemoor::tools {
namespace {

constexpr std::uint64_t kProgressEvery = 25;

void throttle(std::uint64_t millis) {
  if (millis == 0) return;
  constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Values above the signed 64-bit maximum are clamped first, since the cast would otherwise turn
  // them into a negative duration.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kLongest))));
}

// The bake's events as the command's log lines, its phases to the timing,
// and the throttle after each landblock.
class CommandObserver : public bake_dir::BakeObserver {
 public:
  explicit CommandObserver(const Cli& cli) : cli_(cli) {}

  void phase_entered(bake_dir::BakePhase phase) override { enter_phase(phase); }

  void preflight_passed(std::string_view portal, std::string_view cell,
                        std::string_view local) override {
    // Only the first 16 characters of each hash are logged; substr accepts shorter strings and
    // gives what is there.
    log(LogLevel::kInfo, "pre-flight ok: portal_hash={} cell_hash={} local_hash={}",
        portal.substr(0, 16), cell.substr(0, 16), local.substr(0, 16));
  }

  void landblock_skipped(std::uint16_t lb) override {
    log(LogLevel::kWarn, "LB 0x{:04X}: CellLandblock 0x{:08X} not in cell.dat — skipping", lb,
        dat::landblock::cell_landblock_id(lb));
  }

  void buildings_unreadable(std::uint16_t lb, const dat::DatError& error) override {
    log(LogLevel::kWarn, "LB 0x{:04X}: LandblockInfo 0x{:08X} parse failed: {}", lb,
        dat::landblock::landblock_info_id(lb), error.to_string());
  }

  void landblock_written(const bake_dir::WrittenLandblock& written) override {
    // log() tests the level itself, but its arguments are evaluated before the call. This outer
    // test spares the path conversion for each landblock when debug is off.
    if (log_enabled(LogLevel::kDebug))
      log(LogLevel::kDebug, "LB 0x{:04X}: {} placements ({} buildings collide-blocking) → {}",
          written.landblock, written.placements, written.footprints, lossy_utf8(written.path));
  }

  bool landblock_done(const bake_dir::BakeProgress& progress) override {
    throttle(cli_.throttle_ms);
    // Needs --verbose as well as a filter that passes INFO, so a module directive alone does not
    // bring these lines. They come at 25, 50, 75 and so on, after the pause for that landblock.
    if (cli_.verbose && progress.done % kProgressEvery == 0)
      log(LogLevel::kInfo, "progress: {}/{} LBs baked ({} skipped so far)", progress.done,
          progress.total, progress.skipped);
    return true;
  }

 private:
  // A reference, not a copy: the Cli must outlive the observer, as the one inside run_bake's
  // options does.
  const Cli& cli_;
};

}  // namespace

Result<void> run_bake(const RunOptions& options) {
  const Cli& cli = options.cli;
  start_phase_timing();
  CommandObserver observer(cli);
  // On an error this returns at once, so neither the timing nor the summary below is written.
  STAVEMOOR_ASSIGN_OR_RETURN(
      const bake_dir::BakeWorldReport report,
      bake_dir::bake_world(bake_dir::BakeWorldOptions{.dat_dir = cli.dat_dir,
                                                      .out_dir = cli.out,
                                                      .landblocks = options.landblocks,
                                                      .region_id = options.region_id,
                                                      .mode = options.mode,
                                                      .program = command_identity()},
                           &observer));
  log_phase_timing();
  // Written straight to stderr and not through the logger, so no level or filter hides the
  // summary.
  write_stderr(format_summary(report.placement_counts.size(), report.skipped,
                              distribution_summary(report.placement_counts)));
  return {};
}

}  // namespace stavemoor::tools
