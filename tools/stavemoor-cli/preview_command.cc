// `stavemoor preview`: the command line over the preview picture.
#include "preview_command.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include "bake_choice.h"
#include "picture_args.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/preview.h"

namespace stavemoor::tools {

using namespace bake_dir;
using namespace pictures;

namespace {

// Each step returns its error at once, so the output file is written only after loading and
// rendering have succeeded.
Result<void> write_preview(baker::Baker& baker, const PreviewOptions& options, PictureFormat format,
                           const std::string& out) {
  STAVEMOOR_ASSIGN_OR_RETURN(const LandblockView view, load_preview(baker, options));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::string bytes, render_preview(view, format));
  return write_whole_file(out, bytes);
}

}  // namespace

void add_preview_options(CLI::App& sub, PreviewArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  add_landblock_argument(sub, args.landblock);
  sub.add_option("--out", args.out, "Picture to write: FILE.png, or FILE.html with tooltips")
      ->type_name("FILE")
      ->required();
  add_bake_mode_option(sub, args.mode, args.mode_given);
  add_region_option(sub, args.region);
  add_bake_options(sub, args.bake, args.allow_other_archives);
  sub.add_flag("--explain", args.explain,
               "Also mark every rejected candidate, coloured by why (not with --bake)");
}

// Validates the arguments in turn, opens the archives, settles the mode against the bake if there
// is one, then draws. Usage errors return the status from usage_error; failures while opening or
// drawing go through report_failure with the landblock named.
int run_preview(const PreviewArgs& args) {
  constexpr std::string_view kName = "preview";
  PreviewOptions options;
  const auto lb = parse_landblock_id(args.landblock);
  if (!lb) return usage_error(kName, landblock_id_problem(args.landblock));
  options.landblock = *lb;
  // The format comes from the file name alone and is kept, since write_preview passes it to the
  // renderer.
  const auto format = picture_format(args.out);
  if (!format)
    return usage_error(
        kName, fmt::format("--out `{}`: expected a .png or .html file", lossy_utf8(args.out)));
  options.mode = args.mode;
  options.mode_from_bake = false;  // settled below against the bake's manifest
  const auto region = parse_region_option(kName, args.region);
  if (!region) return region.error();
  // bake_dir stays unset without --bake, and the tests below use it to tell the two sources apart.
  if (!args.bake.empty()) options.bake_dir = args.bake;
  options.explain = args.explain;
  // The two options exclude each other, and this is tested before the archives are opened.
  if (options.explain && options.bake_dir)
    return usage_error(kName, "--explain shows the engine's own candidates: drop --bake");

  // Context for the failures below: landblock 0xA9B4 gives "preview landblock 0xA9B4", with
  // leading zeros kept to four digits.
  const std::string what = fmt::format("preview landblock 0x{:04X}", options.landblock);
  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(std::move(baker).error().context(what));
  if (options.bake_dir) {
    const BakeChoiceArgs choice = bake_choice_of(args);
    // Needs the open baker, hence its place after Baker::open. A refusal comes back as an exit
    // status and is returned unchanged.
    auto chosen = choose_bake(kName, choice, &*baker);
    if (!chosen) return chosen.error();
    // Must happen before write_preview: mode_from_bake is false, so the mode in options has to be
    // the settled one by then.
    options.mode = chosen->mode;
  }
  auto written = write_preview(*baker, options, *format, args.out);
  if (!written) return report_failure(std::move(written).error().context(what));
  return 0;
}

}  // namespace stavemoor::tools
