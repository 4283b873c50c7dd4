// What the subcommands share on the command line: the picture format from
// the file name, usage errors and failure reports.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/cli_support.h"
#include "common/shared_options.h"
#include "stavemoor/common/error.h"
#include "stavemoor/pictures/picture_format.h"

namespace stavemoor::tools {

using pictures::PictureFormat;

// From the extension, ignoring case: .png, or .html / .htm.
[[nodiscard]] std::optional<PictureFormat> picture_format(std::string_view path);

// The usage line `usage_error` shows for `subcommand`, set once as the
// command line is declared.
void remember_usage(std::string_view subcommand, std::string usage_line);
// Writes "stavemoor {subcommand}: {text}", the subcommand's usage line and
// where to read more to stderr (usage_error_text) and returns kUsageExit.
int usage_error(std::string_view subcommand, std::string_view text);

// The value of the shared --region-did option; for a malformed one, the
// subcommand's usage error is written and its exit status returned.
[[nodiscard]] std::expected<std::uint32_t, int> parse_region_option(std::string_view subcommand,
                                                                    const std::string& text);

// Renders the error report in the words of stavemoor's user
// (baker::in_user_words) and returns 1.
int report_failure(const Error& error);

}  // namespace stavemoor::tools
