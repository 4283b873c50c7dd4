// `stavemoor export`: the command line over the export library.
#include "export_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "bake_choice.h"
#include "common/landblock_spec.h"
#include "common/progress_line.h"
#include "picture_args.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/text.h"
#include "stavemoor/export/export_bake.h"
#include "stavemoor/export/gltf_scene.h"
#include "stavemoor/pictures/map.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kName = "export";

using exports::ExportFormat;

// What the export reads: the archives (when DAT_DIR is given), the bake
// directory (with --bake), the mode and the landblocks.
struct ExportInputs {
  // Empty without DAT_DIR. The export takes a pointer into it, so the inputs must outlive the run.
  std::optional<baker::Baker> baker;
  // Left empty without --bake; run_export tests it to word the summary's reason for skipped
  // landblocks.
  exports::PlacementFileReader bake_files;  // with --bake
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // On success never empty, in ascending order and without duplicates.
  std::vector<std::uint16_t> landblocks;
};

// --bake, --mode, --region-did and --landblocks as map reads them: the bake
// taken by the policy every reader follows (its manifest's mode, its
// archives those of DAT_DIR when given, each file checked against its
// sidecar), the landblocks the bake's files (or those with terrain) unless
// listed. On failure, the exit status.
std::expected<ExportInputs, int> open_export_inputs(const ExportArgs& args) {
  ExportInputs in;
  // Holds only without --bake; with one, the mode settled by choose_bake replaces it.
  in.mode = args.mode;
  const auto region = parse_region_option(kName, args.region);
  if (!region) return std::unexpected(region.error());
  // Read before the archives are opened, so that a slip in the list is reported without waiting
  // for them.
  if (args.landblocks_given) {
    auto landblocks = expand_landblock_spec(args.landblocks);
    if (!landblocks)
      return std::unexpected(usage_error(
          kName, fmt::format("--landblocks `{}`: {}", lossy_utf8(args.landblocks),
                             fmt::join(baker::in_user_words(landblocks.error()).chain(), ": "))));
    if (landblocks->empty())
      return std::unexpected(usage_error(kName, "--landblocks names no landblock"));
    in.landblocks = std::move(*landblocks);
  }
  if (!args.dat_dir.empty()) {
    auto baker = baker::Baker::open(args.dat_dir, *region);
    if (!baker) return std::unexpected(report_failure(std::move(baker).error().context("export")));
    in.baker.emplace(std::move(*baker));
  }
  std::shared_ptr<const bake_dir::BakeDir> bake;
  if (!args.bake.empty()) {
    const BakeChoiceArgs choice = bake_choice_of(args);
    auto chosen = choose_bake(kName, choice, in.baker ? &*in.baker : nullptr);
    if (!chosen) return std::unexpected(chosen.error());
    in.mode = chosen->mode;
    // Shared because the reader made below outlives this function and may be copied: each copy
    // holds the directory through its captured pointer, and the last one frees it.
    bake = std::make_shared<const bake_dir::BakeDir>(std::move(chosen->bake.dir));
    in.bake_files = [bake](std::uint16_t lb) { return bake->read_placements(lb); };
  }
  if (!args.landblocks_given) {
    // The bake's own files win over the terrain list when both sources are given. Without a bake
    // the baker is dereferenced unchecked, which relies on run_export having refused a command
    // with neither.
    if (bake) {
      auto files = bake->landblocks();
      if (!files)
        return std::unexpected(report_failure(std::move(files).error().context("export")));
      in.landblocks = std::move(*files);
    } else {
      in.landblocks = pictures::landblocks_with_terrain(*in.baker);
    }
    if (in.landblocks.empty())
      return std::unexpected(
          report_failure(Error(bake ? "the bake directory has no placement file"
                                    : "the archives hold no landblock with terrain")));
  }
  // unique drops only neighbouring repeats, so the sort has to come first: 5, 3, 5 becomes 3, 5, 5
  // and then 3, 5.
  std::sort(in.landblocks.begin(), in.landblocks.end());
  in.landblocks.erase(std::unique(in.landblocks.begin(), in.landblocks.end()), in.landblocks.end());
  return in;
}

// The scene of the landblocks as one .glb, written whole: under FILE.partial
// then renamed, or to standard output.
int run_glb_export(const ExportArgs& args, ExportInputs inputs) {
  // Counted after repeats are dropped and checked before any building. The hint about --landblocks
  // is added only when the list was not given, since otherwise the user has already chosen.
  if (inputs.landblocks.size() > exports::kMaxGltfLandblocks)
    return usage_error(kName,
                       fmt::format("a glb takes at most {} landblocks, and {} are asked for{}",
                                   exports::kMaxGltfLandblocks, inputs.landblocks.size(),
                                   args.landblocks_given ? "" : ": choose them with --landblocks"));
  exports::GltfScene scene;
  scene.landblocks = inputs.landblocks;
  scene.mode = inputs.mode;
  scene.instancing = args.instancing;
  // One unnamed set. Without --bake its reader is empty.
  scene.placement_sets = {exports::GltfPlacementSet{.name = "", .bake_files = inputs.bake_files}};
  // The baker is there because run_export refuses glb without DAT_DIR. All bytes are built in
  // memory first, so a failed build writes nothing to the file or to standard output.
  auto bytes = exports::build_glb(*inputs.baker, scene);
  if (!bytes) return report_failure(std::move(bytes).error().context("export"));
  if (args.out == "-") {
    if (auto written = bake_dir::write_all(STDOUT_FILENO, *bytes); !written)
      return report_failure(
          std::move(written).error().context("write standard output").context("export"));
  } else if (auto written = bake_dir::write_whole_file(args.out, *bytes); !written) {
    return report_failure(std::move(written).error().context("export"));
  }
  // Said on stderr, since stdout may be carrying the glb itself.
  std::cerr << fmt::format("export: {} landblocks, {} bytes of glTF written to {}\n",
                           scene.landblocks.size(), bytes->size(),
                           args.out == "-" ? std::string("standard output") : lossy_utf8(args.out));
  return 0;
}

}  // namespace

