// Writes the three archives of a generated world into a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "worldgen/progress.h"
#include "worldgen/world_options.h"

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

// Creates `out_dir` if needed and writes client_portal.dat, client_cell_1.dat
// and client_local_English.dat into it, replacing any that exist. The same
// options give byte-identical files.
[[nodiscard]] Result<WorldReport> generate_world(const WorldOptions& options,
                                                 const std::filesystem::path& out_dir,
                                                 Progress::Style progress);

}  // namespace stavemoor::worldgen
