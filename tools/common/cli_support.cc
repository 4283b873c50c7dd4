#include "common/cli_support.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "common/hex_parse.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {
namespace {

constexpr std::size_t kDefaultColumns = 80;
constexpr std::size_t kNameColumn = 30;
constexpr std::size_t kNarrowNameColumn = 6;
constexpr std::size_t kNarrowTerminal = 60;
constexpr std::string_view kUsageLabel = "Usage: ";

// "--name=value" as the two arguments "--name" "value". The parser reads an
// empty "--name=" as "--name" and would take the next argument as its value
// ("--out= --verbose" would set --out to "--verbose"); split, it stays empty.
std::vector<std::string> split_inline_values(int argc, const char* const* argv) {
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (i > 0 && !options_ended && arg.starts_with("--") && eq != std::string_view::npos &&
        eq > 2) {
      args.emplace_back(arg.substr(0, eq));
      args.emplace_back(arg.substr(eq + 1));
    } else {
      args.emplace_back(arg);
    }
    if (i > 0 && arg == "--") options_ended = true;
  }
  return args;
}

}  // namespace

std::size_t terminal_columns(int fd) {
  winsize size{};
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

std::string format_usage(const std::vector<std::string>& words, std::size_t columns) {
  std::size_t widest = 0;
  for (std::size_t i = 1; i < words.size(); ++i) widest = std::max(widest, words[i].size());
  std::string out(kUsageLabel);
  std::size_t used = kUsageLabel.size();
  // Continuation lines start under the first option when every option fits
  // there, else under the command name.
  std::size_t indent = used;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && used + 1 + words[i].size() > columns) {
      out += '\n' + std::string(indent, ' ');
      used = indent;
    } else if (i > 0) {
      out += ' ';
      ++used;
    }
    out += words[i];
    used += words[i].size();
    if (i == 0 && used + 1 + widest <= columns) indent = used + 1;
  }
  return out + '\n';
}

WrappingFormatter::WrappingFormatter(std::size_t columns, std::string usage)
    : columns_(columns), usage_(std::move(usage)) {
  column_width(columns < kNarrowTerminal ? kNarrowNameColumn : kNameColumn);
}

std::string WrappingFormatter::make_usage(const CLI::App*, std::string) const { return usage_; }

std::string WrappingFormatter::make_description(const CLI::App* app) const {
  const std::string& text = app->get_description();
  return text.empty() ? std::string() : wrap_text(text, columns_) + '\n';
}

std::string WrappingFormatter::make_option_desc(const CLI::Option* option) const {
  const std::size_t name_column = get_column_width();
  return wrap_text(option->get_description(), columns_ > name_column ? columns_ - name_column : 1);
}

std::string WrappingFormatter::make_footer(const CLI::App* app) const {
  const std::string& text = app->get_footer();
  return text.empty() ? std::string() : wrap_text(text, columns_) + '\n';
}

CLI::Option* add_decimal_option(CLI::App& app, const std::string& name, std::uint64_t max,
                                std::function<void(std::uint64_t)> store,
                                const std::string& help) {
  auto check = [max](std::string& text) {
    auto value = parse_unsigned(text, 10, max);
    return value ? std::string() : fmt::format("invalid value '{}': {}", text, value.error());
  };
  auto accept = [max, store = std::move(store)](const std::string& text) {
    store(parse_unsigned(text, 10, max).value_or(0));  // the check has passed
  };
  return app.add_option_function<std::string>(name, accept, help)
      ->type_name("NUMBER")
      ->check(CLI::Validator(check, "", max > UINT32_MAX ? "decimal u64" : "decimal u32"));
}

std::optional<int> parse_arguments(CLI::App& app, int argc, const char* const* argv,
                                   std::ostream& out, std::ostream& err,
                                   std::string_view usage) {
  try {
    const std::vector<std::string> args = split_inline_values(argc, argv);
    std::vector<const char*> arg_pointers;
    for (const std::string& arg : args) arg_pointers.push_back(arg.c_str());
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help() << std::flush;
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All) << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n" << std::flush;
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "error: " << e.what() << "\n\n" << usage << "\nFor more information, try '--help'.\n"
        << std::flush;
    return kUsageExit;
  }
  return std::nullopt;
}

}  // namespace stavemoor::tools
