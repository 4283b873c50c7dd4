// What the commands' option parsers share: help wrapped to the terminal, one
// usage-error form with exit status 2, strict decimal option values.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stavemoor::tools {

// The exit status of a usage error (unknown option, missing or malformed value).
inline constexpr int kUsageExit = 2;

// The width of the terminal on `fd`, or 80 when `fd` is no terminal (help
// piped into a pager or a file reads best at the classic width).
[[nodiscard]] std::size_t terminal_columns(int fd);

// "Usage: " and `words` (the command name, then each option with its value
// name kept on one line) broken into lines of at most `columns`; continuation
// lines line up under the first word after the command name.
[[nodiscard]] std::string format_usage(const std::vector<std::string>& words,
                                       std::size_t columns);

// CLI11's layout with the description, the options' help and the footer
// wrapped to `columns`. Options sit in a 30-column name column beside their
// help; on a terminal narrower than 60 the help goes under the name instead.
class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter(std::size_t columns, std::string usage);

  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_footer(const CLI::App* app) const override;

 private:
  std::size_t columns_;
  std::string usage_;  // already wrapped, final line feed included
};

// An option whose value is a plain decimal number of at most `max`, handed
// to `store` once it passed: no sign other than "+", no hex or octal prefix,
// no white space (CLI11's own integer reading takes all of these, reads "010"
// as octal and wraps "-1" around to the largest unsigned value).
CLI::Option* add_decimal_option(CLI::App& app, const std::string& name, std::uint64_t max,
                                std::function<void(std::uint64_t)> store,
                                const std::string& help);

// Parses the arguments into `app`'s options. Help and version are written
// to `out`, a usage error to `err` as "error: <what>", `usage` and a hint;
// the status to exit with is returned then. Nothing when the options are set.
[[nodiscard]] std::optional<int> parse_arguments(CLI::App& app, int argc,
                                                 const char* const* argv, std::ostream& out,
                                                 std::ostream& err, std::string_view usage);

}  // namespace stavemoor::tools
