/*
 * Draws one landblock as a raster picture and supplies the styles, legend entries and tooltips
 * that the HTML page uses too. draw_landblock_preview paints the map in layers, and
 * draw_preview_picture copies that map into a larger canvas with axes, a legend panel and a scale
 * bar. ObjectStyles ranks the objects by how often they are placed; marks and legend both take
 * their style from that rank, which keeps them in step.
 */
#include "stavemoor/pictures/preview_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/palette.h"

namespace stavemoor::pictures {

using namespace raster;
namespace {

constexpr int kPanelWidth = 272;
constexpr int kTextScale = 2;
constexpr int kLineHeight = 8 * kTextScale;
constexpr std::size_t kMaxObjectEntries = 24;
constexpr Rgb kCrossGround{100, 110, 90};

// A type beyond the list of names and a type with an empty name are treated alike: type 7 becomes
// "terrain 7".
std::string terrain_label(const LandblockView& view, std::uint32_t type) {
  const std::string name = type < view.terrain_names.size() ? view.terrain_names[type] : "";
  return name.empty() ? fmt::format("terrain {}", type) : fmt::format("{} {}", type, name);
}

// As much of the text as fits in `width` pixels at the legend's text size.
std::string fit(std::string_view text, int width) {
  // A character takes 4 pixels at scale 1, so 8 here: the 260 pixels left for the source line hold
  // 32 characters, and the rest is cut off.
  const auto chars = static_cast<std::size_t>(width / (4 * kTextScale));
  return std::string(text.size() <= chars ? text : text.substr(0, chars));
}

// The marks share a box of 14 by 10 pixels with its centre at (x + 7, y + 5), and crosses and
// object marks use the same functions as the map so that the key looks like what it explains.
void draw_legend_mark(Canvas& c, int x, int y, const LegendEntry& e) {
  switch (e.mark) {
    case LegendEntry::Mark::kArea:
      c.fill_rect(x, y, x + 14, y + 10, e.colour);
      c.outline_rect(x, y, x + 14, y + 10, palette::kInk);
      break;
    case LegendEntry::Mark::kDot:
      c.fill_disc({x + 7.0, y + 5.0}, 4.5, e.colour);
      break;
    case LegendEntry::Mark::kCross:
      // On a ground-like square, as on the map.
      c.fill_rect(x, y, x + 14, y + 10, kCrossGround);
      draw_cross(c, {x + 7.0, y + 5.0}, 3.5, e.colour);
      break;
    case LegendEntry::Mark::kObject:
      draw_object_mark(c, {x + 7.0, y + 5.0}, 4.5, {e.colour, e.marker});
      break;
  }
}

// The pixels of a mark of `radius` about `centre`, for the shapes other than the disc.
std::vector<Point> marker_corners(Point c, double r, palette::Marker marker) {
  // The radius is scaled by shape to even out their apparent size. The disc has no corners and
  // gives an empty list; draw_object_mark deals with it before calling here.
  switch (marker) {
    case palette::Marker::kSquare:
      r *= 0.85;
      return {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
    case palette::Marker::kTriangle:
      r *= 1.2;
      return {{c.x, c.y - r}, {c.x + r * 0.866, c.y + r * 0.5}, {c.x - r * 0.866, c.y + r * 0.5}};
    case palette::Marker::kDiamond:
      r *= 1.15;
      return {{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}};
    case palette::Marker::kDisc:
      break;
  }
  return {};
}

// Ticks every cell, labelled in metres from the landblock's south-west corner.
void draw_axes(Canvas& canvas) {
  const LandblockFrame& f = kPreviewPictureFrame;
  const int bottom = f.y0 + f.side;
  for (int i = 0; i <= 8; ++i) {
    const int metres = static_cast<int>(i * kCellMetres);
    const std::string label = std::to_string(metres);
    // One point on the diagonal serves both axes: its x places the tick along the bottom and its y
    // the tick on the left.
    const Point px = f.to_pixel(metres, metres);
    // The last tick falls on the far edge, one pixel past the map: with a side of 768 it moves
    // from x0 + 768 to x0 + 767. On the y axis it is tick 0, at the bottom, that needs this.
    const int x = std::min(static_cast<int>(px.x), f.x0 + f.side - 1);
    const int y = std::min(static_cast<int>(px.y), bottom - 1);
    canvas.fill_rect(x, bottom, x + 1, bottom + 5, palette::kInk);
    // Labels on the x axis are centred under their tick, while those on the y axis end 8 pixels
    // left of the map.
    canvas.draw_text(x - Canvas::text_width(label, kTextScale) / 2, bottom + 8, label,
                     palette::kInk, kTextScale);
    canvas.fill_rect(f.x0 - 5, y, f.x0, y + 1, palette::kInk);
    canvas.draw_text(f.x0 - 8 - Canvas::text_width(label, kTextScale), y - 5, label, palette::kInk,
                     kTextScale);
  }
  const std::string_view east = "x: metres east", north = "y: metres north";
  canvas.draw_text(f.x0 + (f.side - Canvas::text_width(east, kTextScale)) / 2, bottom + 26, east,
                   palette::kInk, kTextScale);
  canvas.draw_text(4, 4, north, palette::kInk, kTextScale);
}

// Thin lines on the cell edges and a small plus on each vertex.
void draw_cell_grid(Canvas& canvas, const LandblockFrame& f) {
  constexpr Rgb kGrid{20, 20, 20};
  for (int i = 1; i < 8; ++i) {
    const Point p = f.to_pixel(i * kCellMetres, i * kCellMetres);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    canvas.fill_rect(x, f.y0, x + 1, f.y0 + f.side, kGrid, 0.18);
    canvas.fill_rect(f.x0, y, f.x0 + f.side, y + 1, kGrid, 0.18);
  }
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) {
      const Point p = f.to_pixel(i * kCellMetres, j * kCellMetres);
      // Vertices on the right and bottom borders are pulled in by a pixel so that their plus keeps
      // an arm inside the map.
      const int x = std::min(static_cast<int>(p.x), f.x0 + f.side - 1);
      const int y = std::min(static_cast<int>(p.y), f.y0 + f.side - 1);
      canvas.fill_rect(x - 4, y, x + 5, y + 1, kGrid, 0.55);
      canvas.fill_rect(x, y - 4, x + 1, y + 5, kGrid, 0.55);
    }
}

}  // namespace

ObjectStyles::ObjectStyles(std::span<const PlacedShape> placed) {
  // The map yields the ids in ascending order and the stable sort keeps that order among equal
  // counts, so the ranking does not depend on the order of the placements. If 9 occurs seven times
  // and 5 and 3 twice each, the ranks run 9, 3, 5.
  std::map<std::uint32_t, std::size_t> per_object;
  for (const PlacedShape& s : placed) ++per_object[s.placement.obj_id];
  for (const auto& [id, n] : per_object) ranked_.push_back({id, n});
  std::stable_sort(ranked_.begin(), ranked_.end(),
                   [](const Ranked& a, const Ranked& b) { return a.count > b.count; });
  rank_by_id_.reserve(ranked_.size());
  for (std::size_t i = 0; i < ranked_.size(); ++i) rank_by_id_.emplace_back(ranked_[i].obj_id, i);
  // Ids are unique here, so sorting the pairs sorts by id, which the binary search in of() relies
  // on.
  std::ranges::sort(rank_by_id_);
}

palette::ObjectStyle ObjectStyles::of(std::uint32_t obj_id) const {
  const auto it = std::ranges::lower_bound(rank_by_id_, obj_id, {},
                                           &std::pair<std::uint32_t, std::size_t>::first);
  if (it != rank_by_id_.end() && it->first == obj_id) return palette::object_style(it->second);
  // An id that was not among the placements has no rank, so it gets its hashed colour and a disc.
  return {palette::object(obj_id), palette::Marker::kDisc};
}

void draw_object_mark(Canvas& canvas, Point centre, double radius, palette::ObjectStyle style) {
  const Rgb rim = palette::edge(style.colour);
  if (style.marker == palette::Marker::kDisc) {
    canvas.fill_disc(centre, radius + 1, rim);
    canvas.fill_disc(centre, radius, style.colour);
    return;
  }
  // The larger shape goes first and the smaller one covers its middle, leaving the rim. An extra
  // 1.5 towards the corners moves the sides out by less, about 1.3 pixels on the square, 1.2 on
  // the diamond and 0.9 on the triangle, close to the disc's 1.
  canvas.fill_polygon(marker_corners(centre, radius + 1.5, style.marker), rim);
  canvas.fill_polygon(marker_corners(centre, radius, style.marker), style.colour);
}

void draw_cross(Canvas& canvas, Point c, double r, Rgb colour) {
  const Rgb rim = palette::edge(colour);
  // The rim is the whole cross drawn four times, shifted by one pixel left, right, up and down.
  // The coloured lines must follow, or the rim would cover them.
  for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
    canvas.draw_line({c.x - r + dx, c.y - r + dy}, {c.x + r + dx, c.y + r + dy}, rim);
    canvas.draw_line({c.x - r + dx, c.y + r + dy}, {c.x + r + dx, c.y - r + dy}, rim);
  }
  canvas.draw_line({c.x - r, c.y - r}, {c.x + r, c.y + r}, colour);
  canvas.draw_line({c.x - r, c.y + r}, {c.x + r, c.y - r}, colour);
}

