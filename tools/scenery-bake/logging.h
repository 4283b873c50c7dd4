// The command's logger: "[<UTC time> <LEVEL> scenery_bake] message" lines on
// stderr, filtered by a global level and per-module directives from the environment.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace stavemoor::tools {

enum class LogLevel { kError = 1, kWarn, kInfo, kDebug, kTrace };

// The module (and log target) of every line the command writes.
inline constexpr std::string_view kLogTarget = "scenery_bake";

// Reads the filter and colour-style variables and sets the global level
// (INFO with --verbose, WARN otherwise), keeping per-module directives.
void setup_logging(bool verbose);

bool log_enabled(LogLevel level);
void log_line(LogLevel level, std::string_view message);

template <typename... Args>
void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(level)) log_line(level, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace stavemoor::tools
