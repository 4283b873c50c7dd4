/*
 * Builds the preview page as one HTML string. The ground picture is embedded as a base64 image,
 * and an SVG of the same size lies over it with elements for buildings, rejections and placements
 * that show tooltips. Positions go through kPreviewFrame, the frame the ground is drawn with, so
 * the two layers line up. The small helpers each return a fragment, and preview_html joins them in
 * painting order. Titles, tooltips, the source and legend labels are escaped on the way in.
 */
#include "stavemoor/pictures/preview_html.h"

#include <fmt/format.h>

#include <numbers>

#include "page_script.h"
#include "page_scripts.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/preview_picture.h"
#include "stavemoor/raster/html_text.h"
#include "stavemoor/raster/png_codec.h"

namespace stavemoor::pictures {

using namespace raster;
namespace {

// The image and the SVG are both absolute at the corner of .map, which is how they overlap.
// Absolute children give their parent no size, so preview_html sets the width and height of the
// div itself. The hover rule works because a style sheet overrides the fill-opacity attribute on
// the polygons.
constexpr std::string_view kStyle = R"(
body { margin: 0; font: 13px/1.35 sans-serif; background: #f8f8f4; color: #141414; display: flex; align-items: flex-start; }
.map { position: relative; flex: none; }
.map img, .map svg { position: absolute; left: 0; top: 0; }
.legend { padding: 10px 16px; }
.legend h1 { font-size: 16px; margin: 0 0 4px; }
.legend p { margin: 0 0 8px; }
.legend ul { padding: 0; margin: 0; }
.legend li { list-style: none; margin: 2px 0; white-space: nowrap; }
.sw { display: inline-block; width: 14px; height: 10px; margin-right: 6px; vertical-align: middle; border: 1px solid #141414; }
.dot { border-radius: 50%; border: none; width: 10px; margin: 0 8px 0 2px; }
.cross { border: none; font-weight: bold; text-align: center; line-height: 10px; background: #646e5a; }
.placement:hover polygon { fill-opacity: 0.7; }
.mark { vertical-align: middle; margin-right: 6px; }
#where { font-family: monospace; min-height: 3em; }
)";

// Gives "x,y x,y" in pixels from points in metres; an empty outline gives an empty string.
std::string points_attribute(const std::vector<Point>& metres) {
  std::string out;
  for (const Point& m : metres) {
    const Point p = kPreviewFrame.to_pixel(m.x, m.y);
    if (!out.empty()) out += ' ';
    out += svg_number(p.x) + ',' + svg_number(p.y);
  }
  return out;
}

std::string building_element(const scenery_bake::Rect& f, std::size_t index) {
  // Pixel y runs against metre y, so the top left corner pairs min_x with max_y. That keeps the
  // width and height below from going negative.
  const Point nw = kPreviewFrame.to_pixel(f.min_x, f.max_y),
              se = kPreviewFrame.to_pixel(f.max_x, f.min_y);
  // The building itself is already in the ground picture. This rectangle is invisible and there to
  // catch the pointer for its tooltip, which a fully transparent fill does with pointer-events set
  // to all.
  return fmt::format(
      "<rect class=\"building\" data-index=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" "
      "fill=\"#000\" fill-opacity=\"0\" pointer-events=\"all\"><title>building footprint {}: "
      "x {} to {}, y {} to {}</title></rect>\n",
      index, svg_number(nw.x), svg_number(nw.y), svg_number(se.x - nw.x), svg_number(se.y - nw.y),
      index, baker::format_fixed6(f.min_x), baker::format_fixed6(f.max_x),
      baker::format_fixed6(f.min_y), baker::format_fixed6(f.max_y));
}

// The mark's SVG element, as draw_object_mark draws it.
std::string mark_element(Point at, double r, palette::ObjectStyle style) {
  const std::string fill = css_colour(style.colour), rim = css_colour(palette::edge(style.colour));
  std::string points;
  // Offsets are in pixels from the centre, so a negative dy is upwards.
  const auto corner = [&](double dx, double dy) {
    if (!points.empty()) points += ' ';
    points += svg_number(at.x + dx) + ',' + svg_number(at.y + dy);
  };
  // The size factors repeat those in marker_corners; change them together, or the page and the
  // picture will show different marks.
  switch (style.marker) {
    case palette::Marker::kDisc:
      // The one pixel stroke is centred on the circle's edge, so a radius of r + 0.5 puts the rim
      // between r and r + 1, where draw_object_mark has it.
      return fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\" stroke=\"{}\"/>",
                         svg_number(at.x), svg_number(at.y), svg_number(r + 0.5), fill, rim);
    case palette::Marker::kSquare:
      // The comma operator runs left to right, so the corners see the scaled r: a radius of 5
      // gives a square reaching 4.25 from its centre.
      r *= 0.85, corner(-r, -r), corner(r, -r), corner(r, r), corner(-r, r);
      break;
    case palette::Marker::kTriangle:
      // 0.866 and 0.5 are the cosine and sine of 30 degrees, which makes the triangle equilateral.
      // A radius of 5 becomes 6, with corners at (0, -6) and about (5.2, 3) and (-5.2, 3).
      r *= 1.2, corner(0, -r), corner(r * 0.866, r * 0.5), corner(-r * 0.866, r * 0.5);
      break;
    case palette::Marker::kDiamond:
      r *= 1.15, corner(0, -r), corner(r, 0), corner(0, r), corner(-r, 0);
      break;
  }
  return fmt::format("<polygon points=\"{}\" fill=\"{}\" stroke=\"{}\"/>", points, fill, rim);
}

std::string placement_element(const PlacedShape& s, std::size_t index, const ObjectStyles& styles) {
  const auto& p = s.placement;
  const palette::ObjectStyle style = styles.of(p.obj_id);
  const std::string colour = css_colour(style.colour);
  const Point at = kPreviewFrame.to_pixel(p.x, p.y);
  const Point tip_metres = heading_tip(s);
  const Point tip = kPreviewFrame.to_pixel(tip_metres.x, tip_metres.y);
  // The group holds the title, the outline, the heading line and the mark in that order. SVG
  // paints later elements over earlier ones, so the mark covers the start of the line.
  std::string out = fmt::format(
      "<g class=\"placement\" data-index=\"{}\" data-obj-id=\"0x{:08X}\" data-colour=\"{}\">"
      "<title>{}</title>",
      index, p.obj_id, colour, html_escape(placement_tooltip(s, index)));
  // Without an outline the placement still gets its heading line and mark.
  if (!s.outline.empty())
    out += fmt::format(
        "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.3\" stroke=\"{}\" "
        "stroke-width=\"1\"/>",
        points_attribute(s.outline), colour, colour);
  out += fmt::format(
      "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"1\"/>{}</g>\n",
      svg_number(at.x), svg_number(at.y), svg_number(tip.x), svg_number(tip.y),
      css_colour(palette::kInk), mark_element(at, kPlacementDotRadius, style));
  return out;
}

std::string rejected_element(const RejectedMark& m) {
  const Point c = kPreviewFrame.to_pixel(m.x, m.y);
  const double r = kRejectedMarkPixels;
  // The same two diagonals are drawn twice, first 3.5 wide in the rim colour and then 1.5 wide in
  // the fate's colour, which leaves a rim of one pixel on both sides.
  return fmt::format(
      "<g class=\"rejected\" data-fate=\"{}\"><title>{}</title><path d=\"M{} {}L{} {}M{} {}L{} "
      "{}\" "
      "stroke=\"{}\" stroke-width=\"3.5\"/><path d=\"M{} {}L{} {}M{} {}L{} {}\" "
      "stroke=\"{}\" stroke-width=\"1.5\"/></g>\n",
      to_string(m.fate), html_escape(rejected_tooltip(m)), svg_number(c.x - r), svg_number(c.y - r),
      svg_number(c.x + r), svg_number(c.y + r), svg_number(c.x - r), svg_number(c.y + r),
      svg_number(c.x + r), svg_number(c.y - r), css_colour(palette::edge(palette::fate(m.fate))),
      svg_number(c.x - r), svg_number(c.y - r), svg_number(c.x + r), svg_number(c.y + r),
      svg_number(c.x - r), svg_number(c.y + r), svg_number(c.x + r), svg_number(c.y - r),
      css_colour(palette::fate(m.fate)));
}

std::string legend_item(const LegendEntry& e) {
  const std::string colour = css_colour(e.colour);
  std::string mark;
  switch (e.mark) {
    case LegendEntry::Mark::kArea:
      mark = fmt::format("<span class=\"sw\" style=\"background:{}\"></span>", colour);
      break;
    case LegendEntry::Mark::kDot:
      mark = fmt::format("<span class=\"sw dot\" style=\"background:{}\"></span>", colour);
      break;
    case LegendEntry::Mark::kCross:
      mark = fmt::format("<span class=\"sw cross\" style=\"color:{}\">&#215;</span>", colour);
      break;
    case LegendEntry::Mark::kObject:
      // The 14 by 12 box holds a mark of radius 4 about (7, 6); the triangle, the tallest polygon,
      // reaches 4.8 above the centre.
      mark = fmt::format("<svg class=\"mark\" width=\"14\" height=\"12\">{}</svg>",
                         mark_element({7, 6}, 4, {e.colour, e.marker}));
      break;
  }
  return fmt::format("<li>{}{}</li>\n", mark, html_escape(e.label));
}

}  // namespace

// Returns plain text, which placement_element escapes before putting it in the title.
std::string placement_tooltip(const PlacedShape& s, std::size_t index) {
  const auto& p = s.placement;
  return fmt::format(
      "placement {}: object 0x{:08X} at x {}, y {}, z {}; scale {}; "
      "heading {:.1f} degrees from +x towards +y; "
      "from vertex ({}, {}), object index {}",
      index, p.obj_id, baker::format_fixed6(p.x), baker::format_fixed6(p.y),
      baker::format_fixed6(p.z), baker::format_fixed6(p.scale), s.angle * 180 / std::numbers::pi,
      p.source_cell_x, p.source_cell_y, p.source_obj_idx);
}

std::string preview_html(const LandblockView& view, std::string_view ground_png) {
  const int side = kPreviewSide;
  // The style sheet is passed as an argument because fmt would read its braces as replacement
  // fields if it were part of the format string.
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<div class=\"map\" data-landblock=\"{}\" data-pixels-per-metre=\"{}\" "
      "style=\"width:{}px;height:{}px\">\n"
      "<img alt=\"terrain, roads and buildings of landblock 0x{:04X}\" width=\"{}\" height=\"{}\" "
      "src=\"data:image/png;base64,{}\">\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} "
      "{}\">\n",
      html_escape(preview_title(view)), kStyle, view.landblock, kPreviewPixelsPerMetre, side, side,
      view.landblock, side, side, base64(ground_png), side, side, side, side);
  // Later elements lie on top and get the pointer first, so the order is buildings, then
  // rejections, then placements. A placement inside a footprint can therefore still be hovered.
  for (std::size_t i = 0; i < view.footprints.size(); ++i)
    html += building_element(view.footprints[i], i);
  if (view.explained)
    for (const RejectedMark& m : view.explained->marks) html += rejected_element(m);
  if (!view.outlines_left_out) {
    // Built once from the full list, as preview_legend does, so that ranks and hence colours match
    // the legend.
    const ObjectStyles styles(view.placed);
    for (std::size_t i = 0; i < view.placed.size(); ++i)
      html += placement_element(view.placed[i], i, styles);
  }
  html += "</svg>\n</div>\n<div class=\"legend\">\n";
  html += fmt::format(
      "<h1>Landblock 0x{:04X}</h1>\n<p>{} mode, placements from {}: {} placed, {} "
      "buildings. 4 pixels a metre, north up; grid lines every 24 m cell, a "
      "plus on each vertex.</p>\n<pre id=\"where\">point at the map for its "
      "coordinates</pre>\n<ul>\n",
      view.landblock, to_string(view.mode), html_escape(view.source), view.placed.size(),
      view.footprints.size());
  if (view.outlines_left_out)
    html += fmt::format(
        "<p>Over {} placements: they are drawn as dots in the picture, without "
        "tooltips.</p>\n",
        kMaxOutlinedPlacements);
  for (const LegendEntry& e : preview_legend(view)) html += legend_item(e);
  // The script comes at the end of the body, when the elements before it already exist. Like the
  // style sheet, it is an argument because of its braces.
  html += fmt::format("</ul>\n</div>\n<script>\n{}</script>\n</body>\n</html>\n",
                      page_script(kPreviewCursorScript));
  return html;
}

}  // namespace stavemoor::pictures
