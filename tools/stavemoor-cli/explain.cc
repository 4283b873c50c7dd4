/*
 * Turns the command line of `explain` into ExplainOptions, has the landblock explained from the
 * archives and prints the result as JSON lines on stdout with a summary on stderr. Vertex, point
 * and radius arrive as text and are parsed by small strict helpers, so that a bad value gets a
 * usage error quoting it. These checks come before the archives are opened, and nothing is printed
 * on stdout until the whole explanation has succeeded.
 */
#include "explain.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "common/cli_support.h"
#include "common/error_report.h"
#include "common/shared_options.h"
#include "picture_args.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

using scenery_bake::ObjectFate;
using scenery_bake::VertexFate;

// One finite number and nothing else: no white space, no "nan" or "inf", no
// value beyond a float's range.
std::optional<float> parse_finite(std::string_view text) {
  // from_chars takes no leading white space or plus sign and ignores the locale, so a decimal
  // comma is never accepted.
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached: "2m" parses as 2 but stops at the m and is refused. "1e40" fails with
  // a range error, while "inf" and "nan" do parse and are caught by isfinite.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "X,Y" of two finite numbers.
std::optional<std::pair<float, float>> parse_point(std::string_view text) {
  // Split at the first comma only. In "1,2,3" the second part is "2,3", which parse_finite refuses
  // because it stops before its end.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parse_finite(text.substr(0, comma));
  const auto y = parse_finite(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}

// "X,Y" of two grid indices, 0 to 8.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_vertex(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Exactly one digit is taken, so "3,8" gives (3, 8), while "03,1", "3, 8" and "9,0" are refused.
  const auto index = [](std::string_view digits) -> std::optional<std::uint32_t> {
    if (digits.size() != 1 || digits[0] < '0' || digits[0] > '8') return std::nullopt;
    return static_cast<std::uint32_t>(digits[0] - '0');
  };
  const auto x = index(text.substr(0, comma));
  const auto y = index(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}

}  // namespace

void add_explain_options(CLI::App& sub, ExplainArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  add_landblock_argument(sub, args.landblock);
  add_mode_option(sub, args.mode);
  add_region_option(sub, args.region);
  sub.add_option("--vertex", args.vertex, "Only the vertex X,Y (grid column and row, 0 to 8)")
      ->type_name("X,Y");
  add_decimal_option(
      sub, "--object", UINT32_MAX,
      [&args](std::uint64_t n) { args.object = static_cast<std::uint32_t>(n); },
      "Only the object with this index in its Scene");
  // The accepted words are built from the enumerations' own names, so a new fate appears in the
  // help and the check once its count includes it. The last two words stand for groups, not single
  // fates.
  std::vector<std::string> fates;
  for (std::size_t k = 0; k < kVertexFateCount; ++k)
    fates.emplace_back(to_string(static_cast<VertexFate>(k)));
  for (std::size_t k = 0; k < kObjectFateCount; ++k)
    fates.emplace_back(to_string(static_cast<ObjectFate>(k)));
  fates.emplace_back(kExplainSkipped);
  fates.emplace_back(kExplainRejected);
  sub.add_option("--fate", args.fate,
                 "Only lines with this fate, or every skipped vertex or rejected candidate; FATE "
                 "is one of " +
                     choices_text(fates))
      ->type_name("FATE")
      ->check(one_of(fates, "fate"));
  // Kept so that --radius can name it as the option it needs.
  CLI::Option* near = sub.add_option(
      "--near", args.near, "Only candidates whose landblock-local position (metres) lies near X,Y");
  near->type_name("X,Y");
  // Held as text, so the default shows in the help as written and run_explain parses default and
  // given value alike. Given without --near, it is refused by CLI11.
  sub.add_option("--radius", args.radius, "Distance in metres for --near")
      ->type_name("N")
      ->capture_default_str()
      ->needs(near);
  sub.add_flag("--all", args.all, "Also list the frequency rejections");
}

int run_explain(const ExplainArgs& args) {
  ExplainOptions options;
  const auto usage = [](std::string_view text) { return usage_error("explain", text); };
  const auto lb = parse_landblock_id(args.landblock);
  if (!lb) return usage(landblock_id_problem(args.landblock));
  options.landblock = *lb;
  options.mode = args.mode;
  const auto region = parse_region_option("explain", args.region);
  if (!region) return region.error();
  if (!args.vertex.empty()) {
    options.vertex = parse_vertex(args.vertex);
    if (!options.vertex)
      return usage(fmt::format("--vertex `{}`: expected X,Y, grid column and row, each 0 to 8",
                               lossy_utf8(args.vertex)));
  }
  if (!args.near.empty()) {
    options.near = parse_point(args.near);
    if (!options.near)
      return usage(fmt::format("--near `{}`: expected X,Y, two finite numbers of metres",
                               lossy_utf8(args.near)));
  }
  // Checked even without --near, when it is the default "2". Zero is allowed, a negative distance
  // is not.
  const auto radius = parse_finite(args.radius);
  if (!radius || *radius < 0)
    return usage(fmt::format("--radius `{}`: expected a finite distance, 0 or more",
                             lossy_utf8(args.radius)));
  if (!args.fate.empty()) options.fate = args.fate;
  options.object = args.object;
  options.radius = *radius;
  options.all = args.all;

  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(baker.error());
  // Two layers come back: an error when the explaining failed, and an empty value when the
  // landblock has no terrain record.
  auto explained = explain_landblock(*baker, options);
  // The empty value is turned into an error so that both cases leave by the one report below. The
  // error carries two wordings, one with the archive's short name and one with its file name.
  if (explained && !*explained)
    explained = std::unexpected(
        Error(fmt::format("landblock 0x{:04X} has no terrain record in {}", options.landblock,
                          baker::kCellArchive.short_name))
            .with_user_words(fmt::format("landblock 0x{:04X} has no terrain record in {}",
                                         options.landblock, baker::kCellArchive.file_name)));
  if (!explained)
    return report_failure(
        explained.error().context(fmt::format("explain landblock 0x{:04X}", options.landblock)));
  // Past the check above, both layers hold a value, so the double dereference is sound.
  for (const Json& line : (*explained)->lines) std::cout << dump_json(line) << '\n';
  std::cout.flush();
  std::cerr << explain_summary_text(options, (*explained)->counts);
  return 0;
}

}  // namespace stavemoor::tools
