/*
 * Checks that text is escaped for markup and that numbers are printed in a form SVG can take, by
 * comparing each result with a literal string.
 */
#include "stavemoor/raster/html_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace stavemoor::raster {
namespace {

TEST(HtmlTextTest, EscapesEveryCharacterThatEndsTextOrAnAttribute) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"plain text, 0xA9B4", "plain text, 0xA9B4"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a \"b\" & c", "a &quot;b&quot; &amp; c"},
      {"&amp;", "&amp;amp;"},  // escaped once more, never taken as an entity
      {"caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94"},  // UTF-8 passes through
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.text), c.escaped) << c.text;
}

// Finite values are clamped to a million either way, while NaN and infinity become a bare 0. The
// double nearest 12.345 lies just above it, so -12.345 rounds away from zero to -12.35.
TEST(HtmlTextTest, SvgNumbersAreShortFixedAndFinite) {
  EXPECT_EQ(svg_number(0), "0.00");
  EXPECT_EQ(svg_number(1.005), "1.00");  // the double below 1.005
  EXPECT_EQ(svg_number(-12.345), "-12.35");
  EXPECT_EQ(svg_number(1e300), "1000000.00");
  EXPECT_EQ(svg_number(-1e300), "-1000000.00");
  EXPECT_EQ(svg_number(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(svg_number(std::numeric_limits<double>::infinity()), "0");
}

}  // namespace
}  // namespace stavemoor::raster
