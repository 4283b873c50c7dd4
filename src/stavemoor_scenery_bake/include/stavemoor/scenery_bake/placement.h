// The placement engine's inputs and output: the lookups it is handed, the
// footprint rectangles, and the twelve-field Placement record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"

namespace stavemoor::scenery_bake {

struct Placement {
  std::uint32_t obj_id = 0;
  float x = 0, y = 0, z = 0;
  float qw = 0, qx = 0, qy = 0, qz = 0;
  float scale = 0;
  std::uint32_t source_cell_x = 0;
  std::uint32_t source_cell_y = 0;
  std::uint32_t source_obj_idx = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Axis-aligned rectangle in landblock-local coordinates.
struct Rect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// One object a Scene may place at a vertex: which model, where in the cell,
// how often, and the ranges of offset, rotation, scale and slope.
struct SceneObject {
  std::uint32_t obj_id = 0;
  float anchor_x = 0, anchor_y = 0;  // cell-local position before offset and turn
  float frequency = 0;               // placed when above the vertex's noise
  float offset_range_x = 0, offset_range_y = 0;
  float min_scale = 0, max_scale = 0;
  float max_rotation = 0;              // degrees
  float min_slope = 0, max_slope = 0;  // radians, strict mode only
  std::uint32_t not_scenery = 0;       // non-zero: never placed
  friend bool operator==(const SceneObject&, const SceneObject&) = default;
};

// Scene record id -> that Scene's objects in record order, or nothing when the
// record is missing or undecodable. The span stays valid for the whole call of
// the engine. Repeated lookups of one id give the same answer.
class STAVEMOOR_EXPORT SceneLookup {
 public:
  virtual ~SceneLookup() = default;
  [[nodiscard]] virtual std::optional<std::span<const SceneObject>> scene_objects(
      std::uint32_t scene_id) = 0;
};

// An object's mesh as the engine reads it.
struct MeshView {
  std::span<const math::Vector3> vertices;  // object-local, never empty
  // The few vertices that decide its bounding rectangles (mesh_outline.h),
  // or empty to use all of them.
  std::span<const math::Vector3> outline;
};

// Object id -> its mesh, or nothing. The views are valid until the next lookup.
class STAVEMOOR_EXPORT MeshLookup {
 public:
  virtual ~MeshLookup() = default;
  [[nodiscard]] virtual std::optional<MeshView> mesh(std::uint32_t obj_id) = 0;
};

}  // namespace stavemoor::scenery_bake
