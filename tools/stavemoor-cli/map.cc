// `stavemoor map`: the command line over the map picture.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "scenery-bake/hex_parse.h"
#include "scenery-bake/landblock_spec.h"
#include "stavemoor-cli/picture_args.h"
#include "stavemoor-cli/subcommand.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/png_file.h"

namespace stavemoor::tools {

using namespace bake_dir;
using namespace pictures;
using namespace raster;

namespace {

// One line rewritten in place on a terminal; nothing elsewhere.
class TerminalProgress {
 public:
  TerminalProgress() : on_(::isatty(STDERR_FILENO) == 1) {}
  void operator()(std::size_t done, std::size_t total) {
    if (!on_ || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last_ && done != total) return;
    last_ = percent;
    std::cerr << fmt::format("\rmap: {:3}% ({}/{} landblocks)", percent, done, total)
              << (done == total ? "\n" : "") << std::flush;
  }

 private:
  bool on_;
  int last_ = -1;
};

}  // namespace

void add_map(CLI::App& app, SubcommandAction& action) {
  struct Args {
    std::string dat_dir, out, landblocks{kWholeWorld}, mode = "ace-compat", region = fmt::format("0x{:08X}", baker::kDefaultRegionId),
                                                       bake;
    int px = 8;
  };
  auto args = std::make_shared<Args>();
  CLI::App* sub = app.add_subcommand(
      "map", "Draw many landblocks as one picture: terrain, placement density, buildings");
  sub->add_option("DAT_DIR", args->dat_dir, "Directory holding the client archives")
      ->type_name("DIR")
      ->required();
  sub->add_option("--out", args->out, "PNG file to write")->type_name("FILE")->required();
  CLI::Option* landblocks_option =
      sub->add_option("--landblocks", args->landblocks,
                      "Landblocks: one id, a rectangle lo..hi or @FILE (default: those with "
                      "terrain, or with --bake those of its files)")
          ->type_name("LB_SPEC");
  sub->add_option("--bake", args->bake,
                  "Take the placements from this bake directory instead of the engine")
      ->type_name("DIR");
  CLI::Option* px_option =
      sub->add_option("--px", args->px,
                      "Pixels a landblock, 1 to 192 (default: 8, more for a few landblocks, "
                      "up to a picture about 1024 pixels wide)")
          ->type_name("N");
  CLI::Option* mode_option =
      sub->add_option("--mode", args->mode,
                      "Bake mode: ace-compat or strict (with --bake, the bake's own by default)")
          ->type_name("MODE")
          ->capture_default_str();
  sub->add_option("--region-did", args->region, "Region record id")->type_name("DID")->capture_default_str();
  sub->callback([args, landblocks_option, mode_option, px_option, &action] {
    action = [args, landblocks_option, mode_option, px_option]() -> int {
      constexpr std::string_view kName = "map";
      MapOptions options;
      if (picture_format(args->out) != PictureFormat::kPng)
        return usage_error(kName, "--out must name a .png file");
      if (args->px < 1 || args->px > kMaxMapPx) return usage_error(kName, "--px must be 1 to 192");
      options.px = args->px;
      const auto mode = scenery_bake::parse_bake_mode(args->mode);
      if (!mode) return usage_error(kName, mode.error());
      options.mode = *mode;
      const auto region = parse_hex_u32(args->region);
      if (!region) return usage_error(kName, "--region-did must be a hex record id");
      const bool fit = landblocks_option->count() == 0;
      if (!fit) {
        auto landblocks = expand_landblock_spec(args->landblocks);
        if (!landblocks) return report_failure(landblocks.error());
        if (landblocks->empty()) return usage_error(kName, "--landblocks names no landblock");
        options.landblocks = std::move(*landblocks);
        if (px_option->count() == 0) options.px = default_map_px(map_layout(options.landblocks, 1));
        if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
          return usage_error(kName, "the picture would be too large: use a smaller --px");
      }
      std::string source = "engine";
      if (!args->bake.empty()) {
        options.bake_dir = args->bake;
        auto manifest = read_manifest(args->bake);
        if (!manifest) return report_failure(std::move(manifest).error().context("map"));
        if (*manifest && mode_option->count() == 0) options.mode = (*manifest)->mode;
        source = fmt::format("bake {}", lossy_utf8(args->bake));
      }

      auto baker = baker::Baker::open(args->dat_dir, *region);
      if (!baker) return report_failure(std::move(baker).error().context("map"));
      if (fit) {
        // Only what is there: a small world is not drawn in the whole grid.
        if (options.bake_dir) {
          auto files = bake_dir_landblocks(*options.bake_dir);
          if (!files) return report_failure(std::move(files).error().context("map"));
          options.landblocks = std::move(*files);
        } else {
          options.landblocks = landblocks_with_terrain(*baker);
        }
        if (options.landblocks.empty())
          return report_failure(Error(options.bake_dir ? "the bake directory has no placement file"
                                                       : "the archives hold no landblock with terrain"));
        MapLayout extent = map_layout(options.landblocks, options.px);
        if (px_option->count() == 0) options.px = extent.px = default_map_px(extent);
        if (extent.pixels() > kMaxMapPixels)
          return usage_error(kName, "the picture would be too large: use a smaller --px");
        args->landblocks = fmt::format("0x{:02X}{:02X}..0x{:02X}{:02X}", extent.x_lo, extent.y_lo,
                                       extent.x_hi, extent.y_hi);
      }
      options.title = fmt::format("{} {} {}", trim_white_space(args->landblocks),
                                  to_string(options.mode), source);
      TerminalProgress progress;
      auto map = draw_map(*baker, options, std::ref(progress));
      if (!map) return report_failure(map.error());
      auto png = png_file(map->canvas);
      if (!png) return report_failure(png.error());
      if (auto written = write_whole_file(args->out, *png); !written)
        return report_failure(written.error());
      std::cerr << fmt::format("map: {} landblocks drawn, {} without terrain, {} placements, {} "
                               "buildings\n",
                               map->counts.drawn, map->counts.without_terrain,
                               map->counts.placements, map->counts.buildings);
      return 0;
    };
  });
}

}  // namespace stavemoor::tools
