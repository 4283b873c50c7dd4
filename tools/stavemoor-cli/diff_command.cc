// `stavemoor diff OUT_A OUT_B`: the differences of two bake directories as
// JSON lines on stdout, a summary on stderr and, with --out, a picture of
// where they are. Exit 0 when the bakes are equal, 1 when they differ and 2
// for trouble (a usage slip, or a file that cannot be read or is refused),
// as diff(1) and cmp(1) do: a script can tell broken from different.
#include "diff_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "bake_choice.h"
#include "common/shared_options.h"
#include "picture_args.h"
#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/text.h"
#include "stavemoor/pictures/diff_picture.h"
#include "stavemoor/raster/png_codec.h"

namespace stavemoor::tools {

using namespace bake_dir;
using namespace pictures;
using namespace raster;

// Apart from the two directories, the options may be left out. Those wrapped in refuse_empty
// cannot arrive empty from the command line, so run_diff reads an empty string as "not given".
void add_diff_options(CLI::App& sub, DiffArgs& args) {
  sub.add_option("OUT_A", args.dir_a, "First bake directory")->type_name("DIR")->required();
  sub.add_option("OUT_B", args.dir_b, "Second bake directory")->type_name("DIR")->required();
  refuse_empty(
      sub.add_option("--out", args.out, "Also draw where they differ: FILE.png or FILE.html")
          ->type_name("FILE"));
  refuse_empty(sub.add_option("--dat-dir", args.dat_dir,
                              "Archives to draw the terrain under the picture from")
                   ->type_name("DIR"));
  add_region_option(sub, args.region, "Region record id (with --dat-dir)");
  refuse_empty(
      sub.add_option(
             "--kinds", args.kinds,
             fmt::format("Draw only these kinds of difference (with --out), comma-separated: {}",
                         fmt::join(pictures::kDiffKindNames, "|")))
          ->type_name("KINDS"));
}

namespace {

constexpr int kTrouble = 2;

// The status of report_failure is dropped on purpose: 1 already means "the bakes differ" here, so
// trouble has to come out as 2.
int report_trouble(const Error& error) {
  report_failure(error);
  return kTrouble;
}

}  // namespace

// Usage is settled first, then the archives and both bakes are opened, and only then are
// differences printed. The picture comes last, from what the comparison collected.
int run_diff(const DiffArgs& args) {
  constexpr std::string_view kName = "diff";
  // With an error_code, is_directory returns false instead of throwing, so a missing or unreadable
  // path ends in the same usage error as a plain file.
  for (const std::string* dir : {&args.dir_a, &args.dir_b}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*dir, ec))
      return usage_error(kName, fmt::format("`{}` is not a directory", lossy_utf8(*dir)));
  }
  // Besides the format, this holds whether a picture was asked for at all: the checks and the
  // collecting below test it.
  std::optional<PictureFormat> format;
  if (!args.out.empty()) {
    format = picture_format(args.out);
    if (!format)
      return usage_error(
          kName, fmt::format("--out `{}`: expected a .png or .html file", lossy_utf8(args.out)));
  }
  if (!args.dat_dir.empty() && !format)
    return usage_error(kName, "--dat-dir only serves the picture of --out");
  DiffKinds kinds;
  if (!args.kinds.empty()) {
    if (!format) return usage_error(kName, "--kinds only serves the picture of --out");
    const auto parsed = parse_diff_kinds(args.kinds);
    if (!parsed)
      return usage_error(
          kName, fmt::format("--kinds `{}`: {}", lossy_utf8(args.kinds),
                             unknown_item_text("kind", args.kinds,
                                               {kDiffKindNames.begin(), kDiffKindNames.end()})));
    kinds = *parsed;
  }
  const auto region = parse_region_option(kName, args.region);
  if (!region) return region.error();
  // Opened before any difference is printed: a failure here ends the
  // command with nothing on stdout.
  std::optional<baker::Baker> terrain;
  if (!args.dat_dir.empty()) {
    auto opened = baker::Baker::open(args.dat_dir, *region);
    if (!opened) return report_trouble(std::move(opened).error().context("diff picture"));
    terrain = std::move(*opened);
  }
  auto a = open_bake(args.dir_a);
  if (!a) return report_trouble(std::move(a).error().context("diff"));
  auto b = open_bake(args.dir_b);
  if (!b) return report_trouble(std::move(b).error().context("diff"));
  // Said before the differences: thousands of them may follow from it.
  for (const std::string& note : manifest_notes(*a, *b))
    std::cerr << "diff: note: " << note << "\n";
  // Only a manifest tells which archives A was made from, so without one there is nothing to
  // compare. A mismatch is a note and the picture is still drawn.
  if (terrain && a->manifest) {
    auto digests = archive_digests(*terrain, args.dat_dir);
    if (!digests) return report_trouble(std::move(digests).error().context("diff picture"));
    const auto differences =
        archive_differences(archive_digests(*a->manifest), "A", *digests, "--dat-dir");
    if (!differences.empty())
      std::cerr << fmt::format(
          "diff: note: the terrain under the picture is from other archives than A's: {}\n",
          fmt::join(differences, "; "));
  }

  // The landblocks handed to the callback go in `compared`, equal ones included, while `differing`
  // keeps copies only when a picture will need them. Lines are printed as the comparison runs, so
  // a failure partway can leave some on stdout; the exit status 2 tells that case apart.
  std::vector<std::uint16_t> compared;
  std::vector<LandblockDiff> differing;
  auto counts = diff_bake_dirs(a->dir, b->dir, [&](const LandblockDiff& d) {
    compared.push_back(d.landblock);
    if (!d.differs()) return;
    std::cout << diff_lines(d);
    if (format) differing.push_back(d);
  });
  // Flushed so that the JSON lines are out before the summary or an error goes to stderr.
  std::cout.flush();
  if (!counts) return report_trouble(std::move(counts).error().context("diff"));
  std::cerr << diff_summary(*counts);
  // When no landblock was compared there is nothing to draw, and --out is left unwritten.
  if (format && !compared.empty()) {
    // The counts and the terrain go in by address, so both locals must stay alive until the
    // picture is rendered.
    const DiffPictureInput input{
        .landblocks = compared,
        .differing = differing,
        .counts = &*counts,
        .title = fmt::format("A {} against B {}", lossy_utf8(args.dir_a), lossy_utf8(args.dir_b)),
        .terrain = terrain ? &*terrain : nullptr,
        .kinds = kinds};
    auto bytes = render_diff_picture(input, *format);
    if (!bytes) return report_trouble(std::move(bytes).error().context("diff picture"));
    if (auto written = write_whole_file(args.out, *bytes); !written)
      return report_trouble(written.error());
  }
  // Taken from the counts and not from `differing`, which stays empty without --out even when the
  // bakes differ.
  return counts->equal() ? 0 : 1;
}

}  // namespace stavemoor::tools
