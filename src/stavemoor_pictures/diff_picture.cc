/*
 * Draws the differences between two bakes as dots on a map and returns it as a PNG or as an HTML
 * page with the image embedded. render_diff_picture() picks the scale and calls draw_diff_map(),
 * which paints the ground first, then the changed pairs, then the placements only one side has.
 * The set of kinds in the input filters dots, legend and page data alike, while drawn_kind() and
 * drawn_side() settle the colour and place of a dot. The page's script gets the same differences
 * as two arrays, one of landblocks and one of placements that point into it.
 */
#include "stavemoor/pictures/diff_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "page_script.h"
#include "page_scripts.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/raster/html_text.h"
#include "stavemoor/raster/png_codec.h"

namespace stavemoor::pictures {

using namespace raster;
using namespace bake_dir;
namespace {

constexpr Rgb kComparedGround{205, 205, 200};
// How far the ground fades to the panel colour, so the dots stand out.
constexpr double kGroundWash = 0.5;
constexpr Rgb kLandblockEdge{80, 80, 80};

// The enumerator's value is its bit position: a kind of value 3 gives 8. kDiffKindNames and the
// per-kind counts are indexed by the same value.
std::uint8_t bit(DiffKind k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); }

bool is_only(const PlacementDiff& d) { return d.kind != PlacementDiff::Kind::kChanged; }

// Changed pairs are many and small; what only one side has is drawn larger
// and rimmed, above them.
double dot_radius(const MapLayout& layout, bool only) {
  // At 192 pixels a landblock the radius is 2, or 3 for a one-sided placement; from 144 pixels
  // down it stays at 1.5 or 2.5.
  const double r = std::max(1.5, layout.px / 96.0);
  return only ? r + 1 : r;
}

// A number of the page's data: the file's fixed six decimals, which the
// page prints back with toFixed(6) to the same text.
std::string data_number(float v) { return std::isfinite(v) ? baker::format_fixed6(v) : "null"; }

// Gives one side as a script array; `other` is A when B is written next to it, else null and all
// six values are written. If only z differs and is 4, the result is [,,4.000000,,,]. JavaScript
// does not count the final comma, so that array has length 5, but index 5 still reads as
// undefined, like the holes.
std::string side_data(const scenery_bake::Placement& p, const scenery_bake::Placement* other) {
  // The order is part of the page's data format and must stay in step with `others` and with the
  // script that reads it.
  const float values[] = {p.x, p.y, p.z, p.qw, p.qz, p.scale};
  // The zeros are only placeholders: without `other` the loop writes each value and does not
  // compare.
  const float others[] = {other ? other->x : 0,  other ? other->y : 0,  other ? other->z : 0,
                          other ? other->qw : 0, other ? other->qz : 0, other ? other->scale : 0};
  std::string out = "[";
  for (std::size_t i = 0; i < 6; ++i) {
    if (i) out += ',';
    // B's values equal to A's are left out (an array hole): most pairs
    // differ in one number.
    if (!other ||
        std::bit_cast<std::uint32_t>(values[i]) != std::bit_cast<std::uint32_t>(others[i]))
      out += data_number(values[i]);
  }
  return out + ']';
}

// The legend: a dot and "N kind" for each kind shown, in rows as wide as the
// picture. Returns its height; draws only with a canvas.
int draw_legend(Canvas* canvas, const MapLayout& layout, DiffKinds kinds, int top,
                std::span<const std::uint64_t> counts) {
  const int scale = layout.width() >= 600 ? 2 : 1;
  const int row = 10 * scale;
  int x = MapLayout::kMargin, y = top + 10;
  for (std::size_t k = 0; k < kDiffKindNames.size(); ++k) {
    const auto kind = static_cast<DiffKind>(k);
    if (!kinds.has(kind)) continue;
    const std::string text = fmt::format("{} {}", counts.empty() ? 0 : counts[k], kind_label(kind));
    const double r = 2.5 * scale;
    const int width = static_cast<int>(2 * r) + 4 * scale + Canvas::text_width(text, scale);
    // The first entry of a row is never wrapped, even when it is wider than the picture; wrapping
    // it would only leave an empty row.
    if (x > MapLayout::kMargin && x + width > layout.width() - MapLayout::kMargin)
      x = MapLayout::kMargin, y += row;
    if (canvas) {
      // The ink disc is one pixel larger, which leaves a rim around the coloured one.
      canvas->fill_disc({x + r, y + 2.5 * scale}, r + 1, palette::kInk);
      canvas->fill_disc({x + r, y + 2.5 * scale}, r, kind_colour(kind));
      canvas->draw_text(x + static_cast<int>(2 * r) + 4 * scale, y, text, palette::kInk, scale);
    }
    x += width + 10 * scale;
  }
  // The height includes the gap of 10 above: one row at scale 2 gives 10 + 20 = 30, and each wrap
  // adds 20.
  return y + row - top;
}

// The differences drawn, by kind: each counted under every kind it is that
// the set shows.
std::array<std::uint64_t, kDiffKindNames.size()> shown_per_kind(const DiffPictureInput& input) {
  std::array<std::uint64_t, kDiffKindNames.size()> shown{};
  for (const LandblockDiff& d : input.differing)
    for (const PlacementDiff& p : d.diffs) {
      // A pair both moved and turned adds one to each of the two kinds, so the counts can sum to
      // more than the dots drawn.
      const std::uint8_t bits = kind_bits(p) & input.kinds.bits;
      for (std::size_t k = 0; k < shown.size(); ++k) shown[k] += (bits >> k) & 1;
    }
  return shown;
}

}  // namespace

