// scenery-worldgen: writes a complete synthetic set of the three client
// archives, deterministic from a seed, for demos, tests and benchmarks.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "worldgen/generate_world.h"
#include "worldgen/world_options.h"

namespace {

using stavemoor::worldgen::WorldOptions;

constexpr std::uint64_t kMiB = 1024 * 1024;

// "0xXXYY..0xXXYY": the landblock rectangle, lower-left and upper-right corners.
bool parse_rect(const std::string& text, WorldOptions& o, std::string& error) {
  const auto dots = text.find("..");
  unsigned lo = 0, hi = 0;
  char tail = 0;
  if (dots == std::string::npos ||
      std::sscanf(text.substr(0, dots).c_str(), "%x%c", &lo, &tail) != 1 ||
      std::sscanf(text.substr(dots + 2).c_str(), "%x%c", &hi, &tail) != 1 || lo > 0xFFFF ||
      hi > 0xFFFF) {
    error = fmt::format("--rect `{}`: expected two landblock ids as 0xXXYY..0xXXYY", text);
    return false;
  }
  o.x_lo = static_cast<std::uint8_t>(lo >> 8), o.y_lo = static_cast<std::uint8_t>(lo);
  o.x_hi = static_cast<std::uint8_t>(hi >> 8), o.y_hi = static_cast<std::uint8_t>(hi);
  if (o.x_lo > o.x_hi || o.y_lo > o.y_hi || o.x_hi > stavemoor::worldgen::kMaxLandblockIndex ||
      o.y_hi > stavemoor::worldgen::kMaxLandblockIndex) {
    error = fmt::format("--rect `{}`: needs lo <= hi in x and y, each at most 0xFE", text);
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Writes a synthetic, realistic set of client_portal.dat, client_cell_1.dat and "
      "client_local_English.dat, the same bytes for the same options."};
  std::string out, size = "small", rect;
  std::uint64_t seed = 1;
  std::optional<std::uint32_t> gfx_objs, setup_models, scenes, scene_types;
  std::optional<std::uint64_t> portal_mib, cell_mib, local_mib;
  bool quiet = false;
  app.add_option("--out", out, "Directory to write the three archives into")->required();
  app.add_option("--size", size,
                 "Preset: tiny (3x3 landblocks, <1 MiB), small (16x16), medium (64x64), "
                 "retail (255x255, about 1 GiB)")
      ->capture_default_str();
  app.add_option("--seed", seed, "Seed: the same seed and options give byte-identical archives")
      ->capture_default_str();
  app.add_option("--rect", rect,
                 "Landblock rectangle lo..hi, e.g. 0xA0B0..0xAFBF (overrides the preset's)");
  app.add_option("--gfx-objs", gfx_objs, "Number of GfxObj meshes (at least 5)");
  app.add_option("--setup-models", setup_models, "Number of SetupModels");
  app.add_option("--scenes", scenes, "Number of Scenes (at least 1)");
  app.add_option("--scene-types", scene_types, "Number of Region scene types (at least 9)");
  app.add_option("--portal-mib", portal_mib,
                 "Grow client_portal.dat to about this many MiB with filler records");
  app.add_option("--cell-mib", cell_mib,
                 "Grow client_cell_1.dat to about this many MiB with interior cells");
  app.add_option("--local-mib", local_mib,
                 "Grow client_local_English.dat to about this many MiB with string tables");
  app.add_flag("--quiet", quiet, "No progress display");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  std::optional<WorldOptions> options = stavemoor::worldgen::preset(size);
  if (!options) {
    fmt::print(stderr,
               "scenery-worldgen: unknown --size `{}` (expected tiny, small, medium or retail)\n",
               size);
    return 2;
  }
  options->seed = seed;
  if (std::string error; !rect.empty() && !parse_rect(rect, *options, error)) {
    fmt::print(stderr, "scenery-worldgen: {}\n", error);
    return 2;
  }
  if (gfx_objs) options->gfx_objs = *gfx_objs;
  if (setup_models) options->setup_models = *setup_models;
  if (scenes) options->scenes = *scenes;
  if (scene_types) options->scene_types = *scene_types;
  if (portal_mib) options->portal_bytes = *portal_mib * kMiB;
  if (cell_mib) options->cell_bytes = *cell_mib * kMiB;
  if (local_mib) options->local_bytes = *local_mib * kMiB;
  if (options->gfx_objs < 5 || options->scenes < 1 || options->scene_types < 9) {
    fmt::print(stderr, "scenery-worldgen: needs at least 5 GfxObjs, 1 Scene and 9 scene types\n");
    return 2;
  }

  using stavemoor::worldgen::Progress;
  auto report = stavemoor::worldgen::generate_world(
      *options, out, quiet ? Progress::Style::kQuiet : Progress::detect());
  if (!report) {
    fmt::print(stderr, "scenery-worldgen: error: {}\n", fmt::join(report.error().chain(), ": "));
    return 1;
  }
  for (const auto* a : {&report->portal, &report->cell, &report->local})
    fmt::print(stderr, "scenery-worldgen: {} {:.1f} MiB, {} records ({} compressed)\n",
               a->path.string(), static_cast<double>(a->bytes) / kMiB, a->records, a->compressed);
  fmt::print(
      stderr,
      "scenery-worldgen: {} landblocks ({} with buildings or objects, {} towns, {} buildings, {} "
      "interior cells); bake them with --landblocks 0x{:02X}{:02X}..0x{:02X}{:02X}\n",
      report->landblocks, report->landblock_infos, report->towns, report->buildings,
      report->interior_cells, options->x_lo, options->y_lo, options->x_hi, options->y_hi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenery-worldgen: error: %s\n", e.what());
    return 1;
  }
}
