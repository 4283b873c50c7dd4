// The DAT directory pre-flight: refuses to bake against archives that show any
// trace of modding, and hands the run the open portal and cell archives and
// the digests of all three archive files, taken through the open archives.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "stavemoor/bake_dir/bake_phase.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::bake_dir {

struct DatDirCheck {
  dat::DatDatabase portal;
  dat::DatDatabase cell;
  // Not read by the bake, but held open so that it can be checked unchanged
  // through the descriptor it was hashed through.
  dat::DatDatabase local;
  std::string portal_hash;  // SHA-256 of client_portal.dat, 64 lower-case hex digits
  std::string cell_hash;
  std::string local_hash;
};

// Ids of the form 0xTTFFnnnn with TT in 0x01..0x78, the range modding tools allocate.
constexpr bool is_modder_allocated(std::uint32_t id) {
  const std::uint32_t top = id >> 24;
  return top >= 0x01 && top <= 0x78 && ((id >> 16) & 0xFF) == 0xFF;
}

// The smallest modder-allocated id listed in the directory, if any.
[[nodiscard]] STAVEMOOR_EXPORT std::optional<std::uint32_t> smallest_modder_id(
    const dat::Directory& directory);

// Checks the DAT directory and its three archives, in a fixed order; the
// first finding ends the run. `phases` (may be null) hears the archive loads
// and the hashing; a set `stop` ends the hashing between chunks.
[[nodiscard]] STAVEMOOR_EXPORT Result<DatDirCheck> run_preflight(
    const std::string& dat_dir, PhaseListener* phases = nullptr,
    const std::atomic<bool>* stop = nullptr);

}  // namespace stavemoor::bake_dir
