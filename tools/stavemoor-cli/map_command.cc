// `stavemoor map`: the command line over the map picture.
#include "stavemoor-cli/map_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "common/hex_parse.h"
#include "common/landblock_spec.h"
#include "common/progress_line.h"
#include "stavemoor-cli/picture_args.h"
#include "stavemoor/bake_dir/output_file.h"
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
  sub.add_option("--landblocks", args.landblocks,
                 "Landblocks: one id, a rectangle lo..hi or @FILE (default: the whole world)")
      ->type_name("LB_SPEC")
      ->capture_default_str();
  sub.add_option("--bake", args.bake,
                 "Take the placements from this bake directory instead of the engine")
      ->type_name("DIR");
  sub.add_option("--px", args.px, "Pixels a landblock (1 to 192)")->type_name("N")->capture_default_str();
  add_mode_option(sub, args.mode);
  add_region_option(sub, args.region);
}

int run_map(const MapArgs& args) {
  constexpr std::string_view kName = "map";
  MapOptions options;
  if (picture_format(args.out) != PictureFormat::kPng)
    return usage_error(kName, "--out must name a .png file");
  if (args.px < 1 || args.px > kMaxMapPx) return usage_error(kName, "--px must be 1 to 192");
  options.px = args.px;
  const auto mode = scenery_bake::parse_bake_mode(args.mode);
  if (!mode) return usage_error(kName, mode.error());
  options.mode = *mode;
  const auto region = parse_hex_u32(args.region);
  if (!region) return usage_error(kName, "--region-did must be a hex record id");
  auto landblocks = expand_landblock_spec(args.landblocks);
  if (!landblocks)
    return usage_error(kName, fmt::format("--landblocks `{}`: {}", lossy_utf8(args.landblocks),
                                          fmt::join(landblocks.error().chain(), ": ")));
  if (landblocks->empty()) return usage_error(kName, "--landblocks names no landblock");
  options.landblocks = std::move(*landblocks);
  if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
    return usage_error(kName, "the picture would be too large: use a smaller --px");
  if (!args.bake.empty()) options.bake_dir = args.bake;
  options.title = fmt::format("{} {} {}", trim_white_space(args.landblocks), to_string(options.mode),
                              options.bake_dir ? "bake" : "engine");

  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(std::move(baker).error().context("map"));
  auto map = [&]() -> Result<Map> {
    ProgressLine line(ProgressLine::End::kKeep);  // ends before the summary
    MapProgress progress;
    if (line.on())
      progress = [&line](std::size_t done, std::size_t total) {
        line.update(done, total, [&] {
          return fmt::format("map: {:3}% ({}/{} landblocks)", done * 100 / total, done, total);
        });
      };
    return draw_map(*baker, options, progress);
  }();
  if (!map) return report_failure(map.error());
  auto png = png_file(map->canvas);
  if (!png) return report_failure(png.error());
  if (auto written = write_whole_file(args.out, *png); !written)
    return report_failure(written.error());
  std::cerr << fmt::format("map: {} landblocks drawn, {} without terrain, {} placements, {} "
                           "buildings\n",
                           map->counts.drawn, map->counts.without_terrain,
                           map->counts.placements, map->counts.buildings);
  return 0;
}

}  // namespace stavemoor::tools
