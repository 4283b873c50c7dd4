/*
 * Checks, repairs, trims, indents and wraps UTF-8 text. Validation, repair and trimming all step
 * through the bytes with one strict decoder, which consumes at least one byte before the end of
 * the input, so their loops always advance. Wrapping works line by line and counts code points
 * without decoding, so ill-formed text passes through it unchanged. No state is kept between
 * calls.
 */
#include "stavemoor/common/text.h"

#include <cstddef>
#include <cstdint>

namespace stavemoor {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; 0 only at the end of the input
  bool valid;
};

// Decodes the sequence starting at `pos`. An ill-formed sequence consumes
// its maximal valid prefix (at least one byte), so each one maps to one U+FFFD.
Decoded decode_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {0, 0, false};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need;
  char32_t cp;
  // Only the second byte's range depends on the lead: narrowing it there rejects overlong forms,
  // surrogates and values above U+10FFFF without checking the finished code point.
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up can start no sequence.
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(pos + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    // The offending byte is left for the next call: E2 82 41 fails at k = 2, consumes two bytes,
    // and 41 is then decoded as "A".
    if (!ok) return {0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character ending at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // A character is at most four bytes; find a start that decodes to exactly `end`.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const Decoded d = decode_at(s, end - len);
    // Requiring the exact length keeps a shorter character further back from matching. For E3 80
    // 80 (U+3000), lengths 1 and 2 start on a continuation byte and fail, and length 3 matches. An
    // ill-formed tail gives 0, which ends the trimming.
    if (d.valid && d.length == len) return is_white_space(d.code_point) ? len : 0;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      out.append(kReplacement);
    }
    pos += d.length;
  }
  return out;
}

// Returns a view into `text`, so the caller's bytes must outlive it. Text that is all white space
// leaves begin at the end, and the result is empty.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t len = white_space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

// The indent follows each newline, so the first line gets none and a text ending in a newline ends
// with the indent.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::size_t pos; (pos = text.find('\n')) != std::string_view::npos;) {
    out.append(text.substr(0, pos + 1));
    out.append(indent);
    text.remove_prefix(pos + 1);
  }
  out.append(text);
}

namespace {

// Counts the bytes that are not continuation bytes (10xxxxxx).
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void wrap_line(std::string& out, std::string_view line, std::size_t columns) {
  const std::string_view hanging = line.starts_with("- ") ? "  " : "";
  std::size_t used = 0;  // columns on the current output line
  bool first_word = true;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    if (word.empty()) continue;  // runs of spaces collapse
    const std::size_t width = code_points(word);
    // The 1 is the joining space. With 10 columns, "- alpha beta" reaches 7 after "alpha"; 7 + 1 +
    // 4 exceeds 10, so "beta" starts a new line after two spaces. A word wider than the limit is
    // never split.
    if (!first_word && used + 1 + width > columns) {
      out.push_back('\n');
      out.append(hanging);
      used = hanging.size();
    } else if (!first_word) {
      out.push_back(' ');
      ++used;
    }
    out.append(word);
    used += width;
    first_word = false;
  }
}

}  // namespace

// Newlines already in the text are kept, empty lines included; each line is wrapped on its own.
std::string wrap_text(std::string_view text, std::size_t columns) {
  std::string out;
  for (bool first = true;; first = false) {
    const std::size_t newline = text.find('\n');
    if (!first) out.push_back('\n');
    wrap_line(out, text.substr(0, newline), columns);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return out;
}

// Only 1 takes the singular; 0 takes `many`.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  std::string text = std::to_string(n);
  text += ' ';
  text += n == 1 ? one : many;
  return text;
}

}  // namespace stavemoor
