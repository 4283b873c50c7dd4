// Encoders of the variable-length count and the u32 list it prefixes: the
// mirror of read_compressed_u32 and read_smart_vec.
#pragma once

#include <cstdint>
#include <span>

#include "stavemoor/common/error.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// The shortest form: 1 byte below 0x80, 2 below 0x4000, else 4. Fails (writing
// nothing) for a value above 30 bits.
[[nodiscard]] Result<void> write_compressed_u32(ByteWriter& out, std::uint32_t value);

[[nodiscard]] Result<void> write_smart_vec(ByteWriter& out, std::span<const std::uint32_t> values);

}  // namespace stavemoor::dat_writer
