/*
 * Turns the steps of a generation into percentages on stderr. The first step settles the display
 * for the whole run, and later steps keep that choice. Unfinished steps are then compared with the
 * previous percentage, so that only a large enough change is printed.
 */
#include "progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/progress_line.h"

namespace stavemoor::worldgen {
namespace {

constexpr int kLineStep = 5;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
// A world written in a moment needs no progress display.
constexpr std::uint64_t kShortRun = 64 << 20;

}  // namespace

Progress::Style Progress::detect() {
  return ::isatty(STDERR_FILENO) ? Style::kInPlace : Style::kLines;
}

Progress::Progress(Style style) : style_(style) {}
// Defined here because unique_ptr needs the complete ProgressLine to delete it, and the header
// only declares it.
Progress::~Progress() = default;
Progress::Progress(Progress&&) noexcept = default;

void Progress::operator()(const GenerateStep& step) {
  if (!shown_) {
    shown_ = step.expected_bytes < kShortRun ? Style::kQuiet : style_;
    if (*shown_ == Style::kInPlace)
      line_ = std::make_unique<tools::ProgressLine>(tools::ProgressLine::End::kKeep, true);
  }
  if (*shown_ == Style::kQuiet) return;
  if (step.finished) {
    print(100, step.done_bytes, step.step);
    line_.reset();  // keeps the last line
    return;
  }
  // Estimates can fall short: hold at 99 % until the end.
  const std::uint64_t expected = std::max<std::uint64_t>(step.expected_bytes, 1);
  // Multiplying first matters in integer division: 30 MiB of 120 MiB gives 25, while dividing
  // first would give 0.
  const int percent =
      static_cast<int>(std::min<std::uint64_t>(step.done_bytes * 100 / expected, 99));
  if (*shown_ == Style::kLines) {
    // Entering a higher 5 % band prints one line: 4 to 5 does, 5 to 9 does not. The second test
    // serves the first step, since -1 / 5 truncates to 0 and a start below 5 % would print
    // nothing.
    if (percent / kLineStep > last_percent_ / kLineStep || last_percent_ < 0)
      print(percent, step.done_bytes, step.step);
    last_percent_ = percent;
    return;
  }
  // The line itself holds redraws to a few a second.
  if (percent != last_percent_) print(percent, step.done_bytes, step.step);
  last_percent_ = percent;
}

void Progress::print(int percent, std::uint64_t done, std::string_view what) {
  const auto text = [&] {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return fmt::format("scenery-worldgen: {:3d}% {:8.1f} MiB {:6.1f} s  {}", percent,
                       static_cast<double>(done) / kBytesPerMiB, seconds, what);
  };
  if (line_) {
    line_->update(static_cast<std::size_t>(percent), 100, text);
    return;
  }
  std::fprintf(stderr, "%s\n", text().c_str());
  std::fflush(stderr);
}

}  // namespace stavemoor::worldgen
