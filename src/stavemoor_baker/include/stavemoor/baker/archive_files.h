// The files of a DAT directory and the ids a bake starts from: one home for
// names that the command, the library and the tools all use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace stavemoor::baker {

struct ArchiveFile {
  std::string_view file_name;   // in the DAT directory
  std::string_view short_name;  // as messages name it
};

inline constexpr ArchiveFile kPortalArchive{"client_portal.dat", "portal.dat"};
inline constexpr ArchiveFile kCellArchive{"client_cell_1.dat", "cell.dat"};
inline constexpr ArchiveFile kLocalArchive{"client_local_English.dat", "local.dat"};
// In the order every check and the manifest take them.
inline constexpr std::array<ArchiveFile, 3> kArchiveFiles{kPortalArchive, kCellArchive,
                                                          kLocalArchive};

// The game client's main world Region.
inline constexpr std::uint32_t kDefaultRegionId = 0x13000000;

}  // namespace stavemoor::baker
