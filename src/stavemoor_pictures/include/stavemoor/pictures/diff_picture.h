// Where two bakes differ, drawn over the landblocks they cover: a dot per
// differing placement coloured by kind, over the terrain when the archives
// are at hand. As a PNG, or as an HTML page with a tooltip per landblock and
// per difference.
#pragma once

#include <span>
#include <string>

#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/export.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/picture_format.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

struct DiffPictureInput {
  std::span<const std::uint16_t> landblocks;   // every landblock compared, not empty
  std::span<const bake_dir::LandblockDiff> differing;    // those that differ
  const bake_dir::DiffCounts* counts = nullptr;
  std::string title;
  baker::Baker* terrain = nullptr;  // draws the ground when given
};

// Pixels a landblock: the larger side about 1024 pixels.
[[nodiscard]] STAVEMOOR_EXPORT int diff_map_px(const MapLayout& bounds);

// Where a difference is drawn, in landblock metres: A's position, or B's
// for a placement only B has.
[[nodiscard]] STAVEMOOR_EXPORT const scenery_bake::Placement& drawn_side(const bake_dir::PlacementDiff& d);

[[nodiscard]] STAVEMOOR_EXPORT Result<Canvas> draw_diff_map(const DiffPictureInput& input,
                                                            const MapLayout& layout);

[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> render_diff_picture(const DiffPictureInput& input,
                                                                       PictureFormat format);

}  // namespace stavemoor::pictures
