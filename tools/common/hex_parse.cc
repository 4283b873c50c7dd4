/*
 * Reads bounded unsigned integers in two layers: a strict digit loop that fails with a bare cause,
 * and a lenient hexadecimal front that strips the text first and wraps that cause in context.
 */
#include "common/hex_parse.h"

#include <fmt/format.h>

#include <limits>

#include "stavemoor/common/text.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";

// Letters past "f" yield 16 to 35, so the caller must compare the result with its radix.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

std::string_view strip_prefix_repeatedly(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

std::expected<std::uint64_t, std::string_view> parse_unsigned(std::string_view digits,
                                                              unsigned radix, std::uint64_t max) {
  if (digits.empty()) return std::unexpected(kEmpty);
  // Without this test a lone "+" would be stripped to nothing and read as 0.
  if (digits == "+" || digits == "-") return std::unexpected(kInvalidDigit);
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = digit_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::unexpected(kInvalidDigit);
    // Tested before multiplying so `value` cannot wrap; `max` must be at least radix - 1. For
    // 0xFFFFFFFF in hex, 0x10000000 followed by "0" exceeds 0x0FFFFFFF and is refused.
    if (value > (max - static_cast<unsigned>(d)) / radix) return std::unexpected(kTooLarge);
    value = value * radix + static_cast<unsigned>(d);
  }
  return value;
}

Result<std::uint32_t> parse_hex_u32(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Order matters: "0X0x1F" keeps its "0x" and fails on the "x".
  std::string_view digits = strip_prefix_repeatedly(trimmed, "0x");
  digits = strip_prefix_repeatedly(digits, "0X");
  auto value = parse_unsigned(digits, 16, std::numeric_limits<std::uint32_t>::max());
  if (!value) {
    return std::unexpected(
        Error(std::string(value.error()))
            .context(fmt::format("parse hex u32 `{}`", lossy_utf8(trimmed)),
                     fmt::format("read the hexadecimal number `{}`", lossy_utf8(trimmed))));
  }
  return static_cast<std::uint32_t>(*value);
}

}  // namespace stavemoor::tools
