/*
 * Checks the text helpers on UTF-8 edge cases: replacing ill-formed bytes, trimming Unicode white
 * space and wrapping by columns.
 */
#include "stavemoor/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stavemoor::tools {
namespace {

// A truncated but well-begun sequence gives one replacement (E2 86), while bytes that can begin
// nothing valid give one each (C0 AF gives two).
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
    // Input is valid exactly when the replacement leaves it unchanged, so the table serves both
    // functions.
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(TrimWhiteSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u0085\u00A0 x y\t\u2028\u3000"), "x y");
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");  // not White_Space
  EXPECT_EQ(trim_white_space("\xA0x\xC2"), "\xA0x\xC2");          // ill-formed bytes stay
  EXPECT_EQ(trim_white_space(" \u2000 "), "");
}

TEST(WrapTextTest, BreaksAtSpacesWithinTheWidth) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string wrapped;
  };
  // In the list case "- item one" would take 10 columns of 9, so the line breaks before "one"; the
  // two-space indent then makes "  one two" exactly 9. The dash case is 5 columns but 13 bytes.
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 7, "aaa bbb\nccc"},
      {"aaa bbb ccc", 11, "aaa bbb ccc"},
      {"aaa  bbb", 3, "aaa\nbbb"},                                    // the break eats the spaces
      {"a verylongword b", 4, "a\nverylongword\nb"},                  // a long word stands alone
      {"\u2014\u2014 \u2014\u2014", 5, "\u2014\u2014 \u2014\u2014"},  // columns, not bytes
      {"one\n\ntwo three", 5, "one\n\ntwo\nthree"},                   // kept line breaks
      {"- item one two", 9, "- item\n  one two"},                     // list items hang
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_text(c.text, c.columns), c.wrapped);
  }
}

}  // namespace
}  // namespace stavemoor::tools
