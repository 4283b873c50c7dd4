// `stavemoor map`: the command line over the map picture.
#include "map_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "bake_choice.h"
#include "common/error_report.h"
#include "common/landblock_spec.h"
#include "common/progress_line.h"
#include "picture_args.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/png_file.h"

namespace stavemoor::tools {

using namespace bake_dir;
using namespace pictures;

void add_map_options(CLI::App& sub, MapArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  sub.add_option("--out", args.out, "PNG file to write")->type_name("FILE")->required();
  add_fitted_landblocks_option(sub, args.landblocks, args.landblocks_given);
  add_bake_options(sub, args.bake, args.allow_other_archives);
  // The default of 8 and a typed --px 8 look the same in args.px, so the callback notes that the
  // option was given. Without that note run_map would replace a typed 8 with its own choice.
  sub.add_option("--px", args.px,
                 "Pixels a landblock, 1 to 192 (default: 8, more for a few landblocks, up to a "
                 "picture about 1024 pixels wide)")
      ->type_name("N")
      ->each([&args](const std::string&) { args.px_given = true; });
  add_bake_mode_option(sub, args.mode, args.mode_given);
  add_region_option(sub, args.region);
}

// Checks the options that need no archive first, so that a typing error is reported before the
// archives are opened. The archives then settle the bake's mode and, when no landblocks were
// given, which ones to draw. The picture is complete in memory before the output file is touched.
int run_map(const MapArgs& args) {
  constexpr std::string_view kName = "map";
  MapOptions options;
  // picture_format also accepts .html and .htm, so the test is for PNG itself. A name without a
  // known extension gives an empty optional, which differs from kPng too.
  if (picture_format(args.out) != PictureFormat::kPng)
    return usage_error(kName,
                       fmt::format("--out `{}`: expected a .png file", lossy_utf8(args.out)));
  if (args.px < 1 || args.px > kMaxMapPx)
    return usage_error(kName, fmt::format("--px `{}`: expected 1 to {}", args.px, kMaxMapPx));
  options.px = args.px;
  options.mode = args.mode;
  const auto region = parse_region_option(kName, args.region);
  // parse_region_option has already written the message; the error it returns is the exit status.
  if (!region) return region.error();
  const bool fit = !args.landblocks_given;  // an empty spec given is a usage error below
  std::string extent_text = args.landblocks;
  if (!fit) {
    auto landblocks = expand_landblock_spec(args.landblocks);
    if (!landblocks)
      return usage_error(
          kName, fmt::format("--landblocks `{}`: {}", lossy_utf8(args.landblocks),
                             fmt::join(baker::in_user_words(landblocks.error()).chain(), ": ")));
    if (landblocks->empty())
      return usage_error(
          kName, fmt::format("--landblocks `{}` names no landblock", lossy_utf8(args.landblocks)));
    options.landblocks = std::move(*landblocks);
    // The scale depends on the extent of the landblocks, so the layout is first taken at one pixel
    // a landblock and default_map_px picks the final value from it.
    if (!args.px_given) options.px = default_map_px(map_layout(options.landblocks, 1));
    // With landblocks from the command line the size is known here, before the archives are
    // opened. The fitted case repeats this test below, once its landblocks have been found.
    if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
      return usage_error(kName, "the picture would be too large: use a smaller --px");
  }
  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(std::move(baker).error().context("map"));
  std::string source = "engine";
  if (!args.bake.empty()) {
    const BakeChoiceArgs choice = bake_choice_of(args);
    // The open baker is handed over, so this step has to come after Baker::open. On failure the
    // error is an exit status to return as it is.
    auto chosen = choose_bake(kName, choice, &*baker);
    if (!chosen) return chosen.error();
    options.bake_dir = args.bake;
    // The settled mode replaces the one copied from args above, and the title below names it.
    options.mode = chosen->mode;
    source = fmt::format("bake {}{}", lossy_utf8(args.bake),
                         chosen->other_archives.empty() ? "" : " (other archives)");
  }
  // Runs after the bake is chosen, because options.bake_dir decides whether the landblocks come
  // from the directory's files or from the terrain in the archives.
  if (fit) {
    // Only what is there: a small world is not drawn in the whole grid.
    if (options.bake_dir) {
      auto files = bake_dir_landblocks(*options.bake_dir);
      if (!files) return report_failure(std::move(files).error().context("map"));
      options.landblocks = std::move(*files);
    } else {
      options.landblocks = landblocks_with_terrain(*baker);
    }
    // An empty list has to stop here: the layout taken below is the extent of the landblocks, and
    // nothing would be left to measure or draw.
    if (options.landblocks.empty())
      return report_failure(Error(options.bake_dir
                                      ? "the bake directory has no placement file"
                                      : "the archives hold no landblock with terrain"));
    const MapLayout extent = map_layout(options.landblocks, 1);
    if (!args.px_given) options.px = default_map_px(extent);
    if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
      return usage_error(kName, "the picture would be too large: use a smaller --px");
    // The title shows the corners in place of the missing spec: x from 0xA9 to 0xAA and y from
    // 0xB0 to 0xB4 print as 0xA9B0..0xAAB4.
    extent_text = fmt::format("0x{:02X}{:02X}..0x{:02X}{:02X}", extent.x_lo, extent.y_lo,
                              extent.x_hi, extent.y_hi);
  }
  options.title =
      fmt::format("{} {} {}", trim_white_space(extent_text), to_string(options.mode), source);
  // The lambda is called at once, and its scope ends the progress line before a failure is
  // reported as well.
  auto map = [&]() -> Result<Map> {
    ProgressLine line(ProgressLine::End::kKeep);  // ends before the summary
    // Stays empty when the line is off, so draw_map gets no callback. The callback refers to the
    // local line, which outlives the draw_map call below.
    MapProgress progress;
    if (line.on())
      progress = [&line](std::size_t done, std::size_t total) {
        line.update(done, total, [&] {
          // Integer division rounds down: 5 of 40 shows as 12%, and 100% appears only when done
          // reaches total.
          return fmt::format("map: {:3}% ({}/{})", done * 100 / total, done,
                             counted(total, "landblock", "landblocks"));
        });
      };
    return draw_map(*baker, options, progress);
  }();
  if (!map) return report_failure(map.error());
  auto png = png_file(map->canvas);
  if (!png) return report_failure(png.error());
  // Reached only after drawing and encoding have succeeded, so a failure in either leaves an
  // existing file at args.out as it was.
  if (auto written = write_whole_file(args.out, *png); !written)
    return report_failure(written.error());
  std::cerr << fmt::format("map: {} drawn, {} without terrain, {}, {}\n",
                           counted(map->counts.drawn, "landblock", "landblocks"),
                           map->counts.without_terrain,
                           counted(map->counts.placements, "placement", "placements"),
                           counted(map->counts.buildings, "building", "buildings"));
  return 0;
}

}  // namespace stavemoor::tools
