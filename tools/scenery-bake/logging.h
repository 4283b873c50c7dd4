// The command's logger: "[<UTC time> <LEVEL> scenery_bake] message" lines on
// stderr, filtered by a global level and per-module directives from the environment.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stavemoor::tools {

enum class LogLevel { kError = 1, kWarn, kInfo, kDebug, kTrace };

// The module (and log target) of every line the command writes.
inline constexpr std::string_view kLogTarget = "scenery_bake";

// The filter variable: comma-separated directives, each a level ("off",
// "error", "warn", "info", "debug", "trace"; any case) that sets the global
// level, "module=level", or a bare module name (all levels for that module).
// Malformed directives are ignored.
inline constexpr const char* kLogFilterEnv = "SCENERY_BAKE_LOG";
// The colour style variable: "always", "never" or "auto" (colour when stderr
// is a terminal and NO_COLOR is unset or empty); any other value reads as "auto".
inline constexpr const char* kLogStyleEnv = "SCENERY_BAKE_LOG_STYLE";
// The cross-program switch: set to any non-empty value, it turns off automatic colour.
inline constexpr const char* kNoColourEnv = "NO_COLOR";

// Whether log lines are coloured, from the style variable's value, NO_COLOR's
// value (empty when unset) and whether stderr is a terminal.
[[nodiscard]] bool log_colour(std::string_view style, std::string_view no_colour,
                              bool stderr_is_terminal);

// Which levels pass, per module. A level of nullopt means "off".
class LogFilter {
 public:
  static LogFilter parse(std::string_view directives);

  void set_global(std::optional<LogLevel> level) { global_ = level; }
  // The most specific directive naming `target` or one of its parent paths
  // ("a" covers "a::b") decides; without one, the global level does.
  bool enabled(LogLevel level, std::string_view target) const;
  // Only a directive naming `target` itself decides; parents and the global
  // level do not, so `scenery_bake=debug` leaves such a module off.
  bool enabled_by_name(LogLevel level, std::string_view target) const;

 private:
  struct Directive {
    std::string module;
    std::optional<LogLevel> level;
  };
  std::optional<LogLevel> global_ = LogLevel::kError;
  std::vector<Directive> modules_;
};

// One record as written: the first line prefixed, the rest indented by four spaces.
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view message, bool colour);

// Reads the filter and colour-style variables and sets the global level
// (INFO with --verbose, WARN otherwise), keeping per-module directives.
void setup_logging(bool verbose);

bool log_enabled(LogLevel level);
// Whether a directive naming `target` itself (e.g. "scenery_bake::timing=debug")
// lets `level` pass: for opt-in reports that ordinary filters never show.
bool log_enabled_by_name(LogLevel level, std::string_view target);
void log_line(LogLevel level, std::string_view message);

template <typename... Args>
void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(level)) log_line(level, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace stavemoor::tools
