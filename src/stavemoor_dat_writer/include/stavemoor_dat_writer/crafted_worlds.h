// Crafted DAT directories that are well-formed but shaped to make a reader or
// a bake do far more work than their size suggests, for the benchmarks and
// tests that keep that cost bounded. Each writes client_portal.dat,
// client_cell_1.dat and client_local_English.dat into an existing directory
// and returns the --landblocks argument covering its side × side landblocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/file_type/object_desc.h"

namespace stavemoor::dat_writer {

// An ObjectDesc that is always placed where its offsets lead: frequency 1,
// scale 1, no rotation, slopes 0..1.6.
[[nodiscard]] dat::file_type::ObjectDesc always_placed_object(std::uint32_t obj_id, float anchor_x,
                                                              float anchor_y);

// Every terrain vertex draws a SetupModel whose part list names one GfxObj of
// `vertices` vertices (at most 65536, all on its outline) `repeats` times.
[[nodiscard]] Result<std::string> write_repeated_parts_world(const std::filesystem::path& dir,
                                                             std::uint32_t repeats,
                                                             std::uint32_t vertices,
                                                             std::uint32_t side);

// Every terrain vertex draws one Scene of `objects` always-placed objects with
// tiny meshes, so that most of them are accepted.
[[nodiscard]] Result<std::string> write_huge_scene_world(const std::filesystem::path& dir,
                                                         std::uint32_t objects, std::uint32_t side);

// The cell archive has 5-byte blocks (one payload byte each) and a single
// record of `chain_blocks` bytes laid out last block first, which every
// landblock's CellLandblock entry names.
[[nodiscard]] Result<std::string> write_scattered_chain_world(const std::filesystem::path& dir,
                                                              std::uint32_t chain_blocks,
                                                              std::uint32_t side);

}  // namespace stavemoor::dat_writer