// The array's order is the priority. A pair that is moved and raised is drawn as moved, but as
// raised when the set holds only raised. The last return is reached when the set shows none of its
// kinds; draw_diff_map() filters those out first.
DiffKind drawn_kind(const PlacementDiff& d, DiffKinds kinds) {
  const std::uint8_t bits = kind_bits(d);
  for (const DiffKind k : {DiffKind::kOnlyA, DiffKind::kOnlyB, DiffKind::kMoved, DiffKind::kTurned,
                           DiffKind::kRescaled, DiffKind::kRaised})
    if (bits & bit(k) & kinds.bits) return k;
  return DiffKind::kRaised;
}

std::string_view kind_label(DiffKind k) {
  switch (k) {
    case DiffKind::kOnlyA:
      return "only in A";
    case DiffKind::kOnlyB:
      return "only in B";
    case DiffKind::kMoved:
      return "moved";
    case DiffKind::kRaised:
      return "raised";
    case DiffKind::kTurned:
      return "turned";
    case DiffKind::kRescaled:
      return "rescaled";
  }
  return "";
}

Rgb kind_colour(DiffKind kind) {
  switch (kind) {
    case DiffKind::kOnlyA:
      return palette::kOnlyA;
    case DiffKind::kOnlyB:
      return palette::kOnlyB;
    case DiffKind::kMoved:
      return palette::kMoved;
    case DiffKind::kRaised:
      return palette::kChanged;
    case DiffKind::kTurned:
      return palette::kTurned;
    case DiffKind::kRescaled:
      return palette::kRescaled;
  }
  return palette::kChanged;
}

// Integer division: 10 columns by 4 rows give 1024 / 10 = 102 pixels, while 3 by 2 would give 341
// and is held to 192.
int diff_map_px(const MapLayout& bounds) {
  return std::clamp(1024 / std::max(bounds.columns(), bounds.rows()), 1, 192);
}

// At least one side must be present, as B is dereferenced unchecked when A is missing. The
// reference points into `d` and must not outlive it.
const scenery_bake::Placement& drawn_side(const PlacementDiff& d) { return d.a ? *d.a : *d.b; }

