// A candidate's footprint is the bounding rectangle of its mesh turned by an
// angle, scaled and moved, each coordinate computed in f32 as
//   wx = ((ca * (vx * s)) - (sa * (vy * s))) + px
//   wy = ((sa * (vx * s)) + (ca * (vy * s))) + py.
// Every rounded operation there is monotone in its operands, so wx and wy are
// monotone in vx and in vy separately (the direction set by the signs of ca,
// sa and s). A vertex beaten on both coordinates by another in the direction
// that matters can then never be the extreme: the rectangle depends only on
// the mesh's outline, the vertices on its four Pareto staircases. That holds
// while nothing overflows or turns NaN part-way, hence the limits below;
// outside them the whole mesh is used. Whole-world bakes test millions of
// candidates against meshes of hundreds of vertices: the outline has a few dozen.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// An outline is made only for meshes whose coordinates are finite and at
// most this in magnitude, and used only for |scale| and |px|, |py| within
// the limits: every intermediate stays below 1e37, far from overflow.
inline constexpr float kOutlineCoordinateLimit = 1e30f;
inline constexpr float kOutlineScaleLimit = 1e6f;
inline constexpr float kOutlinePositionLimit = 1e36f;

// The vertices of `mesh` on its four Pareto staircases (minimal in x and y
// under each of the four choices of direction), each once, in mesh order; or
// nothing when a coordinate is NaN, infinite or beyond kOutlineCoordinateLimit.
[[nodiscard]] STAVEMOOR_EXPORT std::optional<std::vector<math::Vector3>> mesh_outline(
    std::span<const math::Vector3> mesh);

// Whether an outline gives the same rectangle as its mesh for these values.
[[nodiscard]] STAVEMOOR_EXPORT bool outline_applies(float scale, float px, float py);

// The turned, scaled mesh's extent at (px, py); a NaN never widens it.
[[nodiscard]] STAVEMOOR_EXPORT Rect bounding_rect(std::span<const math::Vector3> mesh, float angle,
                                                  float scale, float px, float py);

}  // namespace stavemoor::scenery_bake
