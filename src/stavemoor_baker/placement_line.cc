#include "stavemoor/baker/placement_line.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <utility>
#include <bit>
#include <cmath>
#include <cstring>

namespace stavemoor::baker {
namespace {

// "00" to "99": two digits per division.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// "000" to "999" four bytes apart, and four spare bytes so that four can be
// read from any entry.
constexpr std::array<char, 4 * 1001> kThreeDigits = [] {
  std::array<char, 4 * 1001> digits{};
  for (int i = 0; i < 1000; ++i) {
    digits[4 * i] = static_cast<char>('0' + i / 100);
    digits[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    digits[4 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// Writes v (below 100) as two digits at `at`.
void put_pair(char* at, std::uint64_t v) { std::memcpy(at, &kDigitPairs[2 * v], 2); }

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The number of decimal digits of v, without a loop: 1233 / 4096 is just
// above log10(2), so the guess is the digit count less one, or one too many.
// (v | 1 makes 0 one digit and compares like v with the even powers above 1.)
int decimal_length(std::uint64_t v) {
  const std::uint64_t w = v | 1;
  const int guess = (std::bit_width(w) * 1233) >> 12;
  return guess + 1 - static_cast<int>(w < kPowersOfTen[static_cast<std::size_t>(guess)]);
}

// Writes v in decimal at `at`, last digits first; returns the end.
char* put_decimal(char* at, std::uint64_t v) {
  char* const end = at + decimal_length(v);
  char* first = end;
  for (; v >= 100; v /= 100) put_pair(first -= 2, v % 100);
  if (v >= 10) {
    put_pair(first - 2, v);
  } else {
    first[-1] = static_cast<char>('0' + v);
  }
  return end;
}

// A literal's characters without its terminator; the fixed size lets the
// copy compile to a few moves.
template <std::size_t N>
char* put_text(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + (N - 1);
}

// Six decimals of a float by integer arithmetic: the float is m * 2^e exactly,
// so m * 10^6 * 2^e rounded half to even is the exact answer. Floats too large
// for 64 bits there (|v| >= 2^44) go through fmt. Writes at `at`, returns the end.
char* put_fixed6(char* at, float value) {
  if (!std::isfinite(value)) return put_text(at, "null");
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7FFFFFFF) == 0) return put_text(at, "0.000000");  // qx and qy always
  const std::uint32_t exponent_bits = (bits >> 23) & 0xFF;
  const std::uint64_t mantissa =
      exponent_bits == 0 ? bits & 0x7FFFFF : (bits & 0x7FFFFF) | 0x800000;
  const int exponent = exponent_bits == 0 ? -149 : static_cast<int>(exponent_bits) - 150;
  if (exponent > 19) {  // m * 10^6 < 2^44: shifted further it would pass 2^64
    // A whole number below 2^128: its exact digits from two 64-bit halves of
    // at most 19 digits each, then the six zero decimals (what fmt's exact
    // formatting writes, at a fraction of its cost).
    __extension__ using Wide = unsigned __int128;
    constexpr std::uint64_t kTen19 = 10'000'000'000'000'000'000u;
    Wide whole = static_cast<Wide>(mantissa) << exponent;
    *at = '-';
    at += bits >> 31;
    char digits[40];
    char* first = digits + sizeof digits;
    while (whole > std::numeric_limits<std::uint64_t>::max()) {
      std::uint64_t chunk = static_cast<std::uint64_t>(whole % kTen19);
      whole /= kTen19;
      for (int i = 0; i < 19; ++i, chunk /= 10) *--first = static_cast<char>('0' + chunk % 10);
    }
    char* const lead = put_decimal(at, static_cast<std::uint64_t>(whole));
    const auto rest = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(lead, first, rest);
    return put_text(lead + rest, ".000000");
  }
  constexpr std::uint64_t kMillion = 1000000;
  std::uint64_t millionths;
  if (exponent >= 0) {
    millionths = (mantissa * kMillion) << exponent;
  } else {
    const std::uint64_t scaled = mantissa * kMillion;  // < 2^44
    const int shift = -exponent;
    if (shift >= 64) {
      millionths = 0;  // below half a millionth
    } else {
      millionths = scaled >> shift;
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      // Half to even, as arithmetic: the outcome is as good as random per value.
      millionths += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (millionths & 1)));
    }
  }
  // Only an exact zero loses its sign: -1e-7 prints as -0.000000.
  *at = '-';
  at += (bits >> 31) & static_cast<std::uint32_t>(mantissa != 0);
  const std::uint64_t whole = millionths / kMillion;
  if (whole < 1000) {
    // Up to three digits, copied as four bytes: the extra ones lie where
    // the point and the decimals go next.
    const auto digits = static_cast<std::size_t>(1 + (whole >= 10) + (whole >= 100));
    std::memcpy(at, &kThreeDigits[4 * whole + 3 - digits], 4);
    at += digits;
  } else {
    at = put_decimal(at, whole);
  }
  *at++ = '.';
  const auto fraction = static_cast<std::uint32_t>(millionths % kMillion);
  std::memcpy(at, &kThreeDigits[4 * (fraction / 1000)], 3);
  std::memcpy(at + 3, &kThreeDigits[4 * (fraction % 1000)], 3);
  return at + 6;
}

}  // namespace

std::string format_fixed6(float value) {
  char text[kMaxFixed6];
  return std::string(text, put_fixed6(text, value));
}

// Built by hand rather than through fmt: a whole-world bake writes millions of
// these lines, and this is the bulk of its formatting time.
char* put_placement_line(char* text, const scenery_bake::Placement& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* at = put_text(text, "{\"obj_id\":\"0x");
  for (int shift = 28; shift >= 0; shift -= 4) *at++ = kHex[(p.obj_id >> shift) & 0xF];
  at = put_fixed6(put_text(at, "\",\"x\":"), p.x);
  at = put_fixed6(put_text(at, ",\"y\":"), p.y);
  at = put_fixed6(put_text(at, ",\"z\":"), p.z);
  at = put_fixed6(put_text(at, ",\"qw\":"), p.qw);
  at = put_fixed6(put_text(at, ",\"qx\":"), p.qx);
  at = put_fixed6(put_text(at, ",\"qy\":"), p.qy);
  at = put_fixed6(put_text(at, ",\"qz\":"), p.qz);
  at = put_fixed6(put_text(at, ",\"scale\":"), p.scale);
  at = put_decimal(put_text(at, ",\"source_cell_x\":"), p.source_cell_x);
  at = put_decimal(put_text(at, ",\"source_cell_y\":"), p.source_cell_y);
  at = put_decimal(put_text(at, ",\"source_obj_idx\":"), p.source_obj_idx);
  return put_text(at, "}\n");
}


std::string format_placement_line(const scenery_bake::Placement& p) {
  char text[kMaxPlacementLine];
  return std::string(text, put_placement_line(text, p));
}

}  // namespace stavemoor::baker

