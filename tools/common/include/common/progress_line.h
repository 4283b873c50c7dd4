// Progress of a long run on stderr as one line rewritten in place, shown
// only when stderr is a terminal (logs and pipes stay clean), redrawn at
// most five times a second and always for the last step.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace stavemoor::tools {

class ProgressLine {
 public:
  // What the line becomes when the progress object is dropped: wiped, or
  // kept as the last state with a line feed.
  enum class End { kClear, kKeep };

  // On when stderr is a terminal.
  explicit ProgressLine(End end = End::kClear);
  ProgressLine(End end, bool on);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  [[nodiscard]] bool on() const { return on_; }

  // Step `done` of `total`; `text` is asked for the line only when it is drawn.
  void update(std::size_t done, std::size_t total, const std::function<std::string()>& text);

 private:
  End end_;
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace stavemoor::tools
