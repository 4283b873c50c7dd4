/*
 * Checks the logger in three separate parts: the text of one record, the decision to use colour,
 * and the filter that picks the levels shown. Time, colour flag, style and terminal state are
 * passed in as plain arguments, so no test depends on the clock, the environment or a real
 * terminal. The table-driven filter tests parse the directives first and force the global level
 * afterwards, because that order lets the forced level replace one from the directives while
 * module directives survive.
 */
#include "logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace stavemoor::tools {
namespace {

using std::chrono::system_clock;

// Takes seconds since the Unix epoch, so at(0) is 1970-01-01T00:00:00Z. The milliseconds serve to
// show that fractions are cut off, not rounded up.
system_clock::time_point at(int64_t seconds_since_epoch, int millis = 0) {
  return system_clock::time_point(std::chrono::seconds(seconds_since_epoch) +
                                  std::chrono::milliseconds(millis));
}

TEST(LogLineTest, ShapeLevelPaddingAndContinuation) {
  const auto t = at(1767323045, 999);  // 2026-01-02T03:04:05.999Z, shown to the whole second
  EXPECT_EQ(format_log_line(t, LogLevel::kInfo, "pre-flight ok", false),
            "[2026-01-02T03:04:05Z INFO  scenery_bake] pre-flight ok\n");
  EXPECT_EQ(format_log_line(t, LogLevel::kError, "x", false),
            "[2026-01-02T03:04:05Z ERROR scenery_bake] x\n");
  // A line break inside a message must not look like a new record, so the following line is
  // indented by four spaces. The whole-bake tests rely on that indent.
  EXPECT_EQ(format_log_line(at(0), LogLevel::kWarn, "first\nsecond", false),
            "[1970-01-01T00:00:00Z WARN  scenery_bake] first\n    second\n");
  // Only the level word is coloured; the reset code comes before the space that follows it.
  EXPECT_EQ(format_log_line(t, LogLevel::kDebug, "x", true),
            "[2026-01-02T03:04:05Z \x1b[34mDEBUG\x1b[0m scenery_bake] x\n");
}

TEST(LogColourTest, AutoHonoursNoColourAlwaysAndNeverDoNot) {
  struct Case {
    std::string_view style, no_colour;
    bool terminal, colour;
  };
  const std::vector<Case> cases = {
      {"auto", "", true, true},     {"auto", "", false, false},
      {"auto", "1", true, false},   {"auto", "0", true, false},   // any non-empty value
      {"bogus", "", true, true},    {"bogus", "1", true, false},  // unknown reads as auto
      {"always", "1", false, true}, {"never", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.style << " NO_COLOR=" << c.no_colour << (c.terminal ? " terminal" : " pipe"));
    EXPECT_EQ(log_colour(c.style, c.no_colour, c.terminal), c.colour);
  }
}

struct FilterCase {
  std::string directives;
  std::optional<LogLevel> global;  // what --verbose (or its absence) forces
  // Must be listed from kError to kTrace, the order in which the test collects them.
  std::vector<LogLevel> shown;
};

TEST(LogFilterTest, VerboseReplacesTheGlobalLevelModuleDirectivesStay) {
  using enum LogLevel;
  const std::vector<FilterCase> cases = {
      {"", kWarn, {kError, kWarn}},
      {"", kInfo, {kError, kWarn, kInfo}},
      {"trace", kWarn, {kError, kWarn}},  // a global level from the environment is replaced
      {"off", kInfo, {kError, kWarn, kInfo}},
      {"scenery_bake=debug", kWarn, {kError, kWarn, kInfo, kDebug}},
      {"warn, SCENERY_BAKE = Debug", kWarn, {kError, kWarn}},  // module names are exact
      {"info,scenery_bake=DEBUG", kWarn, {kError, kWarn, kInfo, kDebug}},
      {"scenery_bake=off", kInfo, {}},
      {"scenery_bake=error,scenery_bake=info", kWarn, {kError, kWarn, kInfo}},  // later wins
      {"scenery_bake", kWarn, {kError, kWarn, kInfo, kDebug, kTrace}},
      {"scenery_bake=loud,=debug,,scenery_bake::dat=trace", kWarn, {kError, kWarn}},
      {"scenery=trace,scenery_bake_x=trace", kWarn, {kError, kWarn}},  // not a parent path
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.directives + (c.global == kInfo ? " (verbose)" : ""));
    LogFilter filter = LogFilter::parse(c.directives);
    // Has to follow parse: "trace" with a forced kWarn then shows only errors and warnings, while
    // "scenery_bake=debug" keeps its own level.
    filter.set_global(c.global);
    std::vector<LogLevel> shown;
    for (LogLevel level : {kError, kWarn, kInfo, kDebug, kTrace}) {
      if (filter.enabled(level, kLogTarget)) shown.push_back(level);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(LogFilterTest, ParentModuleCoversChildTargetsMostSpecificWins) {
  // The child target matches both directives and takes the longer one, although the shorter is
  // stricter. The target "other" has no directive of its own and falls back to the parent's error
  // level.
  const LogFilter filter = LogFilter::parse("scenery_bake=error,scenery_bake::caches=trace");
  EXPECT_TRUE(filter.enabled(LogLevel::kTrace, "scenery_bake::caches"));
  EXPECT_FALSE(filter.enabled(LogLevel::kWarn, "scenery_bake::other"));
  EXPECT_TRUE(filter.enabled(LogLevel::kError, "scenery_bake::other"));
}

TEST(LogFilterTest, OptInModulesNeedADirectiveNamingThem) {
  struct Case {
    std::string directives;
    bool debug_shown;
  };
  const std::vector<Case> cases = {
      {"scenery_bake::timing=debug", true},
      {"scenery_bake::timing", true},
      {"scenery_bake::timing=trace,scenery_bake=error", true},
      {"scenery_bake=debug", false},  // a parent module does not opt in
      {"trace", false},
      {"scenery_bake::timing=info", false},
      {"scenery_bake::timing=debug,scenery_bake::timing=off", false},  // later wins
      {"scenery_bake::timing::x=debug", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    LogFilter filter = LogFilter::parse(c.directives);
    // The forced level is INFO, so a case that shows DEBUG can owe it only to a directive naming
    // the timing module.
    filter.set_global(LogLevel::kInfo);
    // Unlike enabled, this query ignores parent modules: "scenery_bake=debug" gives false here. A
    // bare module name opens it to debug too.
    EXPECT_EQ(filter.enabled_by_name(LogLevel::kDebug, "scenery_bake::timing"), c.debug_shown);
  }
}

}  // namespace
}  // namespace stavemoor::tools