namespace stavemoor::baker {
namespace {

// Reads the fields of one line front to back; the first mismatch is the error.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  Result<void> literal(std::string_view text) {
    if (!line_.substr(at_).starts_with(text))
      return fail(fmt::format("expected `{}`", text));
    at_ += text.size();
    return {};
  }

  Result<std::uint32_t> hex8() {
    std::uint32_t value = 0;
    for (int i = 0; i < 8; ++i, ++at_) {
      const char c = at_ < line_.size() ? line_[at_] : '\0';
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return fail("expected eight upper-case hexadecimal digits");
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
  }

  Result<std::uint32_t> decimal_u32() {
    const std::size_t start = at_;
    const std::string_view digits = take_digits();
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || error != std::errc{}) {
      at_ = start;
      return fail("expected an unsigned 32-bit decimal without leading zeros");
    }
    return value;
  }

  Result<float> fixed6() {
    const std::size_t start = at_;
    if (line_.substr(at_).starts_with("null")) {
      at_ += 4;
      return std::numeric_limits<float>::quiet_NaN();
    }
    if (at_ < line_.size() && line_[at_] == '-') ++at_;
    const std::string_view whole = take_digits();
    bool shaped = !whole.empty() && (whole.size() == 1 || whole[0] != '0');
    if (shaped && at_ < line_.size() && line_[at_] == '.') {
      ++at_;
      shaped = take_digits().size() == 6;
    } else {
      shaped = false;
    }
    const std::string_view text = line_.substr(start, at_ - start);
    float value = 0;
    if (shaped) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      shaped = error == std::errc{} && end == text.data() + text.size();
    }
    // Only what the writer would write back the same way: no other rounding,
    // and "-0.000000", which it writes for negatives too small to show.
    if (!shaped || (format_fixed6(value) != text && text != "-0.000000")) {
      at_ = start;
      return fail("expected a number with six decimals as the writer writes it");
    }
    return value;
  }

  Result<void> end() {
    if (at_ != line_.size()) return fail("expected the end of the line");
    return {};
  }

 private:
  std::string_view take_digits() {
    const std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') ++at_;
    return line_.substr(start, at_ - start);
  }

  std::unexpected<Error> fail(std::string what) const {
    return std::unexpected(Error(fmt::format("{} at column {}", what, at_ + 1)));
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

Result<scenery_bake::Placement> read_line(LineReader& r) {
  scenery_bake::Placement p;
  STAVEMOOR_RETURN_IF_ERROR(r.literal("{\"obj_id\":\"0x"));
  STAVEMOOR_ASSIGN_OR_RETURN(p.obj_id, r.hex8());
  const std::pair<std::string_view, float*> floats[] = {
      {"\",\"x\":", &p.x},     {",\"y\":", &p.y},   {",\"z\":", &p.z},
      {",\"qw\":", &p.qw},     {",\"qx\":", &p.qx}, {",\"qy\":", &p.qy},
      {",\"qz\":", &p.qz},     {",\"scale\":", &p.scale}};
  for (const auto& [key, field] : floats) {
    STAVEMOOR_RETURN_IF_ERROR(r.literal(key));
    STAVEMOOR_ASSIGN_OR_RETURN(*field, r.fixed6());
  }
  const std::pair<std::string_view, std::uint32_t*> counts[] = {
      {",\"source_cell_x\":", &p.source_cell_x},
      {",\"source_cell_y\":", &p.source_cell_y},
      {",\"source_obj_idx\":", &p.source_obj_idx}};
  for (const auto& [key, field] : counts) {
    STAVEMOOR_RETURN_IF_ERROR(r.literal(key));
    STAVEMOOR_ASSIGN_OR_RETURN(*field, r.decimal_u32());
  }
  STAVEMOOR_RETURN_IF_ERROR(r.literal("}"));
  STAVEMOOR_RETURN_IF_ERROR(r.end());
  return p;
}

}  // namespace

Result<scenery_bake::Placement> parse_placement_line(std::string_view line) {
  LineReader reader(line);
  return read_line(reader);
}

Result<std::vector<scenery_bake::Placement>> parse_placement_lines(std::string_view text) {
  std::vector<scenery_bake::Placement> placements;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return std::unexpected(
          Error("the last line has no line feed").context(fmt::format("line {}", number)));
    auto placement = parse_placement_line(text.substr(0, end));
    if (!placement)
      return std::unexpected(std::move(placement).error().context(fmt::format("line {}", number)));
    placements.push_back(*placement);
    text.remove_prefix(end + 1);
  }
  return placements;
}

}  // namespace stavemoor::baker
