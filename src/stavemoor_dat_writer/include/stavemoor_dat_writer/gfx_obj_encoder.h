// Encoder of the GfxObj record and its mesh parts, the exact mirror of
// GfxObj::unpack. Tables are written in ascending key order.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/graphics.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// Fails when the flags disagree with the optional parts (flag 0x1 with bsp_a,
// 0x2 with bsp_b, 0x8 with extra_id; polygons without their flag), when a tree
// has the wrong kind, or when a part below fails.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(const dat::file_type::GfxObj& obj);

// Fails on more than 65535 uvs in a vertex, vertices with a vertex_type other
// than 1, or an unread_vertex_count with vertex_type 1.
[[nodiscard]] Result<void> write_vertex_array(ByteWriter& out,
                                              const dat::graphics::CVertexArray& array);

// Fails on more than 255 vertices, or a uv index list whose size is not the
// vertex count where the flags and side_mode bring it (0 where they do not).
[[nodiscard]] Result<void> write_polygon(ByteWriter& out, const dat::graphics::Polygon& polygon);

}  // namespace stavemoor::dat_writer
