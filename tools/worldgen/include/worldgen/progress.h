// Progress of a long generation on stderr: a line per 5 % when stderr is not
// a terminal (logs stay short), one line rewritten in place when it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace stavemoor::tools {
class ProgressLine;
}

namespace stavemoor::worldgen {

class Progress {
 public:
  enum class Style { kQuiet, kLines, kInPlace };
  // The style stderr calls for: in place on a terminal, lines otherwise.
  static Style detect();

  Progress(Style style, std::uint64_t expected_bytes);
  ~Progress();
  Progress(Progress&&) noexcept;

  // `bytes` more were written; `what` names the current step.
  void advance(std::uint64_t bytes, std::string_view what);
  // The final 100 % line.
  void finish();

 private:
  void print(int percent, std::string_view what);

  Style style_;
  std::uint64_t expected_;
  std::uint64_t done_ = 0;
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unique_ptr<tools::ProgressLine> line_;  // kInPlace only
};

}  // namespace stavemoor::worldgen
