// Writes record text the way the reader decodes it back: a u16 length, then
// Windows-1252 bytes when every character has one, else UTF-8 behind its marker.
#pragma once

#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// Fails, writing nothing, when `utf8` is not valid UTF-8 or its encoding is
// longer than a u16 length can say. Writes no padding: callers align afterwards.
[[nodiscard]] Result<void> write_pstring16(ByteWriter& out, std::string_view utf8);

}  // namespace stavemoor::dat_writer
