/*
 * Pins down which spellings of a 32-bit hexadecimal number are accepted and which error a rejected
 * one gives. Text is trimmed, then prefixes are removed, then digits are read from the left until
 * the first fault. A failure is a two-part chain: the outer message quotes the trimmed text with
 * its prefix, the inner one names the cause. The plain integer reader, called with a radix and a
 * maximum, returns the cause alone and does no trimming.
 */
#include "common/hex_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace stavemoor::tools {
namespace {

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalid = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";

struct Accepted {
  std::string text;
  std::uint32_t value;
};

TEST(ParseHexU32Test, AcceptsEveryAllowedSpelling) {
  // Repeated 0x prefixes are dropped and a plus sign may follow them. Length does not matter as
  // such: twenty characters fit when the leading ones are zeros.
  const std::vector<Accepted> cases = {
      {"0xA9B4", 0xA9B4},
      {"a9b4", 0xA9B4},
      {"+A9b4", 0xA9B4},
      {"0X00A9B4", 0xA9B4},
      {"0x0xA9B4", 0xA9B4},
      {"0x0X1F", 0x1F},  // "0x" pass first, then "0X"
      {"0x+1f", 0x1F},
      {"000000000000FFFFFFFF", 0xFFFFFFFF},
      {"0", 0},
      {" \t0x13000000\r\n", 0x13000000},
      // U+00A0, U+3000 and U+2029 before, U+0085, U+1680 and U+205F after.
      {"\u00A0\u3000\u20290x10\u0085\u1680\u205F", 0x10},
      {"\u2000\u200A\u2028\u202F7", 7},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_hex_u32(c.text);
    ASSERT_TRUE(value.has_value()) << value.error().chain().back();
    EXPECT_EQ(*value, c.value);
  }
}

struct Rejected {
  std::string text;
  std::string quoted;  // the trimmed text the outer line quotes
  std::string_view cause;
};

TEST(ParseHexU32Test, RejectsWithTrimmedTextAndCause) {
  // Nothing left after the prefixes counts as empty, but a lone sign is an invalid digit.
  // 100000000 is 2^32, one past the largest value; with a z behind it the overflow is met first,
  // at the ninth digit.
  const std::vector<Rejected> cases = {
      {"", "", kEmpty},
      {" \u3000 ", "", kEmpty},
      {"0x", "0x", kEmpty},
      {"0x0X", "0x0X", kEmpty},
      {"+", "+", kInvalid},
      {"-", "-", kInvalid},
      {"0x+", "0x+", kInvalid},
      {"++1", "++1", kInvalid},
      {"-1", "-1", kInvalid},
      {"0X0x1F", "0X0x1F", kInvalid},  // the "0x" pass is over before "0X" is stripped
      {"1_000", "1_000", kInvalid},
      {" 1 2 ", "1 2", kInvalid},
      {"0xA9B4 # note", "0xA9B4 # note", kInvalid},
      {"1\u200B", "1\u200B", kInvalid},  // zero-width space is not White_Space
      {"g", "g", kInvalid},
      {"100000000", "100000000", kTooLarge},
      {"0xFFFFFFFFF", "0xFFFFFFFFF", kTooLarge},
      {"100000000z", "100000000z", kTooLarge},  // the first fault from the left wins
      {"z100000000", "z100000000", kInvalid},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_hex_u32(c.text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().chain(),
              (std::vector<std::string>{"parse hex u32 `" + c.quoted + "`", std::string(c.cause)}));
  }
}

TEST(ParseHexU32Test, InvalidUtf8IsAnInvalidDigitAndQuotedLossily) {
  auto value = parse_hex_u32("1\xFF");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().chain(),
            (std::vector<std::string>{"parse hex u32 `1\uFFFD`", std::string(kInvalid)}));
}

// The maximum is inclusive: 2^64 - 1 is returned, and 2^64 is too large instead of wrapping to 0.
TEST(ParseUnsignedTest, DecimalU64Bounds) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(parse_unsigned("18446744073709551615", 10, max), max);
  EXPECT_EQ(parse_unsigned("+0", 10, max), 0u);
  EXPECT_EQ(parse_unsigned("18446744073709551616", 10, max).error(), kTooLarge);
  EXPECT_EQ(parse_unsigned("1f", 10, max).error(), kInvalid);
  EXPECT_EQ(parse_unsigned(" 1", 10, max).error(), kInvalid);
}

}  // namespace
}  // namespace stavemoor::tools
