// The one way a reader takes a bake directory: opened and checked once
// (a directory that is not a bake is refused, never read as an empty one),
// its mode taken from its manifest, and its archives compared with the ones
// a reader draws it over. Each placement file is read through the sidecar
// check of verified_file.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::bake_dir {

struct OpenedBake {
  BakeDir dir;
  std::optional<baker::ManifestFields> manifest;  // none in a bake that was interrupted
};

// Opens a bake directory for reading. Errors: it cannot be opened or listed;
// its manifest is unreadable or malformed; it holds neither a manifest nor a
// placement file ("`{path}` is not a bake directory: ...").
[[nodiscard]] STAVEMOOR_EXPORT Result<OpenedBake> open_bake(const std::string& path);

// The mode a reader uses: the manifest's; `asked` (or the default) when
// there is none. An `asked` mode that contradicts the manifest is an error:
// "the bake in `{path}` is {mode}, not {asked}".
[[nodiscard]] STAVEMOOR_EXPORT Result<scenery_bake::BakeMode> bake_mode(
    const OpenedBake& bake, std::optional<scenery_bake::BakeMode> asked);

// The digests of the three archives a baker reads: portal and cell through
// its open archives, the local archive from `dat_dir`.
struct ArchiveDigests {
  std::string portal, cell, local;
};
[[nodiscard]] STAVEMOOR_EXPORT Result<ArchiveDigests> archive_digests(const baker::Baker& baker,
                                                                      const std::string& dat_dir);
[[nodiscard]] STAVEMOOR_EXPORT ArchiveDigests
archive_digests(const baker::ManifestFields& manifest);

// One line for each archive whose digests differ:
// "client_portal.dat: {a_name} {digest}, {b_name} {digest}". Empty when they agree.
[[nodiscard]] STAVEMOOR_EXPORT std::vector<std::string> archive_differences(
    const ArchiveDigests& a, std::string_view a_name, const ArchiveDigests& b,
    std::string_view b_name);

}  // namespace stavemoor::bake_dir
