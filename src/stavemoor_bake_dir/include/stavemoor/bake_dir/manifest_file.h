// The run's bake-source.sha256 in --out, written by a bake and read back by
// what labels a bake directory's placements.
#pragma once

#include <optional>
#include <string>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor::bake_dir {

// Creates or replaces `<out_dir>/bake-source.sha256` with the manifest of `fields`.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> write_manifest(const std::string& out_dir,
                                                           const baker::ManifestFields& fields);

// The fields of the directory's manifest, or why not: the read's error (a
// missing file told apart), or why its text is not a manifest.
[[nodiscard]] STAVEMOOR_EXPORT std::expected<baker::ManifestFields, BakeFileError>
read_manifest_fields(const BakeDir& dir);

// The manifest of the bake directory, or nothing when it has none.
// Errors: "read {path}" and why (not a regular file, too long, malformed).
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<baker::ManifestFields>> read_manifest(
    const BakeDir& dir);
// The same through a directory opened for the one call.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<baker::ManifestFields>> read_manifest(
    const std::string& dir);

}  // namespace stavemoor::bake_dir
