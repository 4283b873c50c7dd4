/*
 * Splits a run's wall-clock time among its phases with one process-wide stopwatch: each switch
 * charges the elapsed slice to the phase being left. start_phase_timing has to come first, since
 * it decides whether timing is on; before that, or with timing off, the other two calls return
 * without reading the clock. The shared state has no lock.
 */
#include "phase_timing.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "logging.h"

namespace stavemoor::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the numeric value of Phase, so the order here has to follow that enum.
constexpr std::array<std::string_view, 8> kPhaseNames{
    "other",     "directory loads", "pre-flight hashing", "Region", "landblock records",
    "placement", "writing",         "sidecar hashing"};

struct Timing {
  bool enabled = false;
  Phase current = Phase::kOther;
  Clock::time_point start, last;
  std::array<Clock::duration, kPhaseNames.size()> spent{};

  // Charges the time since the last switch to the current phase.
  void switch_to(Phase next) {
    const Clock::time_point now = Clock::now();
    spent[static_cast<std::size_t>(current)] += now - last;
    last = now;
    current = next;
  }
};

Timing& timing() {
  static Timing t;
  return t;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void start_phase_timing() {
  Timing& t = timing();
  t = Timing{};
  t.enabled = log_enabled_by_name(LogLevel::kDebug, kTimingTarget);
  t.start = t.last = Clock::now();
}

void enter_phase(Phase phase) {
  if (timing().enabled) timing().switch_to(phase);
}

void log_phase_timing() {
  Timing& t = timing();
  if (!t.enabled) return;
  // Switching to the current phase charges the slice still open, so the parts add up to the total.
  t.switch_to(t.current);
  std::string line = fmt::format("timing: total {:.3f} s", seconds(t.last - t.start));
  for (std::size_t i = 1; i <= kPhaseNames.size(); ++i) {
    const std::size_t phase = i % kPhaseNames.size();  // "other" last
    line += fmt::format(", {} {:.3f} s", kPhaseNames[phase], seconds(t.spent[phase]));
  }
  log_line(LogLevel::kDebug, line);
}

}  // namespace stavemoor::tools
