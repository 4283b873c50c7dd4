// One landblock's placement file read for a reader that trusts nothing: the
// file opened only if it is a regular file (no link followed, no FIFO or
// device opened), its size held to the directory's one cap
// (kMaxPlacementFileBytes) before it is read, its bytes checked against its
// .sha256 sidecar, and its lines read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::bake_dir {

class BakeDir;

struct VerifiedBakeFile {
  std::string text;  // the file's bytes
  std::vector<scenery_bake::Placement> placements;
};

// Nothing when the directory has no placement file for the landblock.
// Errors: "read {name}" and what is wrong (not a regular file, too long,
// no sidecar, a digest that differs, a line the reader refuses).
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<VerifiedBakeFile>> read_verified_bake_file(
    const std::string& dir, std::uint16_t landblock);
// The same through a directory already open, for readers of many landblocks.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<VerifiedBakeFile>> read_verified_bake_file(
    const BakeDir& dir, std::uint16_t landblock);

}  // namespace stavemoor::bake_dir
