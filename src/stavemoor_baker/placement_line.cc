#include "stavemoor/baker/placement_line.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// A finite float's bits as mantissa * 2^exponent, both exact.
struct FloatParts {
  std::uint64_t mantissa;
  int exponent;
};

FloatParts float_parts(std::uint32_t bits) {
  const std::uint32_t exponent_bits = (bits >> 23) & 0xFF;
  return {exponent_bits == 0 ? bits & 0x7FFFFF : (bits & 0x7FFFFF) | 0x800000,
          exponent_bits == 0 ? -149 : static_cast<int>(exponent_bits) - 150};
}

// mantissa * 2^exponent * 10^6 rounded half to even, for exponents up to 19
// (the product stays below 2^64): the six decimals of the float, exactly.
std::uint64_t millionths_of(FloatParts parts) {
  constexpr std::uint64_t kMillion = 1000000;
  const std::uint64_t scaled = parts.mantissa * kMillion;  // < 2^44
  if (parts.exponent >= 0) return scaled << parts.exponent;
  const int shift = -parts.exponent;
  if (shift >= 64) return 0;  // below half a millionth
  const std::uint64_t millionths = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // Half to even, as arithmetic: the outcome is as good as random per value.
  return millionths +
         static_cast<std::uint64_t>((rest > half) | ((rest == half) & (millionths & 1)));
}

// Six decimals of a float by integer arithmetic: the float is m * 2^e exactly,
// so m * 10^6 * 2^e rounded half to even is the exact answer. Floats too large
// for 64 bits there (|v| >= 2^44) are written from the whole number itself.
// Writes at `at`, returns the end.
char* put_fixed6(char* at, float value) {
  if (!std::isfinite(value)) return put_text(at, "null");
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7FFFFFFF) == 0) return put_text(at, "0.000000");  // qx and qy always
  const FloatParts parts = float_parts(bits);
  if (parts.exponent > 19) {  // m * 10^6 < 2^44: shifted further it would pass 2^64
    // A whole number below 2^128: its exact digits from two 64-bit halves of
    // at most 19 digits each, then the six zero decimals (what fmt's exact
    // formatting writes, at a fraction of its cost).
    __extension__ using Wide = unsigned __int128;
    constexpr std::uint64_t kTen19 = 10'000'000'000'000'000'000u;
    Wide whole = static_cast<Wide>(parts.mantissa) << parts.exponent;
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
  const std::uint64_t millionths = millionths_of(parts);
  // Only an exact zero (written above) loses its sign: -1e-7 prints as -0.000000.
  *at = '-';
  at += bits >> 31;
  constexpr std::uint64_t kMillion = 1000000;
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

void format_placement_lines_into(std::span<const scenery_bake::Placement> placements,
                                 std::string& text) {
  // Room for the longest lines, not filled first: most lines are a third of that.
  text.resize_and_overwrite(placements.size() * kMaxPlacementLine, [&](char* out, std::size_t) {
    char* end = out;
    for (const scenery_bake::Placement& p : placements) end = put_placement_line(end, p);
    return static_cast<std::size_t>(end - out);
  });
}

std::string format_placement_lines(std::span<const scenery_bake::Placement> placements) {
  std::string text;
  format_placement_lines_into(placements, text);
  return text;
}

}  // namespace stavemoor::baker

namespace stavemoor::baker {
namespace {

// What a line was expected to hold where it departs from the writer's form.
enum class Wanted : std::uint8_t { kLiteral, kHex8, kDecimal, kFixed6, kEnd };

// The float nearest to n / 10^6 for n below 2^53, by arithmetic instead of a
// text parse: the quotient of two exact doubles is the double nearest to the
// number, and that double rounds to the float nearest to it. (Rounding twice
// goes wrong only when the double lands on a point halfway between floats
// that the number is not on; below 2^30 a number of six decimals lies further
// from any such point than half a double's spacing there, so the double is
// either that point exactly, where both roundings agree, or on the number's
// side of it.)
float nearest_float(std::uint64_t millionths) {
  return static_cast<float>(static_cast<double>(millionths) / 1e6);
}

// Reads the fields of one line front to back; the first mismatch stops it
// and says where. A hot path (every reader of a bake reads every line of it):
// nothing is allocated, each byte is looked at once, and a number is held to
// the writer's spelling through its millionths instead of being written again.
class LineReader {
 public:
  explicit LineReader(std::string_view line)
      : begin_(line.data()), at_(line.data()), end_(line.data() + line.size()) {}

