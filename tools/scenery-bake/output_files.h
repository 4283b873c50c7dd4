// What a bake leaves in --out: one JSON-lines placement file per landblock,
// its .sha256 sidecar, the bake-source.sha256 manifest, and the summary line.
// Layouts are byte-exact so that digests compare across machines and runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::tools {

inline constexpr std::size_t kPlacementWriteBuffer = 8192;
inline constexpr std::size_t kHashChunkSize = 65536;
inline constexpr std::string_view kManifestName = "bake-source.sha256";

// An f32 field: six decimals rounded from the exact binary value, ties to
// even; both zeros print as "0.000000". NaN and infinities print as `null`
// so that a line stays valid JSON even for degenerate archive data.
std::string format_fixed6(float value);

// One placement as its JSON line, line feed included.
std::string format_placement_line(const scenery_bake::Placement& placement);

// "0xA9B4.scenery.jsonl"
std::string placement_file_name(std::uint16_t landblock);

// `directory` joined with `name`, as text (a separator is added only when needed).
std::string join_path(const std::string& directory, std::string_view name);

// Writes the landblock's placement file through an 8192-byte buffer, reads it
// back to hash it and writes its sidecar. Returns the placement file's path.
[[nodiscard]] Result<std::string> write_placement_file(
    std::uint16_t landblock, std::span<const scenery_bake::Placement> placements,
    const std::string& out_dir);

// SHA-256 of the whole file as 64 lower-case hex digits, read in 65536-byte
// chunks. Fails with "open for hash {}" + the system error, or the bare
// system error when a read fails.
[[nodiscard]] Result<std::string> sha256_file(const std::string& path);

// "<placement path>.sha256" holding the digest and a line feed.
[[nodiscard]] Result<void> write_sidecar(const std::string& placement_path,
                                         std::string_view digest);

struct ManifestFields {
  std::string_view portal_hash;
  std::string_view cell_hash;
  std::string_view local_hash;
  std::uint32_t region_id = 0;
  std::uint64_t baked = 0;
  std::uint64_t skipped = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
};

// The seven tab-separated lines of bake-source.sha256.
std::string format_manifest(const ManifestFields& fields);

// Creates or replaces `<out_dir>/bake-source.sha256` with `text`.
[[nodiscard]] Result<void> write_manifest(const std::string& out_dir, std::string_view text);

struct Distribution {
  std::uint64_t min = 0;
  std::uint64_t p50 = 0;  // index n / 2 of the sorted counts
  std::uint64_t max = 0;
  std::uint64_t total = 0;
  std::uint64_t nonzero_lbs = 0;
  friend bool operator==(const Distribution&, const Distribution&) = default;
};

// Nothing for no counts; the caller's counts are left as they are.
std::optional<Distribution> distribution_summary(std::span<const std::uint64_t> counts);

// The final "scenery-bake done: ..." line, line feed included; the short form
// when nothing was baked.
std::string format_summary(std::uint64_t baked, std::uint64_t skipped,
                           const std::optional<Distribution>& distribution);

}  // namespace stavemoor::tools