std::string preview_title(const LandblockView& view) {
  return fmt::format("0x{:04X} {}, {}: {} placed, {}", view.landblock, to_string(view.mode),
                     view.source, view.placed.size(),
                     counted(view.footprints.size(), "building", "buildings"));
}

std::vector<LegendEntry> preview_legend(const LandblockView& view) {
  std::vector<LegendEntry> out;
  const TerrainColours colours = terrain_colours(view.terrain_names);
  std::set<std::uint32_t> types;
  // The terrain type is the five bits above the lowest two: a word of 0x0015 has type 5. The mask
  // keeps types at 31 or below, and the set drops repeats and lists them in ascending order.
  for (const std::uint16_t word : view.terrain.terrain) types.insert((word >> 2) & 0x1Fu);
  out.reserve(types.size() + 2);
  for (const std::uint32_t t : types)
    out.push_back({LegendEntry::Mark::kArea, colours[t], terrain_label(view, t)});
  out.push_back({LegendEntry::Mark::kArea, palette::kRoad, "road cell"});
  out.push_back({LegendEntry::Mark::kArea, palette::kBuilding, "building"});
  const ObjectStyles styles(view.placed);
  const auto& objects = styles.ranked();
  for (std::size_t i = 0; i < objects.size() && i < kMaxObjectEntries; ++i) {
    // The position in ranked() is the rank, so this is the style that of() returns for the same
    // object.
    const palette::ObjectStyle style = palette::object_style(i);
    out.push_back({LegendEntry::Mark::kObject, style.colour,
                   fmt::format("0x{:08X} x{}", objects[i].obj_id, objects[i].count), style.marker});
  }
  // A dot in the panel's own colour does not show on the picture's panel; it just keeps the text
  // in line with the other labels.
  if (objects.size() > kMaxObjectEntries)
    out.push_back({LegendEntry::Mark::kDot, palette::kPanel,
                   fmt::format("{} more objects", objects.size() - kMaxObjectEntries)});
  if (!view.explained) return out;
  // The index into counts is the numeric value of the fate, and the last slot is not listed.
  // Writing k + 1 on the left also avoids the wrap that size() - 1 would have on an empty
  // container.
  for (std::size_t k = 0; k + 1 < view.explained->counts.size(); ++k) {
    const auto fate = static_cast<scenery_bake::ObjectFate>(k);
    const std::uint64_t n = view.explained->counts[k];
    if (n == 0) continue;
    // Rejections before the position step have nothing to mark.
    const bool drawn = fate >= scenery_bake::ObjectFate::kOutsideLandblock;
    out.push_back({drawn ? LegendEntry::Mark::kCross : LegendEntry::Mark::kDot,
                   drawn ? palette::fate(fate) : palette::kPanel,
                   fmt::format("{} {}{}", n, to_string(fate), drawn ? "" : " (no position)")});
  }
  return out;
}

