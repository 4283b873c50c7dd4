// Everything a preview shows of one landblock, gathered through the Baker:
// the terrain, the buildings' footprints and each placement with the outline
// of its mesh turned, scaled and moved to where it stands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/math.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/height.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::pictures {

struct PlacedShape {
  scenery_bake::Placement placement;
  double angle = 0;  // radians about the vertical axis, from the quaternion
  // Convex outline of the mesh in landblock metres; empty when the object
  // has no mesh (a bake file may name one the archives lack).
  std::vector<Point> outline;
};

// A candidate the engine rejected at or after the step that gives it a
// position (earlier rejections have none to draw).
struct RejectedMark {
  scenery_bake::ObjectFate fate = scenery_bake::ObjectFate::kOverlap;
  std::uint32_t obj_id = 0;
  float x = 0, y = 0;
  std::uint32_t vertex_x = 0, vertex_y = 0, object_index = 0;
  // kFootprint: the building hit; kOverlap: the placement hit.
  std::uint32_t hit = 0;
};

// What the engine's observer told of every candidate.
struct Explained {
  std::vector<RejectedMark> marks;  // in engine order
  // Every candidate, by fate (kPlaced is the last).
  std::array<std::uint64_t, scenery_bake::kObjectFateCount> counts{};
};

// Past this many placements a view keeps no outlines: each placement is a
// dot, and the HTML form draws them into its picture instead of one element
// each, so that a bake file of a crafted Scene costs time and memory in
// proportion to its lines, with small constants.
inline constexpr std::size_t kMaxOutlinedPlacements = 4096;
// An outline keeps at most this many of its hull's corners (evenly chosen,
// so it stays convex): a mesh of 65536 outline vertices draws like a circle.
inline constexpr std::size_t kMaxOutlineCorners = 64;
// An outline wider than this either way is left out (the dot stays).
inline constexpr double kMaxOutlineMetres = 64;

struct LandblockView {
  std::uint16_t landblock = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  scenery_bake::LandblockTerrain terrain;
  scenery_bake::height::HeightGrid heights{};
  std::vector<scenery_bake::Rect> footprints;
  std::vector<PlacedShape> placed;         // in placement order
  std::vector<std::string> terrain_names;  // the Region's, by terrain type
  std::string source;                      // where the placements came from, for the legend
  std::optional<Explained> explained;      // with the rejected candidates
  bool outlines_left_out = false;          // more than kMaxOutlinedPlacements placements
};

// Listens to the engine and keeps the rejected candidates' marks.
class RejectionCollector : public scenery_bake::PlacementObserver {
 public:
  explicit RejectionCollector(Explained& out) : out_(out) {}
  void vertex(const scenery_bake::VertexReport&) override {}
  void candidate(const scenery_bake::CandidateReport& report) override;

 private:
  Explained& out_;
};

// The convex hull of the vertices' x and y, counter-clockwise, at most
// kMaxOutlineCorners corners.
[[nodiscard]] std::vector<Point> plan_outline(std::span<const math::Vector3> vertices);

// The hull turned by `angle`, scaled and moved to (x, y).
[[nodiscard]] std::vector<Point> place_outline(std::span<const Point> hull, double angle,
                                               double scale, double x, double y);

// The rotation about the vertical axis of a quaternion (w, 0, 0, z).
[[nodiscard]] double yaw_of(const scenery_bake::Placement& p);

// The loaded landblock with `placements` drawn over it: the engine's, or a
// bake file's. Meshes come from the baker's cache.
[[nodiscard]] LandblockView make_landblock_view(baker::Baker& baker,
                                                const baker::LandblockInputs& inputs,
                                                scenery_bake::BakeMode mode,
                                                std::span<const scenery_bake::Placement> placements,
                                                std::string source);

}  // namespace stavemoor::pictures
