/*
 * Names the files of a bake, and writes and reads back its sidecars and manifest. The readers are
 * as narrow as the writers: a name, digest or manifest spelt in another way is refused, even if
 * its meaning is plain. For the manifest, parse_manifest ensures this by formatting the fields it
 * read and comparing the result with the input, so format_manifest defines the form and a change
 * to it changes what is accepted.
 */
#include "stavemoor/baker/bake_files.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <vector>

#include "stavemoor/baker/archive_files.h"

namespace stavemoor::baker {
namespace {

// SHA-256 gives 32 bytes, written as two digits each.
constexpr std::size_t kDigestLength = 64;

// Landblock numbers in file names are upper-case, digests lower-case; the two tests are not
// interchangeable.
bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_digest(std::string_view text) {
  if (text.size() != kDigestLength) return false;
  for (const char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "<library identity> + <command identity>", as a bake writes it.
bool is_tool_version(std::string_view text) {
  // The first match is the only one that can work: an identity may hold no space, so a second " +
  // " makes the right-hand part fail.
  const std::size_t plus = text.find(" + ");
  return plus != std::string_view::npos && is_tool_identity(text.substr(0, plus)) &&
         is_tool_identity(text.substr(plus + 3));
}

// In the order of the manifest's lines. The writer and the parser both pick fields by these
// positions, so moving a key means changing both.
constexpr std::array<std::string_view, 7> kManifestKeys{kPortalArchive.file_name,
                                                        kCellArchive.file_name,
                                                        kLocalArchive.file_name,
                                                        "bake-tool-version",
                                                        "region-did",
                                                        "bake-mode",
                                                        "landblocks"};

}  // namespace

// Accepts a lower-case name, a slash, dotted numbers and an optional suffix. For `tool/1.2-rc.1`
// the loop takes `1` and `.2`, stops at `-`, and the rest `-rc.1` passes as the suffix.
bool is_tool_identity(std::string_view text) {
  const std::size_t slash = text.find('/');
  // An empty name is refused here because front() below needs at least one character.
  if (slash == std::string_view::npos || slash == 0) return false;
  const std::string_view name = text.substr(0, slash);
  if (name.front() < 'a' || name.front() > 'z') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) return false;
  std::string_view version = text.substr(slash + 1);
  for (bool first = true;; first = false) {
    if (!first) {
      if (version.empty() || version.front() != '.') break;
      version.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < version.size() && is_digit(version[digits])) ++digits;
    // Catches an empty version and a dot with no number after it, as in `1.` or `1..2`.
    if (digits == 0) return false;
    version.remove_prefix(digits);
  }
  if (version.empty()) return true;
  if (version.front() != '-' && version.front() != '+') return false;
  version.remove_prefix(1);
  if (version.empty()) return false;
  for (const char c : version)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '-' ||
          c == '+'))
      return false;
  return true;
}

std::string placement_file_name(std::uint16_t landblock) {
  return fmt::format("0x{:04X}{}", landblock, kPlacementSuffix);
}

// The inverse of placement_file_name. The 6 is "0x" plus four digits, and checking the length
// first keeps the substr in range. Lower-case digits are refused, so a landblock has just one file
// name.
std::optional<std::uint16_t> landblock_of_placement_file(std::string_view name) {
  if (name.size() != 6 + kPlacementSuffix.size() || !name.starts_with("0x") ||
      !name.ends_with(kPlacementSuffix))
    return std::nullopt;
  std::uint16_t landblock = 0;
  for (const char c : name.substr(2, 4)) {
    if (!is_upper_hex(c)) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits: `A9` gives 10, then 10 * 16 + 9 = 169.
    // Four digits exactly fill the 16 bits.
    landblock = static_cast<std::uint16_t>(landblock << 4 | (c <= '9' ? c - '0' : c - 'A' + 10));
  }
  return landblock;
}

std::string format_sidecar(std::string_view digest) { return fmt::format("{}\n", digest); }

Result<std::string> parse_sidecar(std::string_view text) {
  // The length is tested first, so back() is never called on empty text.
  if (text.size() != kDigestLength + 1 || text.back() != '\n' ||
      !is_digest(text.substr(0, kDigestLength)))
    return std::unexpected(
        Error("expected 64 lower-case hexadecimal digits and a line feed, nothing else"));
  return std::string(text.substr(0, kDigestLength));
}

