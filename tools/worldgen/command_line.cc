/*
 * Turns the arguments of scenery-worldgen into either a WorldCommand to carry out or a CommandExit
 * with a status. The parser first fills TypedOptions, which keeps what was typed apart from what
 * was left out. world_options then starts from the preset, lays the typed values over it and
 * checks the merged result. Help and parse errors are dealt with by parse_arguments, while values
 * refused after the merge are written to `err` here with the same usage text.
 */
#include "command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <limits>
#include <optional>
#include <ostream>

#include "common/cli_support.h"
#include "common/error_report.h"
#include "common/landblock_spec.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/version.h"

namespace stavemoor::worldgen {
namespace {

using tools::add_decimal_option;

constexpr std::string_view kCommandName = "scenery-worldgen";
// Archive sizes stay below 1 TiB, so that MiB * 2^20 cannot wrap.
constexpr std::uint64_t kMaxArchiveMiB = 1024 * 1024 - 1;
// Bounds the counts so that the casts to std::uint32_t in world_options lose nothing.
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

constexpr const char* kDescription =
    "Writes a synthetic, realistic set of client_portal.dat, client_cell_1.dat and "
    "client_local_English.dat, the same bytes for the same options.\n";
constexpr const char* kFooter =
    "Exit status: 0 when the archives were written, 1 when an error stopped it, 2 on a usage "
    "error. See scenery-worldgen(1).";

// The options as typed, before the preset and the overrides are merged.
struct TypedOptions {
  // An empty rect means that the preset's rectangle stays.
  std::string out, size = "small", rect;
  std::uint64_t seed = 1;
  // Optional, so that a typed 0 differs from an option left out: `--scenes 0` reaches the check in
  // world_options and is refused there, while no --scenes keeps the preset's number.
  std::optional<std::uint64_t> gfx_objs, setup_models, scenes, scene_types;
  std::optional<std::uint64_t> portal_mib, cell_mib, local_mib;
  bool quiet = false;
};

// The setters keep references into `o`, which must therefore stay alive and in place until parsing
// is done.
void add_options(CLI::App& app, TypedOptions& o) {
  app.add_option("--out", o.out, "Directory to write the three archives into")
      ->option_text("<DIR>")
      ->required();
  app.add_option("--size", o.size,
                 "Preset: tiny (3x3 landblocks, <1 MiB), small (16x16), medium (64x64), retail "
                 "(255x255, about 1 GiB) [default: small]")
      ->option_text("<PRESET>")
      ->check(tools::one_of({"tiny", "small", "medium", "retail"}, "preset"));
  add_decimal_option(
      app, "--seed", kMaxU64, [&o](std::uint64_t v) { o.seed = v; },
      "Seed, a decimal number: the same seed and options give byte-identical archives "
      "[default: 1]")
      ->option_text("<SEED>");
  app.add_option("--rect", o.rect,
                 "Landblock rectangle lo..hi of hexadecimal ids 0xXXYY, e.g. 0xA0B0..0xAFBF; x "
                 "and y at most 0xFE (overrides the preset's)")
      ->option_text("<LO..HI>");
  const auto count = [&app](const char* name, std::optional<std::uint64_t>& target,
                            const char* help) {
    // Capturing the reference parameter `target` by reference binds to the field of `o` itself, so
    // the setter stays valid after this helper has returned.
    add_decimal_option(
        app, name, kMaxU32, [&target](std::uint64_t v) { target = v; }, help)
        ->option_text("<N>");
  };
  count("--gfx-objs", o.gfx_objs, "Number of GfxObj meshes (at least 5)");
  count("--setup-models", o.setup_models, "Number of SetupModels");
  count("--scenes", o.scenes, "Number of Scenes (at least 1)");
  count("--scene-types", o.scene_types, "Number of Region scene types (at least 9)");
  const auto mib = [&app](const char* name, std::optional<std::uint64_t>& target,
                          const char* help) {
    add_decimal_option(
        app, name, kMaxArchiveMiB, [&target](std::uint64_t v) { target = v; }, help)
        ->option_text("<MIB>");
  };
  mib("--portal-mib", o.portal_mib,
      "Grow client_portal.dat to about this many MiB with filler records");
  mib("--cell-mib", o.cell_mib,
      "Grow client_cell_1.dat to about this many MiB with interior cells");
  mib("--local-mib", o.local_mib,
      "Grow client_local_English.dat to about this many MiB with string tables");
  app.add_flag("--quiet", o.quiet, "No progress display");
  app.set_help_flag("-h,--help", "Print help");
  tools::add_version_flag(app);
}

// Replaces the preset's rectangle, and only after both checks have passed, so a refused text
// leaves `options` as it was. For 0xA0B0..0xAFBF, x runs from 0xA0 to 0xAF and y from 0xB0 to
// 0xBF, which is 16 by 16 landblocks. Either failure carries the typed text as context.
Result<void> apply_rect(std::string_view text, WorldOptions& options) {
  const std::string context = fmt::format("invalid --rect `{}`", text);
  auto rect = tools::parse_landblock_rect(text, "--rect");
  if (!rect) return std::unexpected(std::move(rect).error().context(context));
  // An index can fit the two hexadecimal digits of an id and still be too high: 0x0000..0xFFFE has
  // an x of 0xFF, above the 0xFE that the help gives as the limit.
  if (rect->x_hi > kMaxLandblockIndex || rect->y_hi > kMaxLandblockIndex) {
    return std::unexpected(
        Error(fmt::format("x and y indices stop at 0x{:02X} in a generated world",
                          kMaxLandblockIndex))
            .context(context));
  }
  options.x_lo = rect->x_lo, options.y_lo = rect->y_lo;
  options.x_hi = rect->x_hi, options.y_hi = rect->y_hi;
  return {};
}

// The preset with the overrides applied, or what is wrong with them.
Result<WorldOptions> world_options(const TypedOptions& typed) {
  // The parser already holds --size to a list of four words; this catches a word that the list has
  // and preset() does not know.
  std::optional<WorldOptions> options = preset(typed.size);
  if (!options) {
    return std::unexpected(Error(
        fmt::format("unknown --size `{}` (expected tiny, small, medium or retail)", typed.size)));
  }
  // The seed is no optional because the typed value, or its default 1, replaces the preset's in
  // each case.
  options->seed = typed.seed;
  if (!typed.rect.empty()) STAVEMOOR_RETURN_IF_ERROR(apply_rect(typed.rect, *options));
  if (typed.gfx_objs) options->gfx_objs = static_cast<std::uint32_t>(*typed.gfx_objs);
  if (typed.setup_models) options->setup_models = static_cast<std::uint32_t>(*typed.setup_models);
  if (typed.scenes) options->scenes = static_cast<std::uint32_t>(*typed.scenes);
  if (typed.scene_types) options->scene_types = static_cast<std::uint32_t>(*typed.scene_types);
  // `--portal-mib 3` becomes 3 * 1048576 = 3145728 bytes.
  if (typed.portal_mib) options->portal_bytes = *typed.portal_mib * kMiB;
  if (typed.cell_mib) options->cell_bytes = *typed.cell_mib * kMiB;
  if (typed.local_mib) options->local_bytes = *typed.local_mib * kMiB;
  // Checked after the merge, so that preset and typed values meet the same minimums and the
  // message shows the numbers that would have been used. `--gfx-objs 4` is within the parser's
  // range and is refused here.
  if (options->gfx_objs < 5 || options->scenes < 1 || options->scene_types < 9) {
    return std::unexpected(Error(fmt::format(
        "a world needs at least 5 GfxObjs, 1 Scene and 9 scene types (got {}, {} and {})",
        options->gfx_objs, options->scenes, options->scene_types)));
  }
  return *options;
}

}  // namespace

// A WorldCommand comes back only when parsing and merging both succeeded; every other path returns
// a CommandExit, its message or help already written. The caller has only to look at which
// alternative it holds.
std::variant<WorldCommand, CommandExit> parse_worldgen_command_line(
    int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::size_t columns) {
  try {
    CLI::App app(kDescription, std::string(kCommandName));
    // Built once and used three times: in the help, in parse errors and in the report on refused
    // values.
    const std::string usage =
        tools::format_usage({std::string(kCommandName), "[OPTIONS]", "--out <DIR>"}, columns);
    app.formatter(std::make_shared<tools::WrappingFormatter>(columns, usage));
    app.footer(kFooter);
    app.set_help_flag();  // re-added after the options, so help lists it last
    TypedOptions typed;
    add_options(app, typed);
    // A status means that the run ends here, with help or an error; without one, `typed` is filled
    // and ready to merge.
    if (const std::optional<int> status = tools::parse_arguments(app, argc, argv, out, err, usage,
                                                                 tools::UsageForm::kCommandName)) {
      return CommandExit{*status};
    }
    Result<WorldOptions> options = world_options(typed);
    if (!options) {
      // In the words and the form stavemoor uses for the same mistakes.
      err << tools::usage_error_text(
                 kCommandName,
                 fmt::format("{}", fmt::join(baker::in_user_words(options.error()).chain(), ": ")),
                 usage)
          << std::flush;
      return CommandExit{tools::kUsageExit};
    }
    return WorldCommand{*options, typed.out, typed.quiet};
  } catch (const std::exception& e) {
    // An exception from declaring, parsing or merging the options becomes one line on `err`, then
    // falls through to the return below and ends with the usage status.
    err << kCommandName << ": " << e.what() << "\n" << std::flush;
  }
  return CommandExit{tools::kUsageExit};
}

}  // namespace stavemoor::worldgen
