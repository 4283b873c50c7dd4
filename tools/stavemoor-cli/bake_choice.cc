/*
 * Registers the options that select a bake directory, then opens the chosen bake, settles its mode
 * and compares the archives it was made from with those in use. choose_bakes does this for the
 * main bake and, when one is named, for a second bake to compare, collecting the differences as
 * warnings. A failure is reported where it occurs and comes back as an int status, so callers only
 * pass it on.
 */
#include "bake_choice.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "picture_args.h"
#include "stavemoor/common/text.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::tools {

using namespace bake_dir;

// CLI11 takes an empty string from a validator as acceptance and any other text as the error
// message. The same option is returned so that further settings can be chained.
CLI::Option* refuse_empty(CLI::Option* option) {
  return option->check(CLI::Validator(
      [](const std::string& text) {
        return text.empty() ? std::string("an empty value names nothing") : std::string();
      },
      "", "not empty"));
}

void add_bake_options(CLI::App& app, std::string& bake, bool& allow_other_archives) {
  refuse_empty(
      app.add_option(
             "--bake", bake,
             "Take the placements from this bake directory instead of the engine (each file "
             "read only where it matches its sidecar)")
          ->type_name("DIR"));
  app.add_flag("--allow-other-archives", allow_other_archives,
               "Take a bake made from archives other than DAT_DIR's (a warning says so)");
}

// `given` becomes true only when a value is parsed and is never cleared here, so it has to start
// out false. It is captured by reference and must outlive the parsing.
void add_fitted_landblocks_option(CLI::App& app, std::string& landblocks, bool& given) {
  app.add_option("--landblocks", landblocks,
                 "Landblocks: one id, a rectangle LO..HI or @FILE (default: those with terrain, "
                 "or with --bake those of its files)")
      ->type_name("LB")
      ->each([&given](const std::string&) { given = true; });
}

// `given` is needed because `mode` alone cannot tell a default from the same value typed by the
// user.
CLI::Option* add_bake_mode_option(CLI::App& app, scenery_bake::BakeMode& mode, bool& given) {
  return add_mode_option(app, mode)
      ->description(
          "Bake mode: ace-compat|strict (with --bake, the bake's own; another is refused)")
      ->each([&given](const std::string&) { given = true; });
}

namespace {

// The library half of a tool line ("<library> + <command>").
std::string_view library_of(std::string_view tool_version) {
  // Without " + " find returns npos and the whole text is kept; "L + C" gives "L". The result is a
  // view into the argument's characters.
  return tool_version.substr(0, tool_version.find(" + "));
}

}  // namespace

// `baker` may be null: the bake is then opened and its mode settled, but neither its archives nor
// its tool version is compared.
std::expected<ChosenBake, int> choose_bake(std::string_view subcommand, const BakeChoiceArgs& args,
                                           const baker::Baker* baker) {
  auto opened = open_bake(args.path);
  if (!opened)
    return std::unexpected(
        report_failure(std::move(opened).error().context(std::string(subcommand))));
  ChosenBake out{
      .bake = std::move(*opened), .mode = scenery_bake::BakeMode::kAceCompat, .other_archives = {}};
  auto mode = bake_mode(out.bake, args.asked);
  // Reading *args.asked below relies on bake_mode failing only when a mode was asked for.
  if (!mode)
    return std::unexpected(
        usage_error(subcommand, fmt::format("--mode {}: {}; drop --mode to use the bake's",
                                            to_string(*args.asked), mode.error().message())));
  out.mode = *mode;
  // The mode is already set, so a bake without a manifest leaves here complete, with no
  // differences listed.
  if (!out.bake.manifest || baker == nullptr) return out;

  auto digests = archive_digests(*baker, args.dat_dir);
  if (!digests)
    return std::unexpected(
        report_failure(std::move(digests).error().context(std::string(subcommand))));
  const std::string bake_text = lossy_utf8(args.path), dats_text = lossy_utf8(args.dat_dir);
  auto differences =
      archive_differences(archive_digests(*out.bake.manifest), "bake", *digests, "archives");
  if (!differences.empty()) {
    if (!args.allow_other_archives) {
      return std::unexpected(
          report_failure(Error(fmt::format("{}", fmt::join(differences, "; ")))
                             .context(fmt::format(
                                 "the bake in `{}` was made from other archives than those in `{}` "
                                 "(--allow-other-archives draws it anyway)",
                                 bake_text, dats_text))
                             .context(std::string(subcommand))));
    }
    std::cerr << fmt::format(
        "stavemoor {}: warning: the bake in `{}` was made from other archives than those in "
        "`{}`: {}\n",
        subcommand, bake_text, dats_text, fmt::join(differences, "; "));
    // Moved only after the warning has been printed from it.
    out.other_archives = std::move(differences);
  }
  // A different library earns a note on stderr but neither stops the run nor enters
  // other_archives.
  const std::string ours = scenery_bake::library_identity();
  if (library_of(out.bake.manifest->tool_version) != ours)
    std::cerr << fmt::format(
        "stavemoor {}: note: the bake in `{}` was made by {}, this is {}: the engine's own "
        "answers may differ from its files\n",
        subcommand, bake_text, library_of(out.bake.manifest->tool_version), ours);
  return out;
}

std::expected<ChosenBakes, int> choose_bakes(std::string_view subcommand,
                                             const BakeChoiceArgs& args,
                                             const std::optional<std::string>& compare,
                                             const baker::Baker& baker) {
  auto a = choose_bake(subcommand, args, &baker);
  if (!a) return std::unexpected(a.error());
  ChosenBakes out{.bake = std::move(*a), .compared = std::nullopt, .warnings = {}};
  const auto warn_of = [&out](std::string_view which, const ChosenBake& chosen) {
    for (const std::string& difference : chosen.other_archives)
      out.warnings.push_back(
          fmt::format("{} was made from other archives than these: {}", which, difference));
  };
  warn_of("The bake", out.bake);
  if (!compare) return out;
  BakeChoiceArgs choice = args;
  choice.path = *compare;
  // A mode asked for applies to the main bake only; otherwise a compared bake of another mode
  // could be refused for it. The archive directory and the permission for other archives carry
  // over.
  choice.asked.reset();
  auto b = choose_bake(subcommand, choice, &baker);
  if (!b) return std::unexpected(b.error());
  warn_of("The compared bake", *b);
  // Both bakes are read here, so this has to come before the second is moved into the result.
  for (const std::string& note : manifest_notes(out.bake.bake, b->bake)) {
    std::cerr << "stavemoor " << subcommand << ": note: " << note << "\n";
    out.warnings.push_back(note);
  }
  out.compared = std::move(*b);
  return out;
}

// An empty result does not prove two bakes alike, since a missing manifest on either side also
// gives one. Tool versions are compared whole, unlike in choose_bake: "L + C1" against "L + C2" is
// noted here, though the library half is the same.
std::vector<std::string> manifest_notes(const OpenedBake& a, const OpenedBake& b) {
  std::vector<std::string> out;
  if (!a.manifest || !b.manifest) return out;
  const auto differences =
      archive_differences(archive_digests(*a.manifest), "A", archive_digests(*b.manifest), "B");
  if (!differences.empty())
    out.push_back(fmt::format("A and B were baked from different archives: {}",
                              fmt::join(differences, "; ")));
  if (a.manifest->tool_version != b.manifest->tool_version)
    out.push_back(fmt::format("A and B were made by different tools: A `{}`, B `{}`",
                              a.manifest->tool_version, b.manifest->tool_version));
  return out;
}

}  // namespace stavemoor::tools
