/*
 * Paints the ground of a landblock: terrain type gives each pixel its colour, slope its
 * brightness, and building footprints go on top as rectangles. The draw_ground() that takes scene
 * tables turns the stored heights into a grid and passes it to the other, which samples
 * mode_height() once per pixel and feeds the differences between neighbours to hillshade().
 * Landblock y grows to the north while pixel rows grow to the south, so y is flipped throughout.
 */
#include "stavemoor/pictures/ground.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "stavemoor/pictures/palette.h"

namespace stavemoor::pictures {

using namespace raster;
namespace {

using scenery_bake::kVerticesPerSide;

constexpr std::size_t kCellsPerSide = 8;

// Written as !(v > 0) so that NaN gives 0 too; neither NaN nor a negative number may reach the
// cast to an unsigned type. With `hi` 7, 8.3 gives 7.
std::size_t clamp_index(double v, std::size_t hi) {
  if (!(v > 0)) return 0;
  return std::min(static_cast<std::size_t>(v), hi);
}

}  // namespace

// The index is the terrain type's number. Types beyond the end of `names` are looked up with an
// empty name.
TerrainColours terrain_colours(std::span<const std::string> names) {
  TerrainColours out;
  for (std::uint32_t t = 0; t < out.size(); ++t)
    out[t] = palette::terrain(t, t < names.size() ? std::string_view(names[t]) : "");
  return out;
}

float mode_height(const scenery_bake::height::HeightGrid& heights, std::uint16_t landblock,
                  scenery_bake::BakeMode mode, float x, float y) {
  namespace height = scenery_bake::height;
  return mode == scenery_bake::BakeMode::kStrict
             ? height::bilinear_height_from_grid(heights, x, y)
             : height::triangle_plane_height_from_grid(heights, landblock, x, y);
}

double hillshade(double rise_east, double rise_north) {
  if (rise_east == 0 && rise_north == 0) return 1;
  // Light from the north-west and as high as it is far: the light on the
  // ground's normal relative to flat ground, softened so shadows keep colour.
  const double n = std::sqrt(rise_east * rise_east + rise_north * rise_north + 1);
  // Ground that climbs to the east faces west, towards the light. A rise of 1 east gives 2 / 1.414
  // = 1.41 and a result of about 1.23; a rise of -1 gives 0 and 0.45.
  const double lit = (rise_east - rise_north + 1) / n;
  return std::clamp(0.45 + 0.55 * lit, 0.35, 1.35);
}

std::uint32_t terrain_type_at(const scenery_bake::LandblockTerrain& terrain, double x, double y) {
  // Adding a half picks the nearest vertex: 0.6 cells gives 1.1, so vertex 1.
  const std::size_t vx = clamp_index(x / kCellMetres + 0.5, kVerticesPerSide - 1);
  const std::size_t vy = clamp_index(y / kCellMetres + 0.5, kVerticesPerSide - 1);
  // The type is the five bits above the two road bits: a word of 46 holds type 11 and road value
  // 2.
  return (terrain.terrain[vx * kVerticesPerSide + vy] >> 2) & 0x1F;
}

bool is_road_at(const scenery_bake::LandblockTerrain& terrain, double x, double y) {
  // The placement reads the word at cx * 8 + cy of the x-major vertex list.
  const std::size_t cx = clamp_index(x / kCellMetres, kCellsPerSide - 1);
  const std::size_t cy = clamp_index(y / kCellMetres, kCellsPerSide - 1);
  return (terrain.terrain[cx * kCellsPerSide + cy] & 3) != 0;
}

void draw_ground(Canvas& canvas, const LandblockFrame& frame,
                 const scenery_bake::LandblockTerrain& terrain,
                 const scenery_bake::height::HeightGrid& heights, std::uint16_t landblock,
                 scenery_bake::BakeMode mode, const TerrainColours& colours, GroundStyle style) {
  const int n = frame.side;
  const double metres_per_pixel = kLandblockMetres / n;
  // Only the pixels that land on the canvas are computed: a map tile shows a
  // small part of a landblock drawn thousands of pixels wide.
  const int c0 = std::clamp(-frame.x0, 0, n), c1 = std::clamp(canvas.width() - frame.x0, c0, n);
  // With frame.y0 at -1000, a side of 4096 and a canvas 512 high, rows 1000 to 1511 are drawn. The
  // lower bound r0 keeps the range empty, not reversed, when the frame lies wholly off the canvas.
  const int r0 = std::clamp(-frame.y0, 0, n), r1 = std::clamp(canvas.height() - frame.y0, r0, n);
  if (c0 == c1 || r0 == r1) return;
  // Heights at the pixel centres, with a ring of one pixel around the drawn
  // part, row 0 to the north. Samples sit a hair off the centres: on a
  // cell's edge the height function may pick the triangle of the other side.
  constexpr double kNudge = 1.0 / 1024;
  const auto cols = static_cast<std::size_t>(c1 - c0) + 2,
             rows = static_cast<std::size_t>(r1 - r0) + 2;
  std::vector<float> centre(cols * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      // Index 0 stands for the pixel before the first one drawn, so col - 0.5 is the centre of
      // pixel col - 1.
      const double col = static_cast<double>(c) + c0, row = static_cast<double>(r) + r0;
      const auto x = static_cast<float>((col - 0.5) * metres_per_pixel + kNudge);
      const auto y = static_cast<float>(kLandblockMetres - (row - 0.5) * metres_per_pixel + kNudge);
      centre[r * cols + c] = mode_height(heights, landblock, mode, x, y);
    }
  // The neighbours compared lie two pixels apart, hence the half. At 0.5 metres a pixel and relief
  // 1, a difference of 1 metre gives a rise of 1.
  const double rise_scale = style.relief / metres_per_pixel / 2;
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) {
      const double x = (c + 0.5) * metres_per_pixel;
      const double y = kLandblockMetres - (r + 0.5) * metres_per_pixel;
      Rgb colour = palette::kRoad;
      // Road pixels keep one flat colour and take no shading.
      if (!style.road_cells || !is_road_at(terrain, x, y)) {
        const auto at = [&](int row, int col) -> double {
          return centre[static_cast<std::size_t>(row - r0 + 1) * cols +
                        static_cast<std::size_t>(col - c0 + 1)];
        };
        const double east = (at(r, c + 1) - at(r, c - 1)) * rise_scale;
        // Row r - 1 is the northern neighbour.
        const double north = (at(r - 1, c) - at(r + 1, c)) * rise_scale;
        colour = shade(colours[terrain_type_at(terrain, x, y)], hillshade(east, north));
      }
      canvas.set(frame.x0 + c, frame.y0 + r, colour);
    }
}

