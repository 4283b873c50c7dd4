// `stavemoor map`: the command line over the map picture.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "scenery-bake/hex_parse.h"
#include "scenery-bake/landblock_spec.h"
#include "stavemoor-cli/picture_args.h"
#include "stavemoor-cli/subcommand.h"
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
  // Asks once, at construction, whether stderr is a terminal, so redirected output gets no
  // carriage returns.
  TerminalProgress() : on_(::isatty(STDERR_FILENO) == 1) {}
  void operator()(std::size_t done, std::size_t total) {
    if (!on_ || total == 0) return;
    // Rounds down: 3 of 8 gives 37, and 100 appears only once done reaches total.
    const int percent = static_cast<int>(done * 100 / total);
    // Skips the redraw while the percentage stands still, except on the last call, which has to
    // print so that its newline ends the line.
    if (percent == last_ && done != total) return;
    last_ = percent;
    std::cerr << fmt::format("\rmap: {:3}% ({}/{} landblocks)", percent, done, total)
              << (done == total ? "\n" : "") << std::flush;
  }

 private:
  bool on_;
  // No percentage is negative, so the first call is drawn even at 0%.
  int last_ = -1;
};

}  // namespace

// Declares the options and leaves the work for later: parsing runs the callback, which stores a
// closure in action for the caller to run. Both closures hold args through the shared_ptr, so the
// parsed values outlive this function; action itself is held by reference and must still exist
// when the command line is parsed.
void add_map(CLI::App& app, SubcommandAction& action) {
  struct Args {
    // The default region is kept as hex text so that it passes through the same parse_hex_u32 as a
    // typed one.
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
  sub->add_option("--landblocks", args->landblocks,
                  "Landblocks: one id, a rectangle lo..hi or @FILE (default: the whole world)")
      ->type_name("LB_SPEC")
      ->capture_default_str();
  sub->add_option("--bake", args->bake,
                  "Take the placements from this bake directory instead of the engine")
      ->type_name("DIR");
  sub->add_option("--px", args->px, "Pixels a landblock (1 to 192)")->type_name("N")->capture_default_str();
  sub->add_option("--mode", args->mode, "Bake mode: ace-compat or strict")
      ->type_name("MODE")
      ->capture_default_str();
  sub->add_option("--region-did", args->region, "Region record id")->type_name("DID")->capture_default_str();
  sub->callback([args, &action] {
    action = [args]() -> int {
      constexpr std::string_view kName = "map";
      MapOptions options;
      // Checks that need no archive come first, so a mistyped option ends as a usage error before
      // Baker::open runs.
      if (picture_format(args->out) != PictureFormat::kPng)
        return usage_error(kName, "--out must name a .png file");
      if (args->px < 1 || args->px > kMaxMapPx) return usage_error(kName, "--px must be 1 to 192");
      options.px = args->px;
      const auto mode = scenery_bake::parse_bake_mode(args->mode);
      if (!mode) return usage_error(kName, mode.error());
      options.mode = *mode;
      const auto region = parse_hex_u32(args->region);
      if (!region) return usage_error(kName, "--region-did must be a hex record id");
      auto landblocks = expand_landblock_spec(args->landblocks);
      if (!landblocks)
        return usage_error(kName, fmt::format("--landblocks `{}`: {}", lossy_utf8(args->landblocks),
                                              fmt::join(landblocks.error().chain(), ": ")));
      if (landblocks->empty()) return usage_error(kName, "--landblocks names no landblock");
      options.landblocks = std::move(*landblocks);
      // Measured from the layout alone, so an oversized picture is refused before drawing starts.
      if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
        return usage_error(kName, "the picture would be too large: use a smaller --px");
      // Stays unset without --bake; the title below tests the same optional to say bake or engine,
      // so it is built after this line.
      if (!args->bake.empty()) options.bake_dir = args->bake;
      options.title = fmt::format("{} {} {}", trim_white_space(args->landblocks), to_string(options.mode),
                                  options.bake_dir ? "bake" : "engine");

      auto baker = baker::Baker::open(args->dat_dir, *region);
      if (!baker) return report_failure(std::move(baker).error().context("map"));
      TerminalProgress progress;
      // std::ref makes the calls reach this object, whose last_ has to persist between them,
      // instead of a copy.
      auto map = draw_map(*baker, options, std::ref(progress));
      if (!map) return report_failure(map.error());
      // The PNG is complete in memory before write_whole_file is called, so an encoding failure
      // leaves the output path alone.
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