std::string rejected_tooltip(const RejectedMark& m) {
  std::string text = fmt::format(
      "rejected ({}): object 0x{:08X} at x {}, y {} from vertex ({}, {}), object index {}",
      to_string(m.fate), m.obj_id, baker::format_fixed6(m.x), baker::format_fixed6(m.y), m.vertex_x,
      m.vertex_y, m.object_index);
  // The meaning of hit depends on the fate: a building for kFootprint, a placement for kOverlap.
  // Other fates leave it out of the text.
  if (m.fate == scenery_bake::ObjectFate::kFootprint)
    text += fmt::format("; hits building {}", m.hit);
  if (m.fate == scenery_bake::ObjectFate::kOverlap)
    text += fmt::format("; overlaps placement {}", m.hit);
  return text;
}

// placement_element uses this too, so the page and the picture end their heading lines at the same
// point.
Point heading_tip(const PlacedShape& shape) {
  const auto& p = shape.placement;
  return {p.x - std::sin(shape.angle) * kHeadingMetres,
          p.y + std::cos(shape.angle) * kHeadingMetres};
}

void draw_placed_shapes(Canvas& canvas, const LandblockFrame& frame,
                        std::span<const PlacedShape> placed, double dot_radius) {
  std::vector<Point> pixels;
  // The returned reference is to the shared buffer and holds good until the next call. Use one
  // result before asking for another.
  const auto to_pixels = [&](const std::vector<Point>& metres) -> const std::vector<Point>& {
    pixels.clear();
    for (const Point& m : metres) pixels.push_back(frame.to_pixel(m.x, m.y));
    return pixels;
  };
  // Looked up once a placement: the three passes below draw in layers, so each walks them all.
  std::vector<palette::ObjectStyle> style;
  style.reserve(placed.size());
  {
    // The block lets the ranking go once the styles are copied out by placement index.
    const ObjectStyles styles(placed);
    for (const PlacedShape& s : placed) style.push_back(styles.of(s.placement.obj_id));
  }
  for (std::size_t i = 0; i < placed.size(); ++i)
    canvas.fill_polygon(to_pixels(placed[i].outline), style[i].colour, 0.3);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedShape& s = placed[i];
    canvas.outline_polygon(to_pixels(s.outline), style[i].colour);
    const Point tip = heading_tip(s);
    canvas.draw_line(frame.to_pixel(s.placement.x, s.placement.y), frame.to_pixel(tip.x, tip.y),
                     palette::kInk);
  }
  // Marks come last so that a neighbour's fill, outline or heading line does not cross them.
  for (std::size_t i = 0; i < placed.size(); ++i)
    draw_object_mark(canvas, frame.to_pixel(placed[i].placement.x, placed[i].placement.y),
                     dot_radius, style[i]);
}

