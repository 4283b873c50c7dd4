/*
 * Writes a scene as its leading word, an object count and fixed-size entries in list order, with
 * no padding or failure path.
 */
#include "stavemoor_dat_writer/scene_encoder.h"

namespace stavemoor::dat_writer {

void write_object_desc(ByteWriter& out, const dat::file_type::ObjectDesc& d) {
  out.u32(d.obj_id);
  out.vector3(d.anchor.origin);
  out.quaternion(d.anchor.orientation);
  // These eight floats take 32 of the 76 bytes, after 4 for the id and 28 for the anchor; 12
  // follow.
  for (float value : {d.frequency, d.offset_range_x, d.offset_range_y, d.min_scale, d.max_scale,
                      d.max_rotation, d.min_slope, d.max_slope}) {
    out.f32(value);
  }
  out.u32(d.extra_a);
  out.u32(d.extra_b);
  out.u32(d.not_scenery);
}

std::vector<std::uint8_t> encode(const dat::file_type::Scene& scene) {
  ByteWriter out;
  out.u32(scene.first_word);
  out.u32(static_cast<std::uint32_t>(scene.objects.size()));
  for (const auto& desc : scene.objects) write_object_desc(out, desc);
  return std::move(out).take();
}

}  // namespace stavemoor::dat_writer
