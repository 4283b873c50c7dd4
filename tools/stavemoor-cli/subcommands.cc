// The table of stavemoor's subcommands: name, help line, options, run function.
#include "diff_command.h"
#include "explain.h"
#include "export_command.h"
#include "inspect.h"
#include "map_command.h"
#include "preview_command.h"
#include "serve_command.h"
#include "site_command.h"
#include "subcommand.h"
#include "verify_command.h"

namespace stavemoor::tools {
namespace {

// A new row is all that stavemoor_main needs to offer a subcommand: parser, help and remembered
// usage come from its loop over this table. Names must differ, since CLI11 refuses a second
// subcommand of the same name, and a row named help would never run, because that word is taken
// before parsing. Each bind_subcommand instance is a plain function pointer, which lets the table
// be constexpr; the arguments are allocated only when add is called.
constexpr Subcommand kSubcommands[] = {
    {"verify",
     "Check a bake directory: sidecars, manifest, archives, and a bake of every file again",
     bind_subcommand<VerifyArgs, add_verify_options, run_verify>},
    {"inspect", "A decoded record as JSON, or an archive's directory as JSON lines",
     bind_subcommand<InspectArgs, add_inspect_options, run_inspect>},
    {"explain", "The fate of every scenery candidate of one landblock, as JSON lines",
     bind_subcommand<ExplainArgs, add_explain_options, run_explain>},
    {"preview", "Draw one landblock top down: terrain, roads, buildings and every placement",
     bind_subcommand<PreviewArgs, add_preview_options, run_preview>},
    {"map", "Draw many landblocks as one picture: terrain, placement density, buildings",
     bind_subcommand<MapArgs, add_map_options, run_map>},
    {"diff", "Compare two bake directories placement by placement (exit 1 when they differ)",
     bind_subcommand<DiffArgs, add_diff_options, run_diff>},
    {"serve", "A local web map of the world, down to every object and why it stands there",
     bind_subcommand<ServeArgs, add_serve_options, run_serve>},
    {"site",
     "The map of serve as files for any static web host: the page, its tiles and placements",
     bind_subcommand<SiteArgs, add_site_options, run_site>},
    {"export", "A bake as GeoPackage, CSV or GeoJSON for GIS and SQL, or as binary glTF in 3D",
     bind_subcommand<ExportArgs, add_export_options, run_export>},
};

}  // namespace

// The span views a static array, so it and the names in it stay valid for the whole run.
std::span<const Subcommand> subcommands() { return kSubcommands; }

}  // namespace stavemoor::tools
