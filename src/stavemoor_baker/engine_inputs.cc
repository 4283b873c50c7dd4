/*
 * Copies decoded region, landblock and object records into the placement engine's structs, with no
 * value scaled or clamped on the way.
 */
#include "engine_inputs.h"

namespace stavemoor::baker {

scenery_bake::SceneTables scene_tables(const dat::file_type::Region& region) {
  scenery_bake::SceneTables tables;
  tables.land_heights = region.land_heights;
  // One list is pushed per terrain type, even an empty one, so a terrain type's position in the
  // region is also its position in the table.
  for (const auto& type : region.terrain_desc.terrain_types)
    tables.terrain_scene_types.push_back(type.scene_type_indices);
  // Without a scene_desc, scene_types stays unset, which differs from a set but empty list.
  if (region.scene_desc) {
    auto& scene_types = tables.scene_types.emplace();
    for (const auto& type : region.scene_desc->scene_types) scene_types.push_back(type.scene_ids);
  }
  return tables;
}

scenery_bake::LandblockTerrain landblock_terrain(const dat::landblock::CellLandblock& cell) {
  return {.terrain = cell.terrain, .height = cell.height};
}

scenery_bake::SceneObject scene_object(const dat::file_type::ObjectDesc& desc) {
  // Only x and y of the anchor's origin are carried over; its z is dropped.
  return {.obj_id = desc.obj_id,
          .anchor_x = desc.anchor.origin.x,
          .anchor_y = desc.anchor.origin.y,
          .frequency = desc.frequency,
          .offset_range_x = desc.offset_range_x,
          .offset_range_y = desc.offset_range_y,
          .min_scale = desc.min_scale,
          .max_scale = desc.max_scale,
          .max_rotation = desc.max_rotation,
          .min_slope = desc.min_slope,
          .max_slope = desc.max_slope,
          .not_scenery = desc.not_scenery};
}

}  // namespace stavemoor::baker