Canvas draw_landblock_preview(const LandblockView& view, bool with_objects) {
  Canvas canvas(kPreviewSide, kPreviewSide, palette::kNoLandblock);
  const LandblockFrame& frame = kPreviewFrame;
  // The ground covers the whole landblock, so it has to be first; the grid and the footprints go
  // over it.
  draw_ground(canvas, frame, view.terrain, view.heights, view.landblock, view.mode,
              terrain_colours(view.terrain_names));
  draw_cell_grid(canvas, frame);
  draw_footprints(canvas, frame, view.footprints);
  // The HTML page normally takes the picture as it is here and adds the objects as SVG elements.
  if (!with_objects) return canvas;
  if (view.explained)
    for (const RejectedMark& m : view.explained->marks)
      draw_cross(canvas, frame.to_pixel(m.x, m.y), kRejectedMarkPixels, palette::fate(m.fate));
  // Placements follow the rejections, so where they meet the placed object stays visible.
  draw_placed_shapes(canvas, frame, view.placed, kPlacementDotRadius);
  return canvas;
}

Canvas draw_preview_picture(const LandblockView& view) {
  const Canvas landblock = draw_landblock_preview(view, true);
  const LandblockFrame& f = kPreviewPictureFrame;
  Canvas canvas(f.x0 + f.side + kPanelWidth, f.y0 + f.side + kAxisBottom, palette::kPanel);
  // A plain copy shifted by the frame's origin. It lines up with the axes as long as
  // kPreviewPictureFrame has the same side as the landblock canvas.
  for (int y = 0; y < kPreviewSide; ++y)
    for (int x = 0; x < kPreviewSide; ++x) canvas.set(f.x0 + x, f.y0 + y, landblock.at(x, y));
  draw_axes(canvas);

  const int left = f.x0 + f.side + 12;
  int y = f.y0;
  canvas.draw_text(left, y, fmt::format("0x{:04X} {}", view.landblock, to_string(view.mode)),
                   palette::kInk, kTextScale);
  y += kLineHeight;
  canvas.draw_text(left, y, fit(view.source, kPanelWidth - 12), palette::kInk, kTextScale);
  y += kLineHeight;
  canvas.draw_text(left, y, fmt::format("{} placed", view.placed.size()), palette::kInk,
                   kTextScale);
  y += kLineHeight + 8;
  for (const LegendEntry& e : preview_legend(view)) {
    // Entries that would run into the bottom 56 pixels are dropped without a note. The scale bar
    // sits there, with its end ticks starting 44 pixels from the bottom.
    if (y + kLineHeight > canvas.height() - 56) break;
    draw_legend_mark(canvas, left, y, e);
    // The 32 is the 12 pixel margin plus the 20 pixel column for the mark, which leaves 240 pixels
    // or 30 characters.
    canvas.draw_text(left + 20, y, fit(e.label, kPanelWidth - 32), palette::kInk, kTextScale);
    y += kLineHeight;
  }
  // Scale bar: 50 metres.
  const int bar = 50 * kPreviewPixelsPerMetre, bar_y = canvas.height() - 40;
  canvas.fill_rect(left, bar_y, left + bar, bar_y + 4, palette::kInk);
  canvas.fill_rect(left, bar_y - 4, left + 2, bar_y + 4, palette::kInk);
  canvas.fill_rect(left + bar - 2, bar_y - 4, left + bar, bar_y + 4, palette::kInk);
  canvas.draw_text(left + bar + 8, bar_y - 3, "50 m", palette::kInk, kTextScale);
  return canvas;
}

}  // namespace stavemoor::pictures