Result<Canvas> draw_diff_map(const DiffPictureInput& input, const MapLayout& layout) {
  Canvas canvas = blank_map(layout);
  const TerrainColours colours = terrain_colours(
      input.terrain ? terrain_type_names(input.terrain->region()) : std::vector<std::string>{});
  for (const std::uint16_t lb : input.landblocks) {
    const LandblockFrame frame = layout.frame(lb);
    if (!input.terrain) {
      canvas.fill_rect(frame.x0, frame.y0, frame.x0 + frame.side, frame.y0 + frame.side,
                       kComparedGround);
      continue;
    }
    // A failed load ends the whole picture, whereas an empty result leaves this landblock as blank
    // map.
    auto inputs = input.terrain->load_landblock(lb);
    if (!inputs)
      return std::unexpected(
          std::move(inputs).error().context(fmt::format("draw landblock 0x{:04X}", lb)));
    if (!*inputs) continue;
    draw_ground(canvas, frame, input.terrain->scene_tables(), (*inputs)->terrain, lb,
                scenery_bake::BakeMode::kAceCompat, colours, kMapGround);
    draw_footprints(canvas, frame, (*inputs)->footprints);
    // The wash comes after the footprints so that buildings fade along with the terrain.
    canvas.fill_rect(frame.x0, frame.y0, frame.x0 + frame.side, frame.y0 + frame.side,
                     palette::kPanel, kGroundWash);
  }
  // Two passes over all landblocks, not two within each: a changed dot of a later landblock could
  // otherwise cover a one-sided dot near the shared edge.
  for (const bool only : {false, true})
    for (const LandblockDiff& d : input.differing) {
      const LandblockFrame frame = layout.frame(d.landblock);
      if (!only && layout.px >= 6)
        canvas.outline_rect(frame.x0, frame.y0, frame.x0 + frame.side, frame.y0 + frame.side,
                            kLandblockEdge);
      for (const PlacementDiff& p : d.diffs) {
        // With kinds limited to moved, a pair that is only turned is skipped here, as it is in the
        // counts and the page data.
        if (is_only(p) != only || !input.kinds.shows(p)) continue;
        const DiffKind kind = drawn_kind(p, input.kinds);
        const auto& at = drawn_side(p);
        const Point c = frame.to_pixel(at.x, at.y);
        const double r = dot_radius(layout, only);
        // A rim in the panel colour sets the dot off from changed dots beneath it.
        if (only) canvas.fill_disc(c, r + 1, palette::kPanel);
        canvas.fill_disc(c, r, kind_colour(kind));
      }
    }
  if (layout.legend > 0)
    draw_legend(&canvas, layout, input.kinds, layout.height() - MapLayout::kFooter - layout.legend,
                shown_per_kind(input));
  draw_map_footer(canvas, layout, input.title);
  return canvas;
}

