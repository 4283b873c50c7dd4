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

// The one version text of every command and subcommand: "stavemoor-tools 0.1.0".
[[nodiscard]] std::string version_text();
// -V and --version printing version_text().
void add_version_flag(CLI::App& app);

// The known name closest to `typed` by edit distance (a swap of two
// neighbouring letters counts once), or nothing when none is near enough to
// be a typing slip or `typed` is not the start of exactly one name.
[[nodiscard]] std::optional<std::string> closest_name(std::string_view typed,
                                                      const std::vector<std::string>& names);

// The allowed values written as help and completion read them: "a|b|c".
[[nodiscard]] std::string choices_text(const std::vector<std::string>& names);
// What is wrong with a value `typed` that is none of `names`: "unknown
// `noun` `x`; did you mean `y`?" when one is near it (in any case), else
// "expected one of a|b|c, got `x`".
[[nodiscard]] std::string unknown_value_text(std::string_view noun, std::string_view typed,
                                             const std::vector<std::string>& names);
// A check that the value is one of `names` (ignoring ASCII case when
// `any_case`); it fails with unknown_value_text.
[[nodiscard]] CLI::Validator one_of(std::vector<std::string> names, std::string noun,
                                    bool any_case = false);
// The first item of the comma-separated `list` that is none of `names`,
// told as unknown_value_text; empty when every item is one of them.
[[nodiscard]] std::string unknown_item_text(std::string_view noun, std::string_view list,
                                            const std::vector<std::string>& names);

// "stavemoor explain": the names from the command down to `app`.
[[nodiscard]] std::string command_path(const CLI::App& app);
// A usage error as stavemoor and scenery-worldgen print it: "COMMAND: what",
// a blank line, the usage line (its own line feed included) and where to
// read more.
[[nodiscard]] std::string usage_error_text(std::string_view command, std::string_view what,
                                           std::string_view usage_line);
// How parse_arguments begins a usage error: "error: " (scenery-bake's
// fixed form) or, as usage_error_text, the name of the (sub)command.
enum class UsageForm { kError, kCommandName };

// The usage line of `app` (a command or a subcommand): its name, [OPTIONS]
// and its positional arguments, wrapped to `columns`.
[[nodiscard]] std::string app_usage(const CLI::App& app, std::size_t columns);

// The width of the terminal on `fd`, or 80 when `fd` is no terminal (help
// piped into a pager or a file reads best at the classic width).
[[nodiscard]] std::size_t terminal_columns(int fd);

// "Usage: " and `words` (the command name, then each option with its value
// name kept on one line) broken into lines of at most `columns`; continuation
// lines line up under the first word after the command name.
[[nodiscard]] std::string format_usage(const std::vector<std::string>& words, std::size_t columns);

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
  // The value name only: defaults go into the help text, and a positional
  // argument is named once.
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* sub) const override;

 private:
  // `text` wrapped to the help column.
  std::string help_text(const std::string& text) const;

  std::size_t columns_;
  std::string usage_;  // already wrapped, final line feed included; empty: app_usage
};

// An option whose value is a plain decimal number from `min` to `max`, handed
// to `store` once it passed: no sign other than "+", no hex or octal prefix,
// no white space (CLI11's own integer reading takes all of these, reads "010"
// as octal and wraps "-1" around to the largest unsigned value).
CLI::Option* add_decimal_option(CLI::App& app, const std::string& name, std::uint64_t max,
                                std::function<void(std::uint64_t)> store, const std::string& help,
                                std::uint64_t min = 0);

// Parses the arguments into `app`'s options. Help and version are written
// to `out`, a usage error to `err` as "error: <what>" (or in `form`), the
// usage line of the (sub)command it concerns and a hint; an unknown option
// or subcommand is named, with the closest known name as a suggestion;
// the status to exit with is returned then. Nothing when the options are set.
[[nodiscard]] std::optional<int> parse_arguments(CLI::App& app, int argc, const char* const* argv,
                                                 std::ostream& out, std::ostream& err,
                                                 std::string_view usage,
                                                 UsageForm form = UsageForm::kError);

}  // namespace stavemoor::tools
