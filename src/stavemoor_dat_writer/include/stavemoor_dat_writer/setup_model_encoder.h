// Encoder of the SetupModel record, the exact mirror of SetupModel::unpack.
// Tables are written in ascending key order.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// Fails when part_words or part_vectors disagree with the flags and the part
// count, a placement has not one frame per part, a hook fails, a trailing id
// is present with the value 0 (which the record reads back as absent), or
// there are more placements than the signed count holds.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(const dat::file_type::SetupModel& model);

// n frames (n = num_parts), the hook count, the hooks.
[[nodiscard]] Result<void> write_placement(ByteWriter& out,
                                           const dat::file_type::PlacementType& placement,
                                           std::size_t num_parts);

// Fails on a type above 0x1A, or a payload whose size is not the type's length
// plus the alignment bytes (for type 0x05: 4, or 8 when its word has bit 15).
[[nodiscard]] Result<void> write_animation_hook(ByteWriter& out,
                                                const dat::file_type::AnimationHook& hook);

}  // namespace stavemoor::dat_writer
