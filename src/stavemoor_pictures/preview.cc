/*
 * Loads one landblock and renders it as a PNG or an HTML page. load_preview takes the placements
 * from a fresh run of the baker or from a bake directory, and both ways end in
 * make_landblock_view. render_preview needs nothing but that view, so it does not depend on where
 * the placements came from.
 */
#include "stavemoor/pictures/preview.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/pictures/preview_html.h"
#include "stavemoor/pictures/preview_picture.h"

namespace stavemoor::pictures {

using namespace raster;
using namespace bake_dir;

Result<LandblockView> load_preview(baker::Baker& baker, const PreviewOptions& options) {
  // A failed load returns here; an empty optional is the separate case of a landblock without a
  // terrain record.
  STAVEMOOR_ASSIGN_OR_RETURN(std::optional<baker::LandblockInputs> inputs,
                             baker.load_landblock(options.landblock));
  if (!inputs)
    return std::unexpected(
        Error(fmt::format("landblock 0x{:04X} has no terrain record in {}", options.landblock,
                          baker::kCellArchive.short_name))
            .with_user_words(fmt::format("landblock 0x{:04X} has no terrain record in {}",
                                         options.landblock, baker::kCellArchive.file_name)));
  if (!options.bake_dir) {
    Explained explained;
    RejectionCollector collector(explained);
    STAVEMOOR_ASSIGN_OR_RETURN(
        const auto placements,
        baker.place(*inputs, options.mode, options.explain ? &collector : nullptr));
    LandblockView view = make_landblock_view(baker, *inputs, options.mode, placements, "engine");
    // Moved only after place has run, since the collector gathers the rejections during that call.
    if (options.explain) view.explained = std::move(explained);
    return view;
  }
  // options.explain is not consulted from here on: the placements are read, not computed.
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir bake, BakeDir::open(*options.bake_dir));
  STAVEMOOR_ASSIGN_OR_RETURN(auto from_file, bake.read_placements(options.landblock));
  if (!from_file)
    return std::unexpected(Error(fmt::format("no placement file for landblock 0x{:04X} in `{}`",
                                             options.landblock, lossy_utf8(*options.bake_dir))));
  STAVEMOOR_ASSIGN_OR_RETURN(const auto manifest, read_manifest(bake));
  // The manifest's mode is used only if there is a manifest and the caller asked for it; otherwise
  // the caller's mode stands.
  const scenery_bake::BakeMode mode =
      manifest && options.mode_from_bake ? manifest->mode : options.mode;
  return make_landblock_view(
      baker, *inputs, mode, *from_file,
      fmt::format("bake {}{}", lossy_utf8(*options.bake_dir), manifest ? "" : " (no manifest)"));
}

Result<std::string> render_preview(const LandblockView& view, PictureFormat format) {
  if (format == PictureFormat::kPng) return png_file(draw_preview_picture(view));
  // Past kMaxOutlinedPlacements the placements are drawn into the picture
  // rather than one element each.
  STAVEMOOR_ASSIGN_OR_RETURN(std::string ground,
                             png_file(draw_landblock_preview(view, view.outlines_left_out)));
  return preview_html(view, ground);
}

}  // namespace stavemoor::pictures