std::string format_manifest(const ManifestFields& f) {
  return fmt::format(
      "{}\t{}\n{}\t{}\n{}\t{}\n{}\t{}\n{}\t0x{:08X}\n{}\t{}\n{}\t{} baked, {} skipped\n",
      kManifestKeys[0], f.portal_hash, kManifestKeys[1], f.cell_hash, kManifestKeys[2],
      f.local_hash, kManifestKeys[3], f.tool_version, kManifestKeys[4], f.region_id,
      kManifestKeys[5], scenery_bake::to_string(f.mode), kManifestKeys[6], f.baked, f.skipped);
}

Result<ManifestFields> parse_manifest(std::string_view text) {
  const std::string_view whole = text;
  std::vector<std::string_view> values;
  std::size_t line = 0;
  for (; !text.empty() && line < kManifestKeys.size(); ++line) {
    // On a last line without a line feed this is npos, which must be refused before `end + 1`
    // wraps round to 0 and the same text is read again.
    const std::size_t end = text.find('\n');
    const std::string_view row = text.substr(0, end);
    const std::string_view key = kManifestKeys[line];
    if (end == std::string_view::npos || !row.starts_with(key) || row.size() <= key.size() ||
        row[key.size()] != '\t')
      return std::unexpected(Error(
          fmt::format("line {}: expected `{}`, a tab, a value and a line feed", line + 1, key)));
    values.push_back(row.substr(key.size() + 1));
    text.remove_prefix(end + 1);
  }
  if (line < kManifestKeys.size())
    return std::unexpected(Error(fmt::format("expected 7 lines, found {}", line)));
  if (!text.empty()) return std::unexpected(Error("text after the 7th line"));

  ManifestFields f{.portal_hash = std::string(values[0]),
                   .cell_hash = std::string(values[1]),
                   .local_hash = std::string(values[2]),
                   .tool_version = std::string(values[3])};
  for (int i = 0; i < 3; ++i)
    if (!is_digest(values[static_cast<std::size_t>(i)]))
      return std::unexpected(
          Error(fmt::format("line {}: expected 64 lower-case hexadecimal digits", i + 1)));
  if (!is_tool_version(values[3]))
    return std::unexpected(Error("line 4: expected `<library>/<version> + <command>/<version>`"));
  // Lower-case digits get through this test, but the comparison at the end refuses them, since the
  // writer uses upper case.
  const std::string_view region = values[4];
  if (region.size() != 10 || !region.starts_with("0x") ||
      std::from_chars(region.data() + 2, region.data() + 10, f.region_id, 16).ptr !=
          region.data() + 10)
    return std::unexpected(Error("line 5: expected 0x and eight hexadecimal digits"));
  const auto mode = scenery_bake::parse_mode_name(values[5]);
  if (!mode) return std::unexpected(Error(fmt::format("line 6: {}", mode.error())));
  f.mode = *mode;
  const std::string_view counts = values[6];
  const std::size_t comma = counts.find(" baked, ");
  // " baked, " and " skipped" are 8 characters each, hence the 16: in `5 baked, skipped` they
  // would share a space, and 1 + 16 exceeds its 16 characters. Only the end pointers are tested,
  // so a missing or overflowing number passes here with its field left unset; the comparison below
  // refuses it, as the field is then written differently.
  const bool counted =
      comma != std::string_view::npos && comma + 16 <= counts.size() &&
      counts.ends_with(" skipped") &&
      std::from_chars(counts.data(), counts.data() + comma, f.baked).ptr == counts.data() + comma &&
      std::from_chars(counts.data() + comma + 8, counts.data() + counts.size() - 8, f.skipped)
              .ptr == counts.data() + counts.size() - 8;
  if (!counted) return std::unexpected(Error("line 7: expected `N baked, M skipped`"));
  // Only the spelling the writer uses (no leading zeros, canonical mode name):
  // a manifest that would be written differently is not one a bake wrote.
  if (format_manifest(f) != whole)
    return std::unexpected(
        Error("not in the form a bake writes (leading zeros, case or mode spelling)"));
  return f;
}

}  // namespace stavemoor::baker
