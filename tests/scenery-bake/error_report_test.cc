/*
 * Checks the text printed for a failed run, rendered from a chain of messages with the outermost
 * first. The first message goes on the Error line and the rest become causes, whose layout depends
 * on how many there are. Stack frames, when passed, follow as a last section.
 */
#include "common/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stavemoor::tools {
namespace {

struct ReportCase {
  const char* name;
  std::vector<std::string> chain;
  std::string report;
};

TEST(ErrorReportTest, RendersCausesByCount) {
  // A lone cause is indented by four spaces without an index; from two on, each gets one. Further
  // lines of a numbered cause are indented by seven spaces to line up with the text after the
  // index, and an empty line keeps that indentation.
  const std::vector<ReportCase> cases = {
      {"no cause",
       {"--mode parse error: unknown BakeMode `x`"},
       "Error: --mode parse error: unknown BakeMode `x`\n"},
      {"one cause",
       {"create --out `/srv/out`", "Permission denied (os error 13)"},
       "Error: create --out `/srv/out`\n\nCaused by:\n    Permission denied (os error 13)\n"},
      {"numbered causes",
       {"landblock list `lbs.txt` line 3", "parse hex u32 `zz`", "invalid digit found in string"},
       "Error: landblock list `lbs.txt` line 3\n"
       "\n"
       "Caused by:\n"
       "    0: parse hex u32 `zz`\n"
       "    1: invalid digit found in string\n"},
      {"multi-line single cause",
       {"parse Region 0x13000000", "unexpected end\nWhile parsing field 'x' in Vector3"},
       "Error: parse Region 0x13000000\n\nCaused by:\n"
       "    unexpected end\n"
       "    While parsing field 'x' in Vector3\n"},
      {"multi-line numbered cause",
       {"outer", "middle", "first\nsecond\n\nfourth"},
       "Error: outer\n\nCaused by:\n"
       "    0: middle\n"
       "    1: first\n"
       "       second\n"
       "       \n"
       "       fourth\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_error_report(Error::from_chain(c.chain)), c.report);
  }
}

TEST(ErrorReportTest, IndexesPastNineStayRightAligned) {
  std::vector<std::string> chain = {"outer"};
  // Eleven causes give the indexes 0 to 10. The index is padded to five columns, so 10 starts one
  // column further left than 9.
  for (int i = 0; i < 11; ++i) chain.push_back("c" + std::to_string(i));
  const std::string report = render_error_report(Error::from_chain(chain));
  EXPECT_NE(report.find("\n    9: c9\n   10: c10\n"), std::string::npos) << report;
}

TEST(ErrorReportTest, BacktraceSectionFollowsTheCauses) {
  const std::vector<std::string> frames = {"scenery-bake(+0x10) [0x1]", "libc.so.6(+0x20) [0x2]"};
  // context puts its message in front, so boom becomes the cause.
  EXPECT_EQ(render_error_report(Error("boom").context("outer"), &frames),
            "Error: outer\n\nCaused by:\n    boom\n"
            "\nStack backtrace:\n"
            "    0: scenery-bake(+0x10) [0x1]\n"
            "    1: libc.so.6(+0x20) [0x2]\n");
  EXPECT_FALSE(capture_backtrace().empty());
}

}  // namespace
}  // namespace stavemoor::tools
