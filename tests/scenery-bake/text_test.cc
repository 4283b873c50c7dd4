#include "scenery-bake/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stavemoor::tools {
namespace {

TEST(LossyUtf8Test, EachIllFormedSubsequenceBecomesOneReplacement) {
  const std::string r = "\uFFFD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain/path \u00e9\u2192\U0001F600", "plain/path \u00e9\u2192\U0001F600"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x86", r},  // truncated three-byte sequence
      {"\xE2\x86"
       "x",
       r + "x"},
      {"\xC0\xAF", r + r},                  // overlong: both bytes invalid
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(lossy_utf8(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(TrimWhiteSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u0085\u00A0 x y\t\u2028\u3000"), "x y");
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");  // not White_Space
  EXPECT_EQ(trim_white_space("\xA0x\xC2"), "\xA0x\xC2");          // ill-formed bytes stay
  EXPECT_EQ(trim_white_space(" \u2000 "), "");
}

}  // namespace
}  // namespace stavemoor::tools
