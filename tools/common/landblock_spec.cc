/*
 * Turns the landblock option text into an ordered list of 16-bit ids, taking it as a list file, a
 * rectangle or a single id. The text is trimmed and its form chosen first. A file is then read
 * whole, checked as UTF-8 and parsed line by line, while a rectangle has its two corners checked
 * and is expanded column by column. Hex values come in as 32 bits and are narrowed only after a
 * range check, so a wide id is reported instead of cut down. The first error ends the work, and no
 * partial list is returned.
 */
#include "common/landblock_spec.h"

#include <fmt/format.h>

#include <cerrno>
#include <string>

#include "common/hex_parse.h"
#include "stavemoor/common/read_file.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {
namespace {

constexpr std::uint32_t kMaxLandblock = 0xFFFF;
// Shared innermost message of both "wider than 16 bits" errors; the context added to it says which
// id or bound was at fault.
constexpr std::string_view kOutOfRange = "out of range integral type conversion attempted";

// A list names at most 65536 landblocks in a few hundred KiB; the bound only
// stops an endless source (@/dev/zero) from filling memory.
constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;

// The whole file, or an error once it passes kMaxListBytes. Read to its end
// rather than sized by stat, so pipes (@/dev/stdin) work.
Result<std::string> read_list_file(const std::string& path) {
  auto bytes = read_bounded_file(path, kMaxListBytes);
  if (bytes) return std::move(*bytes);
  // EFBIG marks input that passed the bound and gets a message giving the limit (64 MiB from the
  // shift by 20); other codes keep their errno text.
  if (bytes.error() == EFBIG)
    return std::unexpected(
        Error(fmt::format("the list is longer than {} MiB", kMaxListBytes >> 20)));
  return std::unexpected(Error::from_errno(bytes.error()));
}

// `id` as a landblock, or the "wider than 16 bits" error quoting `text`.
Result<std::uint16_t> narrow_to_landblock(std::uint32_t id, std::string_view text,
                                          std::string_view suffix) {
  if (id > kMaxLandblock) {
    return std::unexpected(Error(std::string(kOutOfRange))
                               .context(fmt::format("landblock id `{}` is wider than 16 bits{}",
                                                    lossy_utf8(text), suffix)));
  }
  // The check above makes this cast lossless: 0xFFFF passes, 0x10000 does not.
  return static_cast<std::uint16_t>(id);
}

Error range_bound_too_wide(std::uint32_t bound) {
  return Error(std::string(kOutOfRange))
      .context(fmt::format("range bound `0x{:X}` is wider than 16 bits", bound));
}

Result<LandblockList> parse_landblock_list(std::string_view text, std::string_view path) {
  LandblockList list;
  std::size_t line_number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line an editor shows, starting at 1.
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // The last line may lack a newline; then the whole rest is consumed, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    line = trim_white_space(line);  // also drops the "\r" of a CRLF ending
    if (line.empty() || line.front() == '#') continue;

    auto id = parse_hex_u32(line);
    if (!id) {
      return std::unexpected(std::move(id).error().context(
          fmt::format("landblock list `{}` line {}", lossy_utf8(path), line_number)));
    }
    // A wide id in a list file names no line; the hint says what a list holds.
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t lb,
                               narrow_to_landblock(*id, line, " — expected packed key"));
    list.push_back(lb);
  }
  return list;
}

Result<LandblockList> read_landblock_list(std::string_view path) {
  const std::string context = fmt::format("read landblock list `{}`", lossy_utf8(path));
  auto text = read_list_file(std::string(path));
  if (!text) return std::unexpected(std::move(text).error().context(context));
  // The whole text is checked before any line is parsed, so a bad byte rejects the list even when
  // it sits in a comment line.
  if (!is_valid_utf8(*text)) {
    return std::unexpected(Error("stream did not contain valid UTF-8").context(context));
  }
  return parse_landblock_list(*text, path);
}

