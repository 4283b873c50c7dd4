/*
 * Implements the command's logger: it reads directives from the environment into a filter, decides
 * on colour, and formats records for stderr. One Logger, created on first use, holds the filter
 * and the colour flag for the whole process. setup_logging replaces both and should run before the
 * first log line, as until then only WARN and ERROR pass, without colour. Level checks and output
 * are separate steps, which the log template in the header joins.
 */
#include "logging.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "common/write_stderr.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {
namespace {

struct LevelName {
  std::string_view name;
  std::string_view colour;  // ANSI SGR sequence for the coloured style
};
// Ordered as in LogLevel, whose values start at 1: entry i belongs to level i + 1. Both level_name
// and parse_level rely on this, so a new level must be added in both places.
constexpr std::array<LevelName, 5> kLevels = {{
    {"ERROR", "\x1b[31m"},
    {"WARN", "\x1b[33m"},
    {"INFO", "\x1b[32m"},
    {"DEBUG", "\x1b[34m"},
    {"TRACE", "\x1b[36m"},
}};

const LevelName& level_name(LogLevel level) { return kLevels[static_cast<std::size_t>(level) - 1]; }

// A level word, or nullopt for "off"; false when the word is no level at all.
bool parse_level(std::string_view word, std::optional<LogLevel>& level) {
  const auto is = [&](std::string_view name) {
    // Sizes are compared first because string views need not end in a null, and so that a longer
    // word such as "warning" does not match WARN.
    return word.size() == name.size() && ::strncasecmp(word.data(), name.data(), word.size()) == 0;
  };
  if (is("off")) {
    level.reset();
    return true;
  }
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    if (is(kLevels[i].name)) {
      level = static_cast<LogLevel>(i + 1);
      return true;
    }
  }
  return false;
}

// The "::" test keeps to whole path parts: "scenery_bake" covers "scenery_bake::timing" but not
// "scenery_baker".
bool covers(std::string_view module, std::string_view target) {
  return target == module ||
         (target.starts_with(module) && target.substr(module.size()).starts_with("::"));
}

bool colour_from_env() {
  const char* style = std::getenv(kLogStyleEnv);
  const char* no_colour = std::getenv(kNoColourEnv);
  // An unset style counts as "auto", and an unset NO_COLOR as empty.
  return log_colour(style ? style : "auto", no_colour ? no_colour : "",
                    ::isatty(STDERR_FILENO) == 1);
}

struct Logger {
  LogFilter filter;
  bool colour = false;
};

Logger& logger() {
  static Logger instance = [] {
    Logger l;
    l.filter.set_global(LogLevel::kWarn);
    return l;
  }();
  return instance;
}

}  // namespace

bool log_colour(std::string_view style, std::string_view no_colour, bool stderr_is_terminal) {
  // An explicit style is decided before NO_COLOR is looked at, so "always" colours even redirected
  // output.
  if (style == "always") return true;
  if (style == "never") return false;
  return no_colour.empty() && stderr_is_terminal;
}

LogFilter LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  while (!directives.empty()) {
    const std::size_t comma = directives.find(',');
    const std::string_view item = trim_white_space(directives.substr(0, comma));
    directives.remove_prefix(comma == std::string_view::npos ? directives.size() : comma + 1);
    if (item.empty()) continue;

    std::optional<LogLevel> level = LogLevel::kTrace;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is tried as a level first. If it is none, it is taken as a module name with
      // all levels on, so a misspelt level becomes a module directive and is not dropped.
      if (parse_level(item, level)) {
        filter.global_ = level;
      } else {
        filter.modules_.push_back({std::string(item), LogLevel::kTrace});
      }
      continue;
    }
    const std::string_view module = trim_white_space(item.substr(0, eq));
    if (module.empty() || !parse_level(trim_white_space(item.substr(eq + 1)), level)) continue;
    filter.modules_.push_back({std::string(module), level});
  }
  return filter;
}

// Covering modules are all prefixes of the target, so the longer one is the more specific. With
// "scenery_bake=debug,scenery_bake::timing=off", the target "scenery_bake::timing" matches lengths
// 12 and 20, and "off" wins in either order.
bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  std::optional<LogLevel> limit = global_;
  std::size_t best = 0;
  bool matched = false;
  for (const Directive& d : modules_) {
    // Later directives win over earlier ones of the same specificity.
    if (covers(d.module, target) && (!matched || d.module.size() >= best)) {
      limit = d.level;
      best = d.module.size();
      matched = true;
    }
  }
  // Severe levels have the smaller numbers: a limit of WARN (2) passes ERROR (1) and stops INFO
  // (3). An empty limit stops everything.
  return limit.has_value() && level <= *limit;
}

bool LogFilter::enabled_by_name(LogLevel level, std::string_view target) const {
  std::optional<LogLevel> limit;  // stays empty unless a directive names the target
  for (const Directive& d : modules_) {
    if (d.module == target) limit = d.level;  // the later of repeated directives wins
  }
  return limit.has_value() && level <= *limit;
}

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view message, bool colour) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  const LevelName& name = level_name(level);
  // Names are padded to five characters so that messages line up; the colour codes stay outside
  // the padded field and do not count towards its width.
  std::string out =
      colour ? fmt::format("[{} {}{:<5}\x1b[0m {}] ", stamp, name.colour, name.name, kLogTarget)
             : fmt::format("[{} {:<5} {}] ", stamp, name.name, kLogTarget);
  append_indented(out, message, "    ");
  out.push_back('\n');
  return out;
}

void setup_logging(bool verbose) {
  const char* directives = std::getenv(kLogFilterEnv);
  Logger& l = logger();
  l.filter = LogFilter::parse(directives ? directives : "");
  // Must follow the parse, which may have set a global level of its own. That one is replaced
  // here: with "debug" as the filter and no --verbose, the global level ends at WARN.
  l.filter.set_global(verbose ? LogLevel::kInfo : LogLevel::kWarn);
  l.colour = colour_from_env();
}

bool log_enabled(LogLevel level) { return logger().filter.enabled(level, kLogTarget); }

bool log_enabled_by_name(LogLevel level, std::string_view target) {
  return logger().filter.enabled_by_name(level, target);
}

// Does no filtering; callers test the level first, as log() does. The record is built whole and
// handed over in one call, newline included.
void log_line(LogLevel level, std::string_view message) {
  write_stderr(format_log_line(std::chrono::system_clock::now(), level, message, logger().colour));
}

}  // namespace stavemoor::tools
