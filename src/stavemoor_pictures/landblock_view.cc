/*
 * Turns a landblock's inputs and its placements into a view ready for drawing. make_landblock_view
 * derives the vertex heights, then walks the placements: yaw_of gives each its angle, plan_outline
 * reduces the object's mesh to a hull, and place_outline carries that hull to where the placement
 * stands. Hulls stay in mesh coordinates and are kept by object id for one call, so the costly
 * step runs once per object. RejectionCollector works apart from this path and writes into an
 * Explained that must outlive it.
 */
#include "stavemoor/pictures/landblock_view.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace stavemoor::pictures {

using namespace raster;
namespace {

// Positive when o, a, b turn counter-clockwise, negative when clockwise, zero when they lie on one
// line: (0,0), (1,0), (1,1) gives 1.
double cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether an outline is worth its pixels: finite and no wider than
// kMaxOutlineMetres either way. Scenery is a few metres across; only a file's
// absurd scale or position makes more, and filling it would cost a whole
// picture per placement.
bool drawable(const std::vector<Point>& outline) {
  if (outline.empty()) return false;
  double min_x = outline[0].x, max_x = min_x, min_y = outline[0].y, max_y = min_y;
  for (const Point& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  return max_x - min_x <= kMaxOutlineMetres && max_y - min_y <= kMaxOutlineMetres;
}

}  // namespace

std::vector<Point> plan_outline(std::span<const math::Vector3> vertices) {
  std::vector<Point> points;
  points.reserve(vertices.size());
  // A NaN would break the strict ordering std::sort requires, so vertices that aren't finite are
  // dropped first.
  for (const math::Vector3& v : vertices)
    if (std::isfinite(v.x) && std::isfinite(v.y)) points.push_back({v.x, v.y});
  // Sorting by x, then y, puts duplicates side by side for std::unique and gives the order in
  // which the chain below must meet the points.
  std::sort(points.begin(), points.end(),
            [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end(),
                           [](Point a, Point b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return points;
  // Andrew's monotone chain: the lower hull, then the upper.
  std::vector<Point> hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The rightmost point already ends the lower hull, so the walk back starts one before it, and
  // `lower` keeps the popping from removing it.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The walk back ends on the starting point again, so that last entry is dropped. Points all on
  // one line leave just their two ends.
  hull.resize(k - 1);
  if (hull.size() > kMaxOutlineCorners) {
    std::vector<Point> fewer;
    fewer.reserve(kMaxOutlineCorners);
    // With 100 corners the indices run 0, 1, 3 and on to 98; none repeats, because the hull has
    // more corners than are picked.
    for (std::size_t i = 0; i < kMaxOutlineCorners; ++i)
      fewer.push_back(hull[i * hull.size() / kMaxOutlineCorners]);
    hull = std::move(fewer);
  }
  return hull;
}

std::vector<Point> place_outline(std::span<const Point> hull, double angle, double scale, double x,
                                 double y) {
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<Point> out;
  out.reserve(hull.size());
  for (const Point& p : hull)
    out.push_back({c * p.x * scale - s * p.y * scale + x, s * p.x * scale + c * p.y * scale + y});
  return out;
}

void RejectionCollector::candidate(const scenery_bake::CandidateReport& c) {
  using scenery_bake::ObjectFate;
  ++out_.counts[static_cast<std::size_t>(c.fate)];
  // Relies on the enum's order: fates before kOutsideLandblock carry no position. They have still
  // been counted above.
  if (c.fate == ObjectFate::kPlaced || c.fate < ObjectFate::kOutsideLandblock) return;
  out_.marks.push_back({.fate = c.fate,
                        .obj_id = c.obj_id,
                        .x = c.x,
                        .y = c.y,
                        .vertex_x = c.vertex_x,
                        .vertex_y = c.vertex_y,
                        .object_index = c.object_index,
                        .hit = c.index});
}

double yaw_of(const scenery_bake::Placement& p) {
  // A turn by a has qz = sin(a/2) and qw = cos(a/2), so both at 0.7071 give pi/2. The quaternion's
  // length cancels out.
  return 2 * std::atan2(double{p.qz}, double{p.qw});
}

LandblockView make_landblock_view(baker::Baker& baker, const baker::LandblockInputs& inputs,
                                  scenery_bake::BakeMode mode,
                                  std::span<const scenery_bake::Placement> placements,
                                  std::string source) {
  LandblockView view{.landblock = inputs.landblock,
                     .mode = mode,
                     .terrain = inputs.terrain,
                     .heights = scenery_bake::height::vertex_heights(
                         baker.scene_tables().land_heights, inputs.terrain.height),
                     .footprints = inputs.footprints,
                     .placed = {},
                     .terrain_names = terrain_type_names(baker.region()),
                     .source = std::move(source),
                     .explained = std::nullopt};
  view.outlines_left_out = placements.size() > kMaxOutlinedPlacements;
  view.placed.reserve(placements.size());
  // One hull per object: placements of one object share it.
  std::unordered_map<std::uint32_t, std::vector<Point>> hulls;
  for (const scenery_bake::Placement& p : placements) {
    PlacedShape shape{.placement = p, .angle = yaw_of(p), .outline = {}};
    if (!view.outlines_left_out) {
      // An object without a mesh keeps its empty hull here, so the lookup isn't repeated and its
      // outlines come out empty.
      auto [hull, fresh] = hulls.try_emplace(p.obj_id);
      // The view is only valid until the next lookup: take the outline now.
      if (fresh)
        if (const auto mesh = baker.mesh_lookup().mesh(p.obj_id))
          hull->second = plan_outline(mesh->vertices);
      shape.outline = place_outline(hull->second, shape.angle, p.scale, p.x, p.y);
      if (!drawable(shape.outline)) shape.outline.clear();
    }
    view.placed.push_back(std::move(shape));
  }
  return view;
}

}  // namespace stavemoor::pictures
