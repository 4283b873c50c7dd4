#include "stavemoor/pictures/preview_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "stavemoor/pictures/palette.h"
#include "stavemoor/baker/placement_line.h"

namespace stavemoor::pictures {

using namespace raster;
namespace {

constexpr int kPanelWidth = 272;
constexpr int kTextScale = 2;
constexpr int kLineHeight = 8 * kTextScale;
constexpr std::size_t kMaxObjectEntries = 14;
constexpr Rgb kCrossGround{100, 110, 90};

std::string terrain_label(const LandblockView& view, std::uint32_t type) {
  const std::string name = type < view.terrain_names.size() ? view.terrain_names[type] : "";
  return name.empty() ? fmt::format("terrain {}", type) : fmt::format("{} {}", type, name);
}

// As much of the text as fits in `width` pixels at the legend's text size.
std::string fit(std::string_view text, int width) {
  const auto chars = static_cast<std::size_t>(width / (4 * kTextScale));
  return std::string(text.size() <= chars ? text : text.substr(0, chars));
}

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
      // On a ground-like square, so light marks show.
      c.fill_rect(x, y, x + 14, y + 10, kCrossGround);
      c.draw_line({x + 3.0, y + 1.0}, {x + 11.0, y + 9.0}, e.colour);
      c.draw_line({x + 3.0, y + 9.0}, {x + 11.0, y + 1.0}, e.colour);
      break;
  }
}

}  // namespace

std::string preview_title(const LandblockView& view) {
  return fmt::format("0x{:04X} {}, {}: {} placed, {} buildings", view.landblock,
                     to_string(view.mode), view.source, view.placed.size(),
                     view.footprints.size());
}

std::vector<LegendEntry> preview_legend(const LandblockView& view) {
  std::vector<LegendEntry> out;
  const TerrainColours colours = terrain_colours(view.terrain_names);
  std::set<std::uint32_t> types;
  for (const std::uint16_t word : view.terrain.terrain) types.insert((word >> 2) & 0x1Fu);
  for (const std::uint32_t t : types)
    out.push_back({LegendEntry::Mark::kArea, colours[t], terrain_label(view, t)});
  out.push_back({LegendEntry::Mark::kArea, palette::kRoad, "road cell"});
  out.push_back({LegendEntry::Mark::kArea, palette::kBuilding, "building"});
  std::map<std::uint32_t, std::size_t> per_object;
  for (const PlacedShape& s : view.placed) ++per_object[s.placement.obj_id];
  std::vector<std::pair<std::uint32_t, std::size_t>> objects(per_object.begin(), per_object.end());
  std::stable_sort(objects.begin(), objects.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < objects.size() && i < kMaxObjectEntries; ++i)
    out.push_back({LegendEntry::Mark::kDot, palette::object(objects[i].first),
                   fmt::format("0x{:08X} x{}", objects[i].first, objects[i].second)});
  if (objects.size() > kMaxObjectEntries)
    out.push_back({LegendEntry::Mark::kDot, palette::kPanel,
                   fmt::format("{} more objects", objects.size() - kMaxObjectEntries)});
  if (view.outlines_left_out)
    out.push_back({LegendEntry::Mark::kDot, palette::kPanel,
                   fmt::format("dots only: over {} placed", kMaxOutlinedPlacements)});
  if (!view.explained) return out;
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
  if (m.fate == scenery_bake::ObjectFate::kFootprint) text += fmt::format("; hits building {}", m.hit);
  if (m.fate == scenery_bake::ObjectFate::kOverlap) text += fmt::format("; overlaps placement {}", m.hit);
  return text;
}

Point heading_tip(const PlacedShape& shape) {
  const auto& p = shape.placement;
  return {p.x - std::sin(shape.angle) * kHeadingMetres, p.y + std::cos(shape.angle) * kHeadingMetres};
}

Canvas draw_landblock_preview(const LandblockView& view, bool with_objects) {
  Canvas canvas(kPreviewSide, kPreviewSide, palette::kNoLandblock);
  const LandblockFrame& frame = kPreviewFrame;
  draw_ground(canvas, frame, view.terrain, view.heights, view.landblock, view.mode,
              terrain_colours(view.terrain_names));
  draw_footprints(canvas, frame, view.footprints);
  if (!with_objects) return canvas;
  if (view.explained)
    for (const RejectedMark& m : view.explained->marks) {
      const Point c = frame.to_pixel(m.x, m.y);
      const double r = kRejectedMarkPixels;
      const Rgb colour = palette::fate(m.fate);
      canvas.draw_line({c.x - r, c.y - r}, {c.x + r, c.y + r}, colour);
      canvas.draw_line({c.x - r, c.y + r}, {c.x + r, c.y - r}, colour);
    }

  std::vector<Point> pixels;
  const auto to_pixels = [&](const std::vector<Point>& metres) -> const std::vector<Point>& {
    pixels.clear();
    for (const Point& m : metres) pixels.push_back(frame.to_pixel(m.x, m.y));
    return pixels;
  };
  for (const PlacedShape& s : view.placed)
    canvas.fill_polygon(to_pixels(s.outline), palette::object(s.placement.obj_id), 0.3);
  for (const PlacedShape& s : view.placed) {
    if (view.outlines_left_out) break;
    canvas.outline_polygon(to_pixels(s.outline), palette::object(s.placement.obj_id));
    const Point tip = heading_tip(s);
    canvas.draw_line(frame.to_pixel(s.placement.x, s.placement.y), frame.to_pixel(tip.x, tip.y),
                     palette::kInk);
  }
  for (const PlacedShape& s : view.placed)
    canvas.fill_disc(frame.to_pixel(s.placement.x, s.placement.y), kPlacementDotRadius,
                     palette::object(s.placement.obj_id));
  return canvas;
}

Canvas draw_preview_picture(const LandblockView& view) {
  const Canvas landblock = draw_landblock_preview(view, true);
  Canvas canvas(kPreviewSide + kPanelWidth, kPreviewSide, palette::kPanel);
  for (int y = 0; y < kPreviewSide; ++y)
    for (int x = 0; x < kPreviewSide; ++x) canvas.set(x, y, landblock.at(x, y));

  const int left = kPreviewSide + 12;
  int y = 12;
  canvas.draw_text(left, y, fmt::format("0x{:04X} {}", view.landblock, to_string(view.mode)),
                   palette::kInk, kTextScale);
  y += kLineHeight;
  canvas.draw_text(left, y, fit(view.source, kPanelWidth - 12), palette::kInk, kTextScale);
  y += kLineHeight;
  canvas.draw_text(left, y, fmt::format("{} placed", view.placed.size()), palette::kInk, kTextScale);
  y += kLineHeight + 8;
  for (const LegendEntry& e : preview_legend(view)) {
    if (y + kLineHeight > kPreviewSide - 40) break;
    draw_legend_mark(canvas, left, y, e);
    canvas.draw_text(left + 20, y, fit(e.label, kPanelWidth - 32), palette::kInk, kTextScale);
    y += kLineHeight;
  }
  // Scale bar: 50 metres.
  const int bar = 50 * kPreviewPixelsPerMetre, bar_y = kPreviewSide - 24;
  canvas.fill_rect(left, bar_y, left + bar, bar_y + 4, palette::kInk);
  canvas.fill_rect(left, bar_y - 4, left + 2, bar_y + 4, palette::kInk);
  canvas.fill_rect(left + bar - 2, bar_y - 4, left + bar, bar_y + 4, palette::kInk);
  canvas.draw_text(left + bar + 8, bar_y - 3, "50 m", palette::kInk, kTextScale);
  return canvas;
}

}  // namespace stavemoor::pictures