void add_export_options(CLI::App& sub, ExportArgs& args) {
  // Not marked required, because a bake alone is enough for some formats; run_export checks which
  // combinations hold.
  sub.add_option("DAT_DIR", args.dat_dir,
                 "Directory holding the client archives (needed unless --bake; a GeoPackage's map "
                 "layer and a glb's terrain and models are drawn from it)")
      ->type_name("DIR");
  sub.add_option("--format", args.format, "Output format: gpkg|csv|geojson|glb")
      ->type_name("FORMAT")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // For a CLI11 validator an empty string means the value is accepted, and other text is
            // the error message.
            return exports::parse_export_format(text)
                       ? std::string()
                       : fmt::format("expected one of gpkg|csv|geojson|glb, got `{}`",
                                     lossy_utf8(text));
          },
          "", "export format"));
  sub.add_option("--out", args.out,
                 "File to write, or - for standard output (csv, geojson and glb)")
      ->type_name("FILE")
      ->required();
  sub.add_flag("--force", args.force, "Replace --out when it exists");
  add_fitted_landblocks_option(sub, args.landblocks, args.landblocks_given);
  add_bake_options(sub, args.bake, args.allow_other_archives);
  sub.add_flag("--no-map", args.no_map, "Leave the map layer out of a GeoPackage");
  sub.add_flag(
      "--instancing", args.instancing,
      "glb: each object's placements as GPU instances (EXT_mesh_gpu_instancing), for large areas");
  add_bake_mode_option(sub, args.mode, args.mode_given);
  add_region_option(sub, args.region);
}

// Combinations the parser cannot judge are refused first, from the arguments alone. Then the
// inputs are opened, and a glb goes its own way while the other formats share the writer and
// export_bake.
int run_export(const ExportArgs& args) {
  const auto format = exports::parse_export_format(args.format);
  if (!format) return usage_error(kName, "--format must be gpkg, csv, geojson or glb");
  const bool glb = *format == ExportFormat::kGlb;
  if (glb && args.dat_dir.empty())
    return usage_error(
        kName, "--format glb needs DAT_DIR: the terrain and the models come from the archives");
  if (args.instancing && !glb) return usage_error(kName, "--instancing is for --format glb");
  if (args.dat_dir.empty() && args.bake.empty())
    return usage_error(kName, "give DAT_DIR, --bake DIR, or both");
  if (args.out.empty())
    return usage_error(kName, "--out must name a file, or - for standard output");
  if (args.out == "-" && *format == ExportFormat::kGpkg)
    return usage_error(kName, "a GeoPackage cannot go to standard output: --out must name a file");
  if (args.out != "-") {
    // Replacing a file is asked for; a directory is never replaced. Checked
    // before the archives are opened and hashed: a refusal is at once.
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone. With --force only a directory is still refused.
    if (::lstat(args.out.c_str(), &st) == 0 && (!args.force || S_ISDIR(st.st_mode)))
      return report_failure(
          Error(fmt::format("{} already exists{}", lossy_utf8(args.out),
                            S_ISDIR(st.st_mode) ? " and is a directory" : " (--force replaces it)"))
              .context("export"));
  }
  // From here on at least one of baker and bake reader is present, and for a glb the baker is.
  auto inputs = open_export_inputs(args);
  if (!inputs) return inputs.error();
  if (glb) return run_glb_export(args, std::move(*inputs));

  exports::ExportSource source;
  // Points into `inputs`, which therefore has to stay in place until export_bake returns.
  source.baker = inputs->baker ? &*inputs->baker : nullptr;
  source.mode = inputs->mode;
  source.bake_files = inputs->bake_files;
  auto writer = exports::open_export_writer(*format, args.out);
  if (!writer) return report_failure(std::move(writer).error().context("export"));
  // Run in a lambda so that the progress line is destroyed, and so finished, before the error or
  // the summary is written to stderr.
  auto counts = [&]() -> Result<exports::ExportCounts> {
    ProgressLine line(ProgressLine::End::kKeep);
    // Stays empty when the progress line is off, and export_bake is handed it either way.
    exports::ExportProgress progress;
    if (line.on())
      progress = [&line](std::size_t done, std::size_t total) {
        // The percentage is whole-number division and rounds down: 2 of 3 shows as 66%, and 100%
        // appears only when done reaches total.
        line.update(done, total, [&] {
          return fmt::format("export: {:3}% ({}/{})", done * 100 / total, done, total);
        });
      };
    // The flag is stored as "no map" and the parameter asks for the map, hence the negation.
    return exports::export_bake(source, inputs->landblocks, **writer, !args.no_map, progress);
  }();
  if (!counts) return report_failure(std::move(counts).error().context("export"));
  std::cerr << fmt::format(
      "export: {} landblocks, {} placements, {} map tiles written to {}; {} landblocks "
      "skipped ({})\n",
      counts->landblocks, counts->placements, counts->map_tiles,
      args.out == "-" ? std::string("standard output") : lossy_utf8(args.out), counts->skipped,
      inputs->bake_files ? "no placement file" : "no terrain");
  return 0;
}

}  // namespace stavemoor::tools
