#include "stavemoor/pictures/diff_picture.h"

#include <fmt/format.h>

#include <algorithm>

#include "stavemoor/raster/html_text.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/baker/placement_line.h"

namespace stavemoor::pictures {

using namespace raster;
using namespace bake_dir;
namespace {

// The HTML page keeps a tooltip for at most this many differences.
constexpr std::size_t kMaxDiffElements = 20000;
constexpr Rgb kComparedGround{205, 205, 200};

Rgb kind_colour(PlacementDiff::Kind kind) {
  switch (kind) {
    case PlacementDiff::Kind::kOnlyA: return palette::kOnlyA;
    case PlacementDiff::Kind::kOnlyB: return palette::kOnlyB;
    case PlacementDiff::Kind::kChanged: return palette::kChanged;
  }
  return palette::kChanged;
}

std::string_view kind_name(const PlacementDiff& d) {
  switch (d.kind) {
    case PlacementDiff::Kind::kOnlyA: return "only in A";
    case PlacementDiff::Kind::kOnlyB: return "only in B";
    case PlacementDiff::Kind::kChanged: return "changed";
  }
  return "changed";
}

double dot_radius(const MapLayout& layout) { return std::max(1.5, layout.px / 96.0); }

std::string landblock_summary(const LandblockDiff& d) {
  std::size_t a = 0, b = 0, changed = 0;
  for (const PlacementDiff& p : d.diffs)
    (p.kind == PlacementDiff::Kind::kOnlyA ? a : p.kind == PlacementDiff::Kind::kOnlyB ? b : changed)++;
  std::string text = fmt::format("landblock 0x{:04X}: {} only in A, {} only in B, {} changed",
                                 d.landblock, a, b, changed);
  if (d.in_a != d.in_b) text += d.in_a ? "; file only in A" : "; file only in B";
  return text;
}

std::string diff_tooltip(std::uint16_t landblock, const PlacementDiff& d) {
  const auto& p = drawn_side(d);
  std::string text = fmt::format("0x{:04X} {}: object 0x{:08X} from vertex ({}, {}), object index {}",
                                 landblock, kind_name(d), p.obj_id, p.source_cell_x,
                                 p.source_cell_y, p.source_obj_idx);
  const auto at = [](const scenery_bake::Placement& q) {
    return fmt::format("x {}, y {}, z {}, qw {}, qz {}, scale {}", baker::format_fixed6(q.x),
                       baker::format_fixed6(q.y), baker::format_fixed6(q.z),
                       baker::format_fixed6(q.qw), baker::format_fixed6(q.qz),
                       baker::format_fixed6(q.scale));
  };
  if (d.a) text += "; A: " + at(*d.a);
  if (d.b) text += "; B: " + at(*d.b);
  return text;
}

}  // namespace

int diff_map_px(const MapLayout& bounds) {
  return std::clamp(1024 / std::max(bounds.columns(), bounds.rows()), 1, 192);
}

const scenery_bake::Placement& drawn_side(const PlacementDiff& d) { return d.a ? *d.a : *d.b; }

Result<Canvas> draw_diff_map(const DiffPictureInput& input, const MapLayout& layout) {
  Canvas canvas = blank_map(layout);
  const TerrainColours colours =
      terrain_colours(input.terrain ? terrain_type_names(input.terrain->region())
                                    : std::vector<std::string>{});
  for (const std::uint16_t lb : input.landblocks) {
    const LandblockFrame frame = layout.frame(lb);
    if (!input.terrain) {
      canvas.fill_rect(frame.x0, frame.y0, frame.x0 + frame.side, frame.y0 + frame.side, kComparedGround);
      continue;
    }
    auto inputs = input.terrain->load_landblock(lb);
    if (!inputs) return std::unexpected(std::move(inputs).error().context(fmt::format("draw landblock 0x{:04X}", lb)));
    if (!*inputs) continue;
    draw_ground(canvas, frame, input.terrain->scene_tables(), (*inputs)->terrain, lb,
                scenery_bake::BakeMode::kAceCompat, colours, kMapGround);
    draw_footprints(canvas, frame, (*inputs)->footprints);
  }
  for (const LandblockDiff& d : input.differing) {
    const LandblockFrame frame = layout.frame(d.landblock);
    if (layout.px >= 6)
      canvas.outline_rect(frame.x0, frame.y0, frame.x0 + frame.side, frame.y0 + frame.side, palette::kInk);
    for (const PlacementDiff& p : d.diffs) {
      const auto& at = drawn_side(p);
      canvas.fill_disc(frame.to_pixel(at.x, at.y), dot_radius(layout), kind_colour(p.kind));
    }
  }
  draw_map_footer(canvas, layout, input.title);
  return canvas;
}

Result<std::string> render_diff_picture(const DiffPictureInput& input, PictureFormat format) {
  MapLayout layout = map_layout(input.landblocks, 1);
  layout.px = diff_map_px(layout);
  STAVEMOOR_ASSIGN_OR_RETURN(const Canvas canvas, draw_diff_map(input, layout));
  STAVEMOOR_ASSIGN_OR_RETURN(std::string png, png_file(canvas));
  if (format == PictureFormat::kPng) return png;

  std::string svg;
  std::size_t elements = 0;
  for (const LandblockDiff& d : input.differing) {
    const LandblockFrame frame = layout.frame(d.landblock);
    svg += fmt::format(
        "<rect class=\"landblock\" data-landblock=\"0x{:04X}\" x=\"{}\" y=\"{}\" width=\"{}\" "
        "height=\"{}\" fill=\"#000\" fill-opacity=\"0\" pointer-events=\"all\"><title>{}</title></rect>\n",
        d.landblock, frame.x0, frame.y0, frame.side, frame.side, html_escape(landblock_summary(d)));
    for (const PlacementDiff& p : d.diffs) {
      if (++elements > kMaxDiffElements) break;
      const auto& at = drawn_side(p);
      const Point c = frame.to_pixel(at.x, at.y);
      svg += fmt::format(
          "<circle class=\"difference\" cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\"><title>{}</title></circle>\n",
          svg_number(c.x), svg_number(c.y), svg_number(dot_radius(layout) + 1),
          css_colour(kind_colour(p.kind)), html_escape(diff_tooltip(d.landblock, p)));
    }
  }
  const DiffCounts& n = *input.counts;
  const auto item = [](Rgb colour, std::string_view label, std::uint64_t count) {
    return fmt::format(
        "<li><span class=\"dot\" style=\"background:{}\"></span>{} {}</li>\n", css_colour(colour),
        count, label);
  };
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n"
      "<style>\nbody {{ margin: 0; font: 13px/1.35 sans-serif; background: #f8f8f4; color: #141414; }}\n"
      ".map {{ position: relative; }}\n.map img, .map svg {{ position: absolute; left: 0; top: 0; }}\n"
      ".legend {{ padding: 10px 16px; }}\n.legend li {{ list-style: none; }}\n"
      ".dot {{ display: inline-block; width: 10px; height: 10px; border-radius: 50%; margin-right: 6px; }}\n"
      "</style>\n</head>\n<body>\n<div class=\"legend\"><b>{}</b>\n<ul>\n{}{}{}</ul>\n<p>{} of {} "
      "landblocks differ; {} placements the same.{}</p></div>\n"
      "<div class=\"map\" style=\"width:{}px;height:{}px\">\n"
      "<img alt=\"where the bakes differ\" width=\"{}\" height=\"{}\" src=\"data:image/png;base64,{}\">\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} {}\">\n"
      "{}</svg>\n</div>\n</body>\n</html>\n",
      html_escape(input.title), html_escape(input.title),
      item(palette::kOnlyA, "placements only in A", n.only_a),
      item(palette::kOnlyB, "placements only in B", n.only_b),
      item(palette::kChanged, "changed (moved, raised, turned or rescaled)", n.changed),
      n.differing_landblocks, n.landblocks, n.same,
      elements > kMaxDiffElements
          ? fmt::format(" Tooltips for the first {} differences only.", kMaxDiffElements)
          : std::string(),
      canvas.width(), canvas.height(), canvas.width(), canvas.height(), base64(png),
      canvas.width(), canvas.height(), canvas.width(), canvas.height(), svg);
}

}  // namespace stavemoor::pictures
