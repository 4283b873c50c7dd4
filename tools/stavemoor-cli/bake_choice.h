// The --bake of map, preview, serve and export: read by the one policy of
// the bake-directory library, its mode settled against --mode, and its
// archives compared with those of the DAT directory it is drawn over.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace stavemoor::tools {

// Refuses an empty value as a usage error: `--bake ""` is a slip, never "no bake".
CLI::Option* refuse_empty(CLI::Option* option);

// --bake DIR (never empty) and --allow-other-archives, as every reader of a
// bake drawn over archives takes them.
void add_bake_options(CLI::App& app, std::string& bake, bool& allow_other_archives);

// --landblocks, whose default is the landblocks with terrain or, with
// --bake, those of its files; `given` is set when it is on the command line.
void add_fitted_landblocks_option(CLI::App& app, std::string& landblocks, bool& given);

// --mode, which with --bake must agree with the bake's manifest; `given` is
// set when it is on the command line.
CLI::Option* add_bake_mode_option(CLI::App& app, scenery_bake::BakeMode& mode, bool& given);

struct ChosenBake {
  bake_dir::OpenedBake bake;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // What differs from the archives, when --allow-other-archives let it through.
  std::vector<std::string> other_archives;
};

struct BakeChoiceArgs {
  std::string path;                             // --bake
  std::optional<scenery_bake::BakeMode> asked;  // --mode, when given
  std::string dat_dir;                          // the archives the baker reads
  bool allow_other_archives = false;
};

// The choice of a subcommand whose arguments hold what add_bake_options and
// add_bake_mode_option fill, and its DAT_DIR.
template <typename Args>
[[nodiscard]] BakeChoiceArgs bake_choice_of(const Args& args) {
  return {.path = args.bake,
          .asked = args.mode_given ? std::optional(args.mode) : std::nullopt,
          .dat_dir = args.dat_dir,
          .allow_other_archives = args.allow_other_archives};
}

// The bake opened and checked, or the exit status of the report written to
// stderr: 2 for a --mode that contradicts the manifest, 1 when the bake
// cannot be read or was made from other archives than `baker`'s (unless
// allowed, when a warning says so and the differences are kept for the
// page). Without a baker (an export of the bake alone) there are no
// archives to compare.
[[nodiscard]] std::expected<ChosenBake, int> choose_bake(std::string_view subcommand,
                                                         const BakeChoiceArgs& args,
                                                         const baker::Baker* baker);

// The bake and the one compared with it, as serve and site take them: each
// by choose_bake, the compared one keeping its own mode (comparing the two
// modes is the point). `warnings` are what the page says of them: archives
// other than `baker`'s (when allowed) and how the two manifests differ, the
// latter also written to stderr as notes.
struct ChosenBakes {
  ChosenBake bake;
  std::optional<ChosenBake> compared;
  std::vector<std::string> warnings;
};
[[nodiscard]] std::expected<ChosenBakes, int> choose_bakes(
    std::string_view subcommand, const BakeChoiceArgs& args,
    const std::optional<std::string>& compare, const baker::Baker& baker);

// The lines saying how two bakes' manifests differ in archives and tool, for
// a diff (empty when they agree or one has no manifest).
[[nodiscard]] std::vector<std::string> manifest_notes(const bake_dir::OpenedBake& a,
                                                      const bake_dir::OpenedBake& b);

}  // namespace stavemoor::tools
