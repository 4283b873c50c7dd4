// Progress of a long generation on stderr: a line per 5 % when stderr is not
// a terminal (logs stay short), one line rewritten in place when it is; a
// world written in a moment shows none.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "stavemoor/worldgen/generate_world.h"

namespace stavemoor::tools {
class ProgressLine;
}

namespace stavemoor::worldgen {

class Progress {
 public:
  enum class Style { kQuiet, kLines, kInPlace };
  // The style stderr calls for: in place on a terminal, lines otherwise.
  static Style detect();

  explicit Progress(Style style);
  ~Progress();
  Progress(Progress&&) noexcept;

  // The generation's progress callback.
  void operator()(const GenerateStep& step);

 private:
  void print(int percent, std::uint64_t done, std::string_view what);

  Style style_;
  std::optional<Style> shown_;  // decided at the first step, when the size is known
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unique_ptr<tools::ProgressLine> line_;  // kInPlace only
};

}  // namespace stavemoor::worldgen