// The order is kept, because terrain_colours() takes a name's position as its type number.
std::vector<std::string> terrain_type_names(const dat::file_type::Region& region) {
  std::vector<std::string> names;
  names.reserve(region.terrain_desc.terrain_types.size());
  for (const auto& type : region.terrain_desc.terrain_types) names.push_back(type.name);
  return names;
}

// The height grid is rebuilt on each call; a caller that draws one landblock repeatedly can keep
// the grid and use the other overload.
void draw_ground(Canvas& canvas, const LandblockFrame& frame,
                 const scenery_bake::SceneTables& tables,
                 const scenery_bake::LandblockTerrain& terrain, std::uint16_t landblock,
                 scenery_bake::BakeMode mode, const TerrainColours& colours, GroundStyle style) {
  const auto heights = scenery_bake::height::vertex_heights(tables.land_heights, terrain.height);
  draw_ground(canvas, frame, terrain, heights, landblock, mode, colours, style);
}

void draw_footprints(Canvas& canvas, const LandblockFrame& frame,
                     std::span<const scenery_bake::Rect> footprints) {
  for (const scenery_bake::Rect& f : footprints) {
    const Point nw = frame.to_pixel(f.min_x, f.max_y), se = frame.to_pixel(f.max_x, f.min_y);
    // A NaN would pass through the clamp below, and lround has no defined result for it.
    if (!std::isfinite(nw.x) || !std::isfinite(nw.y) || !std::isfinite(se.x) ||
        !std::isfinite(se.y))
      continue;
    // Clamped first so that the rounded value fits an int.
    const auto px = [](double v) {
      return static_cast<int>(std::lround(std::clamp(v, -1.0, 1e6)));
    };
    int x0 = px(nw.x), y0 = px(nw.y), x1 = px(se.x), y1 = px(se.y);
    // Rounding can leave nothing of a small building. Edges at 10.6 and 11.2 both round to 11; the
    // centre, 10.9, floors to 10, so column 10 is filled.
    if (x1 <= x0 || y1 <= y0) {
      const Point centre = frame.to_pixel((f.min_x + f.max_x) / 2.0, (f.min_y + f.max_y) / 2.0);
      x0 = px(std::floor(centre.x)), y0 = px(std::floor(centre.y));
      x1 = std::max(x1, x0 + 1), y1 = std::max(y1, y0 + 1);
    }
    // Keep to the landblock: a footprint may reach past its edge.
    x0 = std::max(x0, frame.x0), y0 = std::max(y0, frame.y0);
    x1 = std::min(x1, frame.x0 + frame.side), y1 = std::min(y1, frame.y0 + frame.side);
    canvas.fill_rect(x0, y0, x1, y1, palette::kBuilding);
    // Smaller rectangles go without an edge, which would hide most of the fill.
    if (x1 - x0 >= 4 && y1 - y0 >= 4) canvas.outline_rect(x0, y0, x1, y1, palette::kBuildingEdge);
  }
}

}  // namespace stavemoor::pictures
