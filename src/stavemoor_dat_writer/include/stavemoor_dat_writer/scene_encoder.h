// Encoder of the Scene record, the exact mirror of Scene::unpack.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

std::vector<std::uint8_t> encode(const dat::file_type::Scene& scene);

// The 76 bytes of one entry.
void write_object_desc(ByteWriter& out, const dat::file_type::ObjectDesc& desc);

}  // namespace stavemoor::dat_writer
