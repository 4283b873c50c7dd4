// The files of a bake directory besides the placement lines: their names,
// the .sha256 sidecar of each placement file, and the bake-source.sha256
// manifest of a run. Formats only; reading and writing files is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::baker {

inline constexpr std::string_view kPlacementSuffix = ".scenery.jsonl";
inline constexpr std::string_view kSidecarSuffix = ".sha256";
// A sidecar's whole size: 64 hex digits and a line feed.
inline constexpr std::size_t kSidecarBytes = 65;
inline constexpr std::string_view kManifestName = "bake-source.sha256";
// A file of the bake is written under its name and this suffix, then renamed
// into place: such a name is left only by a bake that was interrupted.
inline constexpr std::string_view kPartialSuffix = ".partial";

// "0xA9B4.scenery.jsonl"
[[nodiscard]] STAVEMOOR_EXPORT std::string placement_file_name(std::uint16_t landblock);
// The landblock of a placement file name, or nothing for any other name.
[[nodiscard]] STAVEMOOR_EXPORT std::optional<std::uint16_t> landblock_of_placement_file(
    std::string_view name);

// The 64 lower-case hexadecimal digits of a SHA-256 and a line feed.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_sidecar(std::string_view digest);
// The digest a sidecar holds, if it is exactly of that form.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> parse_sidecar(std::string_view text);

struct ManifestFields {
  std::string portal_hash;  // SHA-256 of each archive file, 64 lower-case hex digits
  std::string cell_hash;
  std::string local_hash;
  std::string tool_version;  // "<library identity> + <command identity>"
  std::uint32_t region_id = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::uint64_t baked = 0;
  std::uint64_t skipped = 0;
  friend bool operator==(const ManifestFields&, const ManifestFields&) = default;
};

// "name/1.2.3" (a lower-case name of letters, digits and hyphens, a version
// of dot-separated numbers, perhaps "-rc1" or "+git5" after it): the form of
// each of the two identities of the manifest's tool line.
[[nodiscard]] STAVEMOOR_EXPORT bool is_tool_identity(std::string_view text);

// Seven lines of a key, a tab and a value, in a fixed order.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_manifest(const ManifestFields& fields);
// The fields of a manifest that format_manifest would write back byte for byte.
[[nodiscard]] STAVEMOOR_EXPORT Result<ManifestFields> parse_manifest(std::string_view text);

}  // namespace stavemoor::baker
