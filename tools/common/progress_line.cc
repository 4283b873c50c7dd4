#include "common/progress_line.h"

#include <unistd.h>

#include "common/write_stderr.h"

namespace stavemoor::tools {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(End end) : ProgressLine(end, ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::ProgressLine(End end, bool on) : end_(end), on_(on) {}

ProgressLine::~ProgressLine() {
  if (shown_) write_stderr(end_ == End::kClear ? "\r\033[K" : "\n");
}

void ProgressLine::update(std::size_t done, std::size_t total,
                          const std::function<std::string()>& text) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done != total && shown_ && now - last_ < kRedrawInterval) return;
  last_ = now;
  shown_ = true;
  // The text, then the rest of the terminal line wiped of a longer earlier one.
  write_stderr("\r" + text() + "\033[K");
}

}  // namespace stavemoor::tools
