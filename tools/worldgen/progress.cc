/*
 * Turns byte counts into a percentage on stderr, redrawn in place on a terminal and written as
 * separate lines when stderr goes elsewhere. Calls to advance() add up the bytes and decide
 * whether the change is worth showing, while print() serves both styles. finish() must come last,
 * since advance() never goes past 99 %.
 */
#include "worldgen/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/progress_line.h"

namespace stavemoor::worldgen {
namespace {

constexpr int kLineStep = 5;
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

Progress::Style Progress::detect() {
  return ::isatty(STDERR_FILENO) ? Style::kInPlace : Style::kLines;
}

// An estimate of 0 is raised to 1, because advance() divides by it.
Progress::Progress(Style style, std::uint64_t expected_bytes)
    : style_(style), expected_(std::max<std::uint64_t>(expected_bytes, 1)) {
  if (style_ == Style::kInPlace)
    line_ = std::make_unique<tools::ProgressLine>(tools::ProgressLine::End::kKeep, true);
}

Progress::~Progress() = default;
Progress::Progress(Progress&&) noexcept = default;

void Progress::advance(std::uint64_t bytes, std::string_view what) {
  done_ += bytes;
  if (style_ == Style::kQuiet) return;
  // Estimates can fall short: hold at 99 % until finish().
  const int percent = static_cast<int>(std::min<std::uint64_t>(done_ * 100 / expected_, 99));
  if (style_ == Style::kLines) {
    // A line appears when a multiple of 5 is reached or passed: 4 to 5 prints, 5 to 9 does not,
    // and 9 to 21 prints once.
    if (percent / kLineStep > last_percent_ / kLineStep || last_percent_ < 0) print(percent, what);
    last_percent_ = percent;
    return;
  }
  // The line itself holds redraws to a few a second.
  if (percent != last_percent_) print(percent, what);
  last_percent_ = percent;
}

void Progress::finish() {
  if (style_ == Style::kQuiet) return;
  print(100, "done");
  line_.reset();  // keeps the last line
}

void Progress::print(int percent, std::string_view what) {
  const auto text = [&] {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return fmt::format("scenery-worldgen: {:3d}% {:8.1f} MiB {:6.1f} s  {}", percent,
                       static_cast<double>(done_) / kMiB, seconds, what);
  };
  if (line_) {
    line_->update(static_cast<std::size_t>(percent), 100, text);
    return;
  }
  std::fprintf(stderr, "%s\n", text().c_str());
  std::fflush(stderr);
}

}  // namespace stavemoor::worldgen
