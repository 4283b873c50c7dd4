// Encoder of the Region record, the exact mirror of Region::unpack: the
// alignment steps pad with zeros counted from the record's first byte.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/file_type/region.h"

namespace stavemoor::dat_writer {

// Fails when a text cannot be written (see write_pstring16), or when a bit of
// parts_mask and the presence of its optional part disagree.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(const dat::file_type::Region& region);

}  // namespace stavemoor::dat_writer
