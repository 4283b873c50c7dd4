#include "stavemoor/record_json/json_values.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace stavemoor::record_json {
namespace {

// The error the readers throw for a value of the right type but wrong text.
[[noreturn]] void bad_value(const Json& json, const char* expected) {
  throw Json::other_error::create(501, fmt::format("expected {}, found {}", expected, json.dump()),
                                  &json);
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

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  out += written;
  if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_json(std::string& out, const Json& json, int indent, int depth) {
  const auto newline = [&](int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  if (json.is_object() || json.is_array()) {
    const bool object = json.is_object();
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = json.begin(); it != json.end(); ++it) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      if (object) {
        out += Json(it.key()).dump();
        out += indent < 0 ? ":" : ": ";
      }
      append_json(out, it.value(), indent, depth + 1);
    }
    if (!first) newline(depth);
    out += object ? '}' : ']';
  } else if (json.is_number_float()) {
    append_number(out, json.get<double>());
  } else {
    out += json.dump();  // strings (escaped), integers, booleans, null
  }
}

}  // namespace

std::string dump_json(const Json& json, bool pretty) {
  std::string out;
  append_json(out, json, pretty ? 2 : -1, 0);
  return out;
}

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
  // Not static_cast<float>(double): the parser already rounded the text to a
  // double, and rounding that again to a float misses for two floats (the
  // double lands on a midpoint between two floats). The double's shortest
  // digits are the text as written, read here once, as a float.
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, json.get<double>());
  float value = 0;
  // Beyond the float range (text not written as an f32): rounding the double is right.
  if (std::from_chars(digits, written.ptr, value).ec != std::errc())
    return static_cast<float>(json.get<double>());
  return value;
}

Json hex32_json(std::uint32_t value) { return fmt::format("0x{:08X}", value); }
Json hex16_json(std::uint16_t value) { return fmt::format("0x{:04X}", value); }

std::uint32_t hex32_from_json(const Json& json) { return parse_hex(json, 0xFFFFFFFF); }
std::uint16_t hex16_from_json(const Json& json) {
  return static_cast<std::uint16_t>(parse_hex(json, 0xFFFF));
}

}  // namespace stavemoor::record_json