Result<std::string> render_diff_picture(const DiffPictureInput& input, PictureFormat format) {
  // Laid out at one pixel a landblock just to learn the columns and rows, from which the real
  // scale follows.
  MapLayout layout = map_layout(input.landblocks, 1);
  layout.px = diff_map_px(layout);
  if (format == PictureFormat::kPng) {
    layout.legend = draw_legend(nullptr, layout, input.kinds, 0, {});
    STAVEMOOR_ASSIGN_OR_RETURN(const Canvas canvas, draw_diff_map(input, layout));
    return png_file(canvas);
  }
  // The layout's legend is left unset here, since the page carries its legend as markup.
  STAVEMOOR_ASSIGN_OR_RETURN(const Canvas canvas, draw_diff_map(input, layout));
  STAVEMOOR_ASSIGN_OR_RETURN(std::string png, png_file(canvas));

  // L: [landblock, only in A, only in B, changed, file only in A (1) or B (2)];
  // D: [index into L, kind bits, object id, vertex x, vertex y, object index,
  //     A's x, y, z, qw, qz, scale or 0, B's the same with A's values left out or 0].
  std::string landblocks = "const L=[", data = "const D=[";
  // Each differing landblock gets an entry in L, even if none of its differences is shown, so that
  // `i` in D remains its index in L.
  for (std::size_t i = 0; i < input.differing.size(); ++i) {
    const LandblockDiff& d = input.differing[i];
    std::size_t a = 0, b = 0, changed = 0;
    // Counted before the filter below, so L's totals include differences whose kind is not drawn.
    for (const PlacementDiff& p : d.diffs) {
      (p.kind == PlacementDiff::Kind::kOnlyA   ? a
       : p.kind == PlacementDiff::Kind::kOnlyB ? b
                                               : changed)++;
      if (!input.kinds.shows(p)) continue;
      // The bits are not masked with the chosen kinds: a dot drawn as moved still carries its
      // turned bit.
      const std::uint8_t bits = kind_bits(p);
      const auto& q = drawn_side(p);
      data += fmt::format("[{},{},{},{},{},{},{},{}],\n", i, bits, q.obj_id, q.source_cell_x,
                          q.source_cell_y, q.source_obj_idx, p.a ? side_data(*p.a, nullptr) : "0",
                          p.b ? side_data(*p.b, p.a ? &*p.a : nullptr) : "0");
    }
    landblocks += fmt::format("[{},{},{},{},{}],", d.landblock, a, b, changed,
                              d.in_a == d.in_b ? 0
                              : d.in_a         ? 1
                                               : 2);
  }
  landblocks += "];\n";
  data += "];\n";

  std::string items;
  const auto shown = shown_per_kind(input);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const auto kind = static_cast<DiffKind>(k);
    if (input.kinds.has(kind))
      // With the word --kinds takes where the label is another.
      items += fmt::format("<li><span class=\"dot\" style=\"background:{}\"></span>{} {}{}</li>\n",
                           css_colour(kind_colour(kind)), shown[k], kind_label(kind),
                           kind_label(kind) == kDiffKindNames[k]
                               ? std::string()
                               : fmt::format(" (<code>{}</code>)", kDiffKindNames[k]));
  }
  // The page needs the counts, so they must not be null for HTML; the PNG path returns before
  // this.
  const DiffCounts& n = *input.counts;
  // Doubled braces are literal ones in a fmt string. The arguments fill the gaps strictly by
  // position, so a new placeholder needs its argument at the same place; title, width and height
  // are passed twice because each appears twice. G hands the script the layout's margin, scale and
  // origin.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n"
      "<style>\nbody {{ margin: 0; font: 13px/1.35 sans-serif; background: #f8f8f4; color: "
      "#141414; }}\n"
      ".map {{ position: relative; }}\n.map img {{ position: absolute; left: 0; top: 0; }}\n"
      "#tip {{ position: absolute; display: none; max-width: 420px; padding: 4px 6px; background: "
      "#fff; "
      "border: 1px solid #141414; pointer-events: none; font-size: 12px; }}\n"
      ".legend {{ padding: 10px 16px; }}\n.legend li {{ list-style: none; }}\n"
      ".dot {{ display: inline-block; width: 10px; height: 10px; border-radius: 50%; margin-right: "
      "6px; }}\n"
      "</style>\n</head>\n<body>\n<div class=\"legend\"><b>{}</b>\n<ul>\n{}</ul>\n<p>{} of {} "
      "landblocks differ; {} placements the same. Point at a dot for what differs.</p></div>\n"
      "<div class=\"map\" style=\"width:{}px;height:{}px\">\n"
      "<img alt=\"where the bakes differ\" width=\"{}\" height=\"{}\" "
      "src=\"data:image/png;base64,{}\">\n"
      "<div id=\"tip\"></div>\n</div>\n<script>\n"
      "const G={{margin:{},px:{},xlo:{},ylo:{},rows:{}}};\n{}{}\n{}</script>\n</body>\n</html>\n",
      html_escape(input.title), html_escape(input.title), items, n.differing_landblocks,
      n.landblocks, n.same, canvas.width(), canvas.height(), canvas.width(), canvas.height(),
      base64(png), MapLayout::kMargin, layout.px, layout.x_lo, layout.y_lo, layout.rows(),
      landblocks, data, page_script(kDiffPictureScript));
}

}  // namespace stavemoor::pictures
