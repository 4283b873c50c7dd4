// Encoders of the two per-landblock records of the cell archive, the exact
// mirror of CellLandblock::unpack and LandblockInfo::unpack.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// All 252 bytes, the padding byte included.
std::vector<std::uint8_t> encode(const dat::landblock::CellLandblock& landblock);

// Restriction pairs are written in ascending key order. Fails when a list is
// longer than its u16 count can say, or when pack_mask bit 0 and the presence
// of restriction_tables disagree.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(const dat::landblock::LandblockInfo& info);

void write_frame(ByteWriter& out, const dat::landblock::Frame& frame);

}  // namespace stavemoor::dat_writer
