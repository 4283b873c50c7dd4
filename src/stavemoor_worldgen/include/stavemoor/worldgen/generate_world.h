// Writes the three archives of a generated world into a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/worldgen/world_options.h"

namespace stavemoor::worldgen {

inline constexpr std::string_view kPortalFile = baker::kPortalArchive.file_name;
inline constexpr std::string_view kCellFile = baker::kCellArchive.file_name;
inline constexpr std::string_view kLocalFile = baker::kLocalArchive.file_name;
// Block sizes of a client's archives.
inline constexpr std::uint32_t kPortalBlockSize = 1024;
inline constexpr std::uint32_t kCellBlockSize = 256;
inline constexpr std::uint32_t kLocalBlockSize = 1024;

struct ArchiveReport {
  std::filesystem::path path;
  std::uint64_t records = 0;
  std::uint64_t compressed = 0;
  std::uint64_t bytes = 0;  // file length
};

struct WorldReport {
  ArchiveReport portal, cell, local;
  std::uint32_t landblocks = 0;
  std::uint32_t landblock_infos = 0;
  std::uint32_t towns = 0;
  std::uint32_t buildings = 0;
  std::uint64_t interior_cells = 0;
};

// How far a generation is: `done_bytes` of about `expected_bytes` written
// (an estimate: it can fall short), while writing the archive `step`. The
// last call has `finished` set.
struct GenerateStep {
  std::uint64_t done_bytes = 0;
  std::uint64_t expected_bytes = 0;
  std::string_view step;
  bool finished = false;
};
using GenerateProgress = std::function<void(const GenerateStep&)>;

// Creates `out_dir` if needed and writes client_portal.dat, client_cell_1.dat
// and client_local_English.dat into it, replacing any that exist. The same
// options give byte-identical files. `progress` hears every block written.
[[nodiscard]] Result<WorldReport> generate_world(const WorldOptions& options,
                                                 const std::filesystem::path& out_dir,
                                                 const GenerateProgress& progress = {});

}  // namespace stavemoor::worldgen
