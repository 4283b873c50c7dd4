#include "stavemoor-cli/json_values.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace stavemoor::tools {
namespace {

// The error the readers throw for a value of the right type but wrong text.
[[noreturn]] void bad_value(const Json& json, const char* expected) {
  throw Json::other_error::create(
      501, fmt::format("expected {}, found {}", expected, json.dump()), &json);
}

std::uint32_t parse_hex(const Json& json, std::uint32_t max) {
  const std::string& text = json.get_ref<const std::string&>();
  std::uint32_t value = 0;
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x') bad_value(json, "a \"0x...\" id");
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
  if (ec != std::errc() || ptr != end || value > max) bad_value(json, "a \"0x...\" id");
  return value;
}

}  // namespace

Json f32_json(float value) {
  if (!std::isfinite(value)) return fmt::format("0x{:08X}", std::bit_cast<std::uint32_t>(value));
  // The shortest digits for the float, then the double nearest to them: that
  // double's own shortest form is the same digits (two different decimals
  // of at most nine digits lie much further apart than a double's precision).
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  double widened = 0;
  std::from_chars(digits, written.ptr, widened);
  return widened;
}

float f32_from_json(const Json& json) {
  if (json.is_string()) {
    const float value = std::bit_cast<float>(parse_hex(json, 0xFFFFFFFF));
    if (std::isfinite(value)) bad_value(json, "the bits of a NaN or an infinity");
    return value;
  }
  if (!json.is_number()) bad_value(json, "a number");
  return static_cast<float>(json.get<double>());
}

Json hex32_json(std::uint32_t value) { return fmt::format("0x{:08X}", value); }
Json hex16_json(std::uint16_t value) { return fmt::format("0x{:04X}", value); }

std::uint32_t hex32_from_json(const Json& json) { return parse_hex(json, 0xFFFFFFFF); }
std::uint16_t hex16_from_json(const Json& json) {
  return static_cast<std::uint16_t>(parse_hex(json, 0xFFFF));
}

}  // namespace stavemoor::tools
