#include "worldgen/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/progress_line.h"

namespace stavemoor::worldgen {
namespace {

constexpr int kLineStep = 5;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

Progress::Style Progress::detect() {
  return ::isatty(STDERR_FILENO) ? Style::kInPlace : Style::kLines;
}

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
    if (percent / kLineStep > last_percent_ / kLineStep || last_percent_ < 0) print(percent, what);
    last_percent_ = percent;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (percent != last_percent_ && now - last_print_ >= kRedrawInterval) {
    print(percent, what);
    last_percent_ = percent;
    last_print_ = now;
  }
}

void Progress::finish() {
  if (style_ == Style::kQuiet) return;
  print(100, "done");
  line_.reset();  // keeps the last line
}

void Progress::print(int percent, std::string_view what) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = fmt::format("scenery-worldgen: {:3d}% {:8.1f} MiB {:6.1f} s  {}",
                                       percent, static_cast<double>(done_) / kMiB, seconds, what);
  if (line_) {
    line_->update(static_cast<std::size_t>(percent), 100, [&] { return line; });
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace stavemoor::worldgen
