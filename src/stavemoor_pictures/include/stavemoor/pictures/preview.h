// `stavemoor preview`: one landblock drawn top down, as a PNG or as an HTML
// page with tooltips, its placements from the engine or from a bake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/pictures/picture_format.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::pictures {

struct PreviewOptions {
  std::uint16_t landblock = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // Placements from this bake directory's file instead of the engine.
  std::optional<std::string> bake_dir;
  // With a bake directory, draw and label it in the mode its manifest names
  // (`mode` when it has none); false keeps `mode` whatever the bake says.
  bool mode_from_bake = true;
  // Also mark the candidates the engine rejected (engine placements only).
  bool explain = false;
};

// The landblock with its placements. Errors when it has no terrain record
// or (with a bake directory) no placement file.
[[nodiscard]] Result<LandblockView> load_preview(baker::Baker& baker,
                                                 const PreviewOptions& options);

// The picture file: the PNG form, or the HTML page.
[[nodiscard]] Result<std::string> render_preview(const LandblockView& view, PictureFormat format);

}  // namespace stavemoor::pictures
