/*
 * Turns text bytes in Windows-1252, UTF-8 or UTF-16 into UTF-8. Each decoder walks its input once,
 * works out code points and passes them to append_utf8, apart from ASCII in the UTF-8 decoder,
 * which is copied directly. Malformed input is replaced on the way, so there is no error path, and
 * no state outlives a call.
 */
#include "stavemoor/dat/text_encoding.h"

#include <array>

namespace stavemoor::dat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80-0x9F; every other byte stands for the code point of its own value.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A lead surrogate is held back until the next unit shows whether it has a partner. D83D then DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
  std::string out;
  // A first estimate only: a two-byte unit can become three bytes of UTF-8.
  out.reserve(bytes.size());
  char32_t lead_surrogate = 0;  // 0: none pending
  std::size_t i = 0;
  // Comparing i + 1 avoids subtracting from a size of zero. With an odd length, i ends on the last
  // byte, which the check after the loop detects.
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = little_endian ? (bytes[i + 1] << 8) | bytes[i] : (bytes[i] << 8) | bytes[i + 1];
    if (lead_surrogate != 0) {
      char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The lead stays unpaired; this unit is decoded afresh.
      append_utf8(out, kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  // A pending lead surrogate and an odd last byte together give one U+FFFD.
  if (lead_surrogate != 0 || i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

// For example 0x80 gives 0x20AC, while 0x41 and 0xE9 stand for themselves.
char32_t windows_1252_code_point(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte};
}

// The range of cp picks one to four bytes, each after the first carrying six bits: 0x20AC becomes
// E2 82 AC. Surrogates are not rejected here, so callers must replace them beforehand.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decode_windows_1252(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) append_utf8(out, windows_1252_code_point(b));
  return out;
}

std::string decode_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  // `needed` is the number of continuation bytes the lead byte calls for, 0 between sequences;
  // `seen` counts those accepted.
  int needed = 0, seen = 0;
  // Limits for the next continuation byte. A lead byte may narrow them for the second byte only,
  // so they are widened again once that byte is accepted.
  std::uint8_t lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (needed == 0) {
      if (b <= 0x7F) {
        out += static_cast<char>(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;  // no overlong forms
        if (b == 0xED) upper = 0x9F;  // no surrogates
        needed = 2;
        code_point = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
        needed = 3;
        code_point = b & 0x07;
      } else {
        // Stray continuation bytes, C0 and C1 (overlong forms) and F5 upwards cannot start a
        // sequence.
        append_utf8(out, kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence so far is one maximal subpart; this byte starts afresh.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out, kReplacement);
      // Cancels the loop's increment so the byte is seen again, now with needed at 0, where it is
      // always consumed. E2 82 41 thus gives one U+FFFD and then "A".
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3F);
    if (++seen != needed) continue;
    append_utf8(out, code_point);
    code_point = 0;
    needed = seen = 0;
  }
  // Input that ends inside a sequence gives one U+FFFD for the whole partial sequence: F0 9F 98
  // yields one, not three.
  if (needed != 0) append_utf8(out, kReplacement);
  return out;
}

std::string decode_utf16le(std::span<const std::uint8_t> bytes) {
  return decode_utf16(bytes, true);
}
std::string decode_utf16be(std::span<const std::uint8_t> bytes) {
  return decode_utf16(bytes, false);
}

}  // namespace stavemoor::dat
