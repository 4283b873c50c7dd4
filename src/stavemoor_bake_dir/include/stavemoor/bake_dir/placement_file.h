// A landblock's placement file and its .sha256 sidecar in --out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::bake_dir {

inline constexpr std::size_t kPlacementWriteBuffer = 8192;

// Told when the written file is read back for its digest, so that a caller
// timing its run can count the hashing apart from the writing.
class STAVEMOOR_EXPORT DigestTimer {
 public:
  virtual ~DigestTimer() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

// Writes the landblock's placement file through an 8192-byte buffer, reads it
// back to hash it, puts it in place and writes its sidecar, each replacing
// whatever had its name (see output_file.h). Returns the placement file's path.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> write_placement_file(
    std::uint16_t landblock, std::span<const scenery_bake::Placement> placements,
    const std::string& out_dir, DigestTimer* timer = nullptr);

}  // namespace stavemoor::bake_dir
