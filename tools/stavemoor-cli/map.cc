#include "stavemoor-cli/map.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "scenery-bake/hex_parse.h"
#include "scenery-bake/landblock_spec.h"
#include "scenery-bake/text.h"
#include "stavemoor-cli/bake_dir.h"
#include "stavemoor-cli/ground.h"
#include "stavemoor-cli/map_layout.h"
#include "stavemoor-cli/palette.h"
#include "stavemoor-cli/picture_args.h"
#include "stavemoor-cli/png_codec.h"

namespace stavemoor::tools {
namespace {

void tint_density(Canvas& canvas, const LandblockFrame& frame,
                  std::span<const scenery_bake::Placement> placements) {
  const auto n = static_cast<std::size_t>(frame.side);
  std::vector<std::uint32_t> counts(n * n, 0);
  for (const scenery_bake::Placement& p : placements) {
    const Point at = frame.to_pixel(p.x, p.y);
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) continue;
    const double c = std::clamp(std::floor(at.x - frame.x0), 0.0, n - 1.0);
    const double r = std::clamp(std::floor(at.y - frame.y0), 0.0, n - 1.0);
    ++counts[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)];
  }
  const double metres = kLandblockMetres / frame.side;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint32_t count = counts[r * n + c];
      if (count == 0) continue;
      const int x = frame.x0 + static_cast<int>(c), y = frame.y0 + static_cast<int>(r);
      canvas.set(x, y, blend(canvas.at(x, y), palette::kDensity, density_alpha(count, metres * metres)));
    }
}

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

double density_alpha(std::uint32_t count, double pixel_area) {
  // Full tint from about one placement per 60 square metres.
  return std::min(0.85, count * 60.0 / pixel_area * 0.85);
}

Result<Map> draw_map(baker::Baker& baker, const MapOptions& options, const MapProgress& progress) {
  const MapLayout layout = map_layout(options.landblocks, options.px);
  Map map{.canvas = blank_map(layout), .counts = {}};
  const TerrainColours colours = terrain_colours(terrain_type_names(baker.region()));
  std::optional<BakeDir> bake;
  if (options.bake_dir) {
    STAVEMOOR_ASSIGN_OR_RETURN(BakeDir opened, BakeDir::open(*options.bake_dir));
    bake.emplace(std::move(opened));
  }
  std::vector<bool> seen(0x10000, false);
  std::size_t done = 0;
  for (const std::uint16_t lb : options.landblocks) {
    if (progress) progress(done, options.landblocks.size());
    ++done;
    if (seen[lb]) continue;
    seen[lb] = true;
    const auto where = [lb] { return fmt::format("map landblock 0x{:04X}", lb); };
    auto inputs = baker.load_landblock(lb);
    if (!inputs) return std::unexpected(std::move(inputs).error().context(where()));
    if (!*inputs) {
      ++map.counts.without_terrain;
      continue;
    }
    std::vector<scenery_bake::Placement> placements;
    if (bake) {
      auto from_file = bake->read_placements(lb);
      if (!from_file) return std::unexpected(std::move(from_file).error().context(where()));
      if (*from_file) placements = std::move(**from_file);
    } else {
      auto placed = baker.place(**inputs, options.mode);
      if (!placed) return std::unexpected(std::move(placed).error().context(where()));
      placements = std::move(*placed);
    }
    const LandblockFrame frame = layout.frame(lb);
    draw_ground(map.canvas, frame, baker.scene_tables(), (*inputs)->terrain, lb, options.mode,
                colours, kMapGround);
    tint_density(map.canvas, frame, placements);
    draw_footprints(map.canvas, frame, (*inputs)->footprints);
    ++map.counts.drawn;
    map.counts.placements += placements.size();
    map.counts.buildings += (*inputs)->footprints.size();
  }
  if (progress) progress(done, options.landblocks.size());
  draw_map_footer(map.canvas, layout, options.title);
  return map;
}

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
      if (map_layout(options.landblocks, options.px).pixels() > kMaxMapPixels)
        return usage_error(kName, "the picture would be too large: use a smaller --px");
      if (!args->bake.empty()) options.bake_dir = args->bake;
      options.title = fmt::format("{} {} {}", trim_white_space(args->landblocks), to_string(options.mode),
                                  options.bake_dir ? "bake" : "engine");

      auto baker = baker::Baker::open(args->dat_dir, *region);
      if (!baker) return report_failure(std::move(baker).error().context("map"));
      TerminalProgress progress;
      auto map = draw_map(*baker, options, std::ref(progress));
      if (!map) return report_failure(map.error());
      auto png = encode_png(map->canvas);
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