  // A fixed size, so that the comparison compiles to a few loads.
  template <std::size_t N>
  bool literal(const char (&text)[N]) {
    constexpr std::size_t size = N - 1;
    if (static_cast<std::size_t>(end_ - at_) < size || std::memcmp(at_, text, size) != 0)
      return fail(Wanted::kLiteral, std::string_view(text, size));
    at_ += size;
    return true;
  }

  bool hex8(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 8; ++i, ++at_) {
      const char c = at_ < end_ ? *at_ : '\0';
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return fail(Wanted::kHex8);
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool decimal_u32(std::uint32_t& value) {
    const char* const start = at_;
    std::uint64_t sum = 0;
    const std::size_t digits = take_digits(sum);
    // Ten digits at most, so the sum is exact.
    if (digits >= 1 && digits <= 10 && (digits == 1 || *start != '0') &&
        sum <= std::numeric_limits<std::uint32_t>::max()) {
      value = static_cast<std::uint32_t>(sum);
      return true;
    }
    at_ = start;
    return fail(Wanted::kDecimal);
  }

  bool fixed6(float& value) {
    const char* const start = at_;
    if (end_ - at_ >= 4 && std::memcmp(at_, "null", 4) == 0) {
      at_ += 4;
      value = std::numeric_limits<float>::quiet_NaN();
      return true;
    }
    const bool negative = at_ < end_ && *at_ == '-';
    at_ += negative;
    // The digits are summed as they are stepped over; the sum is used only
    // when there are few enough of them for it to be exact.
    std::uint64_t millionths = 0;
    const char* const whole = at_;
    const std::size_t whole_digits = take_digits(millionths);
    bool shaped = whole_digits == 1 || (whole_digits > 1 && *whole != '0');
    if (shaped && at_ < end_ && *at_ == '.') {
      ++at_;
      shaped = take_six_decimals(millionths) || take_digits(millionths) == 6;
    } else {
      shaped = false;
    }
    if (shaped && whole_digits <= 9) {
      const float nearest = nearest_float(millionths);
      value = negative ? -nearest : nearest;
      // The writer writes the float with these digits exactly when its
      // millionths are the text's. Zero's digits say nothing of the sign
      // ("-0.000000" is written for negatives too small to show); below
      // 10^9 a float's exponent is at most 6, in millionths_of's range.
      if (millionths == 0 ||
          millionths_of(float_parts(std::bit_cast<std::uint32_t>(nearest))) == millionths)
        return true;
    } else if (shaped) {
      // Too long for the sum: parsed and written again in full.
      const std::string_view text(start, static_cast<std::size_t>(at_ - start));
      const auto [end, error] = std::from_chars(start, at_, value);
      char again[kMaxFixed6];
      if (error == std::errc{} && end == at_ &&
          std::string_view(again, static_cast<std::size_t>(put_fixed6(again, value) - again)) ==
              text)
        return true;
    }
    at_ = start;
    return fail(Wanted::kFixed6);
  }

  bool end() { return at_ == end_ || fail(Wanted::kEnd); }

  // Why the line was refused, once a call above returned false.
  Error error() const {
    std::string what;
    switch (wanted_) {
      case Wanted::kLiteral:
        what = fmt::format("expected `{}`", literal_);
        break;
      case Wanted::kHex8:
        what = "expected eight upper-case hexadecimal digits";
        break;
      case Wanted::kDecimal:
        what = "expected an unsigned 32-bit decimal without leading zeros";
        break;
      case Wanted::kFixed6:
        what = "expected a number with six decimals as the writer writes it";
        break;
      case Wanted::kEnd:
        what = "expected the end of the line";
        break;
    }
    return Error(fmt::format("{} at column {}", what, at_ - begin_ + 1));
  }

 private:
  // Steps over a run of digits, adding them to `sum` (modulo 2^64); returns how many.
  std::size_t take_digits(std::uint64_t& sum) {
    // A local cursor: stores through `at_` would be redone at every byte read.
    const char* at = at_;
    for (; at < end_ && static_cast<unsigned char>(*at - '0') < 10; ++at)
      sum = sum * 10 + static_cast<std::uint64_t>(*at - '0');
    const auto taken = static_cast<std::size_t>(at - at_);
    at_ = at;
    return taken;
  }

  // Six decimals and then no digit, read eight bytes at once; adds them to
  // `sum` as take_digits would. False, with nothing read, when fewer than
  // eight bytes are left or the bytes are not so: take_digits says the rest.
  bool take_six_decimals(std::uint64_t& sum) {
    if (end_ - at_ < 8) return false;
    std::uint64_t chunk;
    std::memcpy(&chunk, at_, 8);
    // First byte highest, as digits are written.
    if constexpr (std::endian::native == std::endian::little) chunk = std::byteswap(chunk);
    // Bytes '0'..'9' have 0x3 above and below 10 after adding 6 less than 16.
    constexpr std::uint64_t kSix = 0xFFFFFFFFFFFF0000;
    const bool digits =
        (chunk & (0xF0F0F0F0F0F0F0F0 & kSix)) == (0x3030303030303030 & kSix) &&
        ((chunk + 0x0606060606060606) & (0xF0F0F0F0F0F0F0F0 & kSix)) == (0x3030303030303030 & kSix);
    const auto seventh = static_cast<unsigned char>((chunk >> 8) & 0xFF);
    if (!digits || static_cast<unsigned char>(seventh - '0') < 10) return false;
    // The digits one a byte, then 10a+b in every other byte, then the six.
    const std::uint64_t x = (chunk >> 16) - 0x303030303030;
    const std::uint64_t pairs = (x >> 8 & 0x00FF00FF00FF) * 10 + (x & 0x00FF00FF00FF);
    const std::uint64_t value =
        (pairs >> 32) * 10000 + (pairs >> 16 & 0xFFFF) * 100 + (pairs & 0xFFFF);
    sum = sum * 1000000 + value;
    at_ += 6;
    return true;
  }

  bool fail(Wanted wanted, std::string_view literal = {}) {
    wanted_ = wanted;
    literal_ = literal;
    return false;
  }

  const char* begin_;
  const char* at_;
  const char* end_;
  Wanted wanted_ = Wanted::kEnd;
  std::string_view literal_;
};

bool read_line(LineReader& r, scenery_bake::Placement& p) {
  return r.literal("{\"obj_id\":\"0x") && r.hex8(p.obj_id) && r.literal("\",\"x\":") &&
         r.fixed6(p.x) && r.literal(",\"y\":") && r.fixed6(p.y) && r.literal(",\"z\":") &&
         r.fixed6(p.z) && r.literal(",\"qw\":") && r.fixed6(p.qw) && r.literal(",\"qx\":") &&
         r.fixed6(p.qx) && r.literal(",\"qy\":") && r.fixed6(p.qy) && r.literal(",\"qz\":") &&
         r.fixed6(p.qz) && r.literal(",\"scale\":") && r.fixed6(p.scale) &&
         r.literal(",\"source_cell_x\":") && r.decimal_u32(p.source_cell_x) &&
         r.literal(",\"source_cell_y\":") && r.decimal_u32(p.source_cell_y) &&
         r.literal(",\"source_obj_idx\":") && r.decimal_u32(p.source_obj_idx) && r.literal("}") &&
         r.end();
}

}  // namespace

Result<scenery_bake::Placement> parse_placement_line(std::string_view line) {
  LineReader reader(line);
  scenery_bake::Placement p;
  if (!read_line(reader, p)) return std::unexpected(reader.error());
  return p;
}

Result<std::vector<scenery_bake::Placement>> parse_placement_lines(std::string_view text) {
  std::vector<scenery_bake::Placement> placements;
  // Room for as many lines as the text could hold, taken once: a bound, not
  // a count, so that the text is read only by the parse itself.
  placements.reserve(text.size() / kMinPlacementLine + 1);
  const char* at = text.data();
  const char* const end = at + text.size();
  for (std::size_t number = 1; at != end; ++number) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (feed == nullptr)
      return std::unexpected(
          Error("the last line has no line feed").context(fmt::format("line {}", number)));
    LineReader reader(std::string_view(at, static_cast<std::size_t>(feed - at)));
    if (!read_line(reader, placements.emplace_back()))
      return std::unexpected(reader.error().context(fmt::format("line {}", number)));
    at = feed + 1;
  }
  return placements;
}

}  // namespace stavemoor::baker