Result<LandblockRect> parse_rect_ends(std::string_view lo_text, std::string_view hi_text,
                                      std::string_view option) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t lo, parse_hex_u32(lo_text));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t hi, parse_hex_u32(hi_text));
  // Compared as whole numbers and before the width checks, so a reversed pair is reported as
  // reversed even if a bound is also too wide.
  if (hi < lo) {
    return std::unexpected(
        Error(fmt::format("{} range high `0x{:X}` is below low `0x{:X}`", option, hi, lo)));
  }
  if (lo > kMaxLandblock) return std::unexpected(range_bound_too_wide(lo));
  if (hi > kMaxLandblock) return std::unexpected(range_bound_too_wide(hi));

  // The high byte is x and the low byte y; the casts keep the low 8 bits. For 0xA3AE..0xAFBA this
  // gives x 0xA3 to 0xAF and y 0xAE to 0xBA.
  const LandblockRect rect{static_cast<std::uint8_t>(lo >> 8), static_cast<std::uint8_t>(lo),
                           static_cast<std::uint8_t>(hi >> 8), static_cast<std::uint8_t>(hi)};
  // Only y needs a test, because hi >= lo already implies x_hi >= x_lo. 0xA3BA..0xAFAE passes the
  // numeric comparison yet fails here, as 0xAE is below 0xBA.
  if (rect.y_hi < rect.y_lo) {
    return std::unexpected(
        Error(fmt::format("{} rectangle: hi=(0x{:X},0x{:X}) must dominate lo=(0x{:X},0x{:X})",
                          option, rect.x_hi, rect.y_hi, rect.x_lo, rect.y_lo)));
  }
  return rect;
}

LandblockList expand_rect(const LandblockRect& rect) {
  LandblockList list;
  // Both ends are inclusive, hence the + 1: 0xA3AE..0xAFBA reserves 13 * 13 = 169 entries. The
  // unsigned bytes promote to int, so a full 256 by 256 rectangle does not wrap.
  list.reserve(static_cast<std::size_t>(rect.x_hi - rect.x_lo + 1) *
               static_cast<std::size_t>(rect.y_hi - rect.y_lo + 1));
  // The counters are wider than the bytes they walk; an 8-bit counter would wrap from 0xFF to 0
  // and never pass a high bound of 0xFF.
  for (std::uint32_t x = rect.x_lo; x <= rect.x_hi; ++x) {
    for (std::uint32_t y = rect.y_lo; y <= rect.y_hi; ++y) {
      list.push_back(static_cast<std::uint16_t>((x << 8) | y));
    }
  }
  return list;
}

}  // namespace

Result<LandblockRect> parse_landblock_rect(std::string_view text, std::string_view option) {
  const std::string_view trimmed = trim_white_space(text);
  const std::size_t dots = trimmed.find("..");
  if (dots == std::string_view::npos) {
    return std::unexpected(
        Error(fmt::format("expected a rectangle `lo..hi`, got `{}`", lossy_utf8(trimmed))));
  }
  return parse_rect_ends(trimmed.substr(0, dots), trimmed.substr(dots + 2), option);
}

Result<LandblockList> expand_landblock_spec(std::string_view spec) {
  const std::string_view trimmed = trim_white_space(spec);
  // Tested before "..", so a path such as @../list.txt is opened as a file and not split as a
  // rectangle.
  if (trimmed.starts_with('@')) return read_landblock_list(trimmed.substr(1));

  if (trimmed.find("..") != std::string_view::npos) {
    STAVEMOOR_ASSIGN_OR_RETURN(const LandblockRect rect,
                               parse_landblock_rect(trimmed, "--landblocks"));
    return expand_rect(rect);
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t id, parse_hex_u32(trimmed));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t lb, narrow_to_landblock(id, trimmed, ""));
  return LandblockList{lb};
}

}  // namespace stavemoor::tools
