/*
 * Gives the subcommands their shared command line handling: the picture format from a file name,
 * the region option, and the two ways to fail. Usage lines are stored per subcommand by
 * remember_usage and looked up by usage_error, so they must be registered before an error is to
 * show them. The error functions write to the user and return the exit status for the caller to
 * pass on.
 */
#include "picture_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <vector>

#include "common/error_report.h"
#include "common/hex_parse.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {

std::optional<PictureFormat> picture_format(std::string_view path) {
  // The last dot counts: a.b.PNG gives png, while dir.png/map gives png/map, which matches no
  // format.
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "png") return PictureFormat::kPng;
  if (ext == "html" || ext == "htm") return PictureFormat::kHtml;
  return std::nullopt;
}

namespace {

// The map is built on first use, so it does not depend on the order of static initialisation.
// std::less<> lets usage_error look up a string_view without making a string.
std::map<std::string, std::string, std::less<>>& usage_lines() {
  static std::map<std::string, std::string, std::less<>> lines;
  return lines;
}

}  // namespace

void remember_usage(std::string_view subcommand, std::string usage_line) {
  usage_lines().insert_or_assign(std::string(subcommand), std::move(usage_line));
}

int usage_error(std::string_view subcommand, std::string_view text) {
  const auto line = usage_lines().find(subcommand);
  // An unregistered subcommand still gets its message, with an empty usage line.
  std::cerr << usage_error_text(fmt::format("stavemoor {}", subcommand), text,
                                line != usage_lines().end() ? line->second : std::string())
            << std::flush;
  return kUsageExit;
}

std::expected<std::uint32_t, int> parse_region_option(std::string_view subcommand,
                                                      const std::string& text) {
  const auto region = parse_hex_u32(text);
  if (!region)
    return std::unexpected(
        usage_error(subcommand, fmt::format("--region-did `{}`: expected a hex record id, e.g. {}",
                                            lossy_utf8(text), default_region_text())));
  return *region;
}

int report_failure(const Error& error) {
  print_error_report(baker::in_user_words(error));
  return 1;
}

}  // namespace stavemoor::tools
