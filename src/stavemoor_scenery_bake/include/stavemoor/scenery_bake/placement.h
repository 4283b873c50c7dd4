// The placement engine's inputs and output: the lookups it is handed, the
// footprint rectangles, and the twelve-field Placement record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stavemoor/common/math.h"
#include "stavemoor/dat/file_type/object_desc.h"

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

// Scene record id -> that Scene's objects in record order, or nothing when the
// record is missing or undecodable. The span stays valid for the whole call of
// the engine. Repeated lookups of one id give the same answer.
class SceneLookup {
 public:
  virtual ~SceneLookup() = default;
  virtual std::optional<std::span<const dat::file_type::ObjectDesc>> scene_objects(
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
class MeshLookup {
 public:
  virtual ~MeshLookup() = default;
  virtual std::optional<MeshView> mesh(std::uint32_t obj_id) = 0;
};

}  // namespace stavemoor::scenery_bake
