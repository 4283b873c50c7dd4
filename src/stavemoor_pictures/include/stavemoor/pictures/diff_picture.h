// Where two bakes differ, drawn over the landblocks they cover: a dot per
// differing placement coloured by kind (placements only in A or only in B
// above the changed ones), over the washed-out terrain when the archives are
// at hand, with a legend. As a PNG, or as an HTML page of that image, the
// differences as one data array and one handler that names the one under
// the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/picture_format.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

// The kinds of difference are the diff library's.
using bake_dir::DiffKind;
using bake_dir::DiffKinds;
using bake_dir::kDiffKindNames;
using bake_dir::parse_diff_kinds;

// The kind a difference is drawn as, and its colour: only in A or B, else
// the first of moved, turned, rescaled, raised that it is and the set shows.
[[nodiscard]] DiffKind drawn_kind(const bake_dir::PlacementDiff& d, DiffKinds kinds);
[[nodiscard]] Rgb kind_colour(DiffKind kind);
// "only in A", "only in B", "moved", ...: the kind as legends say it.
[[nodiscard]] std::string_view kind_label(DiffKind kind);

struct DiffPictureInput {
  std::span<const std::uint16_t> landblocks;           // every landblock compared, not empty
  std::span<const bake_dir::LandblockDiff> differing;  // those that differ
  const bake_dir::DiffCounts* counts = nullptr;
  std::string title;
  baker::Baker* terrain = nullptr;  // draws the ground when given
  DiffKinds kinds;                  // the differences drawn
};

// Pixels a landblock: the larger side about 1024 pixels.
[[nodiscard]] int diff_map_px(const MapLayout& bounds);

// Where a difference is drawn, in landblock metres: A's position, or B's
// for a placement only B has.
[[nodiscard]] const scenery_bake::Placement& drawn_side(const bake_dir::PlacementDiff& d);

// The picture; where the layout leaves room for a legend, a line of the
// kinds drawn and their counts under the landblocks.
[[nodiscard]] Result<Canvas> draw_diff_map(const DiffPictureInput& input, const MapLayout& layout);

[[nodiscard]] Result<std::string> render_diff_picture(const DiffPictureInput& input,
                                                      PictureFormat format);

}  // namespace stavemoor::pictures
