/*
 * Gives command-line tools one way to parse arguments, word usage errors and lay out help on top
 * of CLI11. parse_arguments drives the error path: it splits inline values, runs the parser and,
 * on failure, has diagnose walk the same split arguments for an unknown name, whose message
 * replaces the parser's. Suggestions for options, subcommands and listed values alike come from
 * closest_name. WrappingFormatter fits the help sections to one column width, and format_usage
 * lays out the usage lines that app_usage builds for help and errors.
 */
#include "common/cli_support.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>

#include "common/hex_parse.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/version.h"

namespace stavemoor::tools {
namespace {

constexpr std::size_t kDefaultColumns = 80;
// On 80 columns this leaves 50 for the help text.
constexpr std::size_t kNameColumn = 30;
// Used below kNarrowTerminal, where a 30-column name field would leave too little room for the
// text.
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
    // The program name is never split, nor is anything after "--". `eq > 2` asks for at least one
    // character of name, so "--=x" stays whole. Only the first '=' divides: "--a=b=c" becomes
    // "--a" and "b=c".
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

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbouring characters each count one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; an empty
  // prefix costs the length of the other, which fills the first row and column.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap: "tniy" against "tiny" costs 1 here, where two substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The characters go through unsigned char because std::tolower is undefined for negative values.
// Texts of different length are unequal.
bool equal_any_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::vector<const CLI::App*> all_subcommands(const CLI::App& app) {
  // Without a filter CLI11 returns only the subcommands seen in the last parse; the accepting
  // filter returns the defined ones.
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// The names an argument of `app` can be: its long and short option names.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    // Positionals have no dashed name that could be suggested for a mistyped option.
    if (!option->nonpositional()) continue;
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// `typed` comes from the user and may hold any bytes, so it passes through lossy_utf8 for the
// message but is compared as typed.
std::string unknown_text(std::string_view what, std::string_view typed,
                         const std::vector<std::string>& names) {
  std::string text = fmt::format("unknown {} `{}`", what, lossy_utf8(typed));
  if (const auto near = closest_name(typed, names))
    text += fmt::format("; did you mean `{}`?", *near);
  return text;
}

// Which (sub)command a usage error concerns, and, when an argument is
// unknown to it, the message naming that argument. Walks the arguments as
// the parser does: an option's value is skipped, a subcommand's name
// switches to its options, "--" ends the options.
struct Diagnosis {
  const CLI::App* app;
  std::string unknown;  // empty: every argument is known
};

Diagnosis diagnose(const CLI::App& top, const std::vector<std::string>& args) {
  const CLI::App* app = &top;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-' &&
               !std::isdigit(static_cast<unsigned char>(arg[1]))) {
      // Looks only among the options of the current (sub)command. A dash followed by a digit never
      // gets here, so "-5" counts as a word and not as an unknown option.
      const CLI::Option* option = app->get_option_no_throw(arg);
      if (option == nullptr) return {app, unknown_text("option", arg, option_names(*app))};
      // Works because split_inline_values has already made the value an argument of its own;
      // without the skip, a value such as "-x" would be diagnosed as an option.
      if (option->get_type_size_max() > 0) ++i;  // its value
    } else if (app == &top && !all_subcommands(top).empty()) {
      std::vector<std::string> names;
      // Runs only while no subcommand has been chosen. After a match `app` no longer equals `top`,
      // so later words are taken as positionals and pass without a check.
      for (const CLI::App* sub : all_subcommands(top)) {
        names.push_back(sub->get_name());
        if (sub->get_name() == arg) app = sub;
      }
      if (app == &top) return {app, unknown_text("subcommand", arg, names)};
    }
  }
  return {app, {}};
}

// Lines of `wrapped` wider than `columns` broken after a "|" of a list of
// allowed values (a list has no space to break at); the completion joins
// such lines again.
std::string break_choices(const std::string& wrapped, std::size_t columns) {
  std::string out;
  std::size_t start = 0;
  // `<=` lets the empty line after a final newline through; `start` then becomes size + 1, which
  // ends the loop.
  while (start <= wrapped.size()) {
    std::size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    std::string_view line(wrapped.data() + start, end - start);
    while (line.size() > columns) {
      // Looking at the first `columns` characters only makes the piece fit with its bar: "a|bb|cc"
      // at width 5 becomes "a|bb|" and "cc".
      const std::size_t bar = line.substr(0, columns).rfind('|');
      // A line with no bar within the width stays too long, since there is nowhere to break it.
      if (bar == std::string_view::npos) break;
      out.append(line.substr(0, bar + 1)).push_back('\n');
      line.remove_prefix(bar + 1);
    }
    out.append(line);
    if (end < wrapped.size()) out.push_back('\n');
    start = end + 1;
  }
  return out;
}

// The parser's own texts for a value it could not read and for words it
// did not expect, rewritten to name what was typed in backticks as every
// other usage error does ("Could not convert: --px = abc").
std::string named_in_backticks(const CLI::ParseError& e, const std::string& what) {
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    // Depends on the parser's exact wording: "Could not convert: --px = abc" becomes "--px `abc`:
    // expected a number". Text of another shape falls through and is returned unchanged.
    const std::string_view prefix = "Could not convert: ";
    const std::size_t eq = what.find(" = ");
    if (what.starts_with(prefix) && eq != std::string::npos)
      return fmt::format("{} `{}`: expected a number",
                         what.substr(prefix.size(), eq - prefix.size()),
                         lossy_utf8(what.substr(eq + 3)));
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos)
      return fmt::format("unexpected argument `{}`", lossy_utf8(what.substr(colon + 2)));
  }
  return what;
}

}  // namespace

std::string version_text() {
  return fmt::format("{} {}", STAVEMOOR_PACKAGE_NAME, project_version());
}

void add_version_flag(CLI::App& app) {
  app.set_version_flag("-V,--version", version_text(), "Print the version");
}

std::optional<std::string> closest_name(std::string_view typed,
                                        const std::vector<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::size_t distance = edit_distance(typed, name);
    // Strictly less, so of two names equally near the first in `names` wins.
    if (!best || distance < best_distance) best = name, best_distance = distance;
  }
  // A slip is a letter or two; a short name allows one.
  const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
  if (best && best_distance <= allowed) return best;
  // Too far for a slip, but perhaps an abbreviation: "med" is three edits from "medium", yet
  // suggests it if no other name starts with "med". Fewer than three typed characters suggest
  // nothing this way.
  std::optional<std::string> started;
  for (const std::string& name : names) {
    if (typed.size() < 3 || !name.starts_with(typed)) continue;
    if (started) return std::nullopt;  // two names start so
    started = name;
  }
  return started;
}

std::string choices_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
  return text;
}

// Suggests the nearest name if there is one, else lists the choices; one_of and unknown_item_text
// both word their errors through it.
std::string unknown_value_text(std::string_view noun, std::string_view typed,
                               const std::vector<std::string>& names) {
  // A slip of case is as near as a slip of a letter.
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::vector<std::string> lowered;
  lowered.reserve(names.size());
  for (const std::string& name : names) lowered.push_back(lower(name));
  if (const auto near = closest_name(lower(typed), lowered)) {
    // `lowered` has the same order as `names`, so the position found in it gives the name in its
    // proper spelling: "TINY" suggests `tiny`.
    const auto at = std::ranges::find(lowered, *near) - lowered.begin();
    return fmt::format("unknown {} `{}`; did you mean `{}`?", noun, lossy_utf8(typed),
                       names[static_cast<std::size_t>(at)]);
  }
  return fmt::format("expected one of {}, got `{}`", choices_text(names), lossy_utf8(typed));
}

CLI::Validator one_of(std::vector<std::string> names, std::string noun, bool any_case) {
  // The names and the noun are moved into the lambda because the validator is kept by the option
  // and outlives this call. CLI11 takes an empty string as "valid" and any other as the error.
  auto check = [names = std::move(names), noun = std::move(noun), any_case](std::string& text) {
    for (const std::string& name : names)
      if (text == name || (any_case && equal_any_case(text, name))) return std::string();
    return unknown_value_text(noun, text, names);
  };
  return CLI::Validator(check, "", "one of");
}

// Checks a comma-separated list and describes the first item not in `names`; an empty result means
// that each item is known. The comparison is exact, so a difference in case is an error, though
// one with a suggestion.
std::string unknown_item_text(std::string_view noun, std::string_view list,
                              const std::vector<std::string>& names) {
  // `<=` makes a trailing comma count: "a,b," has length 4, and the last round starts at 4 with an
  // empty item. An empty list is likewise one empty item.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    if (std::ranges::find(names, item) == names.end()) {
      if (item.empty()) return fmt::format("an empty item in `{}`", lossy_utf8(list));
      return unknown_value_text(noun, item, names);
    }
    start = end + 1;
  }
  return {};
}

std::string command_path(const CLI::App& app) {
  std::string name = app.get_name();
  // Parents are put in front one by one, so the outermost name ends up first, as the user types
  // it.
  for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent())
    name.insert(0, parent->get_name() + " ");
  return name;
}

// `usage_line` must bring its own line end, as format_usage's result does; together with the
// newline in the format it makes the blank line before the last sentence.
std::string usage_error_text(std::string_view command, std::string_view what,
                             std::string_view usage_line) {
  return fmt::format("{}: {}\n\n{}\nFor more information, try '{} --help'.\n", command, what,
                     usage_line, command);
}

std::string app_usage(const CLI::App& app, std::size_t columns) {
  std::vector<std::string> words{command_path(app), "[OPTIONS]"};
  for (const CLI::Option* option : app.get_options()) {
    if (option->nonpositional()) continue;
    // Brackets mark a positional that may be left out; the dashed options are covered by
    // "[OPTIONS]", even the required ones.
    words.push_back(option->get_required() ? option->get_name() : "[" + option->get_name() + "]");
  }
  if (!all_subcommands(app).empty()) words.emplace_back("SUBCOMMAND");
  return format_usage(words, columns);
}

std::size_t terminal_columns(int fd) {
  winsize size{};
  // A terminal may report a width of 0 when none was set; that case, like a pipe or a file, gets
  // the default.
  if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

std::string format_usage(const std::vector<std::string>& words, std::size_t columns) {
  // The first word is the command itself, which is never moved to a new line, so it is not
  // measured.
  std::size_t widest = 0;
  for (std::size_t i = 1; i < words.size(); ++i) widest = std::max(widest, words[i].size());
  std::string out(kUsageLabel);
  std::size_t used = kUsageLabel.size();
  // Continuation lines start under the first option when every option fits
  // there, else under the command name.
  std::size_t indent = used;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The 1 is the space before the word. A word wider than a whole line is still written uncut.
    if (i > 0 && used + 1 + words[i].size() > columns) {
      out += '\n' + std::string(indent, ' ');
      used = indent;
    } else if (i > 0) {
      out += ' ';
      ++used;
    }
    out += words[i];
    used += words[i].size();
    // With a 4-letter command, `used` is 7 + 4 = 11. If the widest word has 10 characters, 11 + 1
    // + 10 = 22 fits in 80 columns and continuation lines are indented by 12; at 20 columns it
    // does not fit and the indent stays 7.
    if (i == 0 && used + 1 + widest <= columns) indent = used + 1;
  }
  return out + '\n';
}

WrappingFormatter::WrappingFormatter(std::size_t columns, std::string usage)
    : columns_(columns), usage_(std::move(usage)) {
  column_width(columns < kNarrowTerminal ? kNarrowNameColumn : kNameColumn);
}

std::string WrappingFormatter::make_usage(const CLI::App* app, std::string) const {
  // A usage text given to the constructor is printed as it is for whichever app asks; an empty one
  // means it is built per app, so subcommands show their own.
  return usage_.empty() ? app_usage(*app, columns_) : usage_;
}

std::string WrappingFormatter::make_option_opts(const CLI::Option* option) const {
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  // A flag takes no value, so it gets no type name after it; neither does a positional.
  if (!option->nonpositional() || option->get_type_size_max() == 0) return {};
  return " " + option->get_type_name();
}

std::string WrappingFormatter::make_description(const CLI::App* app) const {
  const std::string& text = app->get_description();
  if (text.empty()) return {};
  // Line ends at the tail of the wrapped text are removed first, so exactly one blank line follows
  // however the description ended.
  std::string out = wrap_text(text, columns_);
  while (out.ends_with('\n')) out.pop_back();
  return out + "\n\n";  // a blank line before the usage
}

std::string WrappingFormatter::make_subcommand(const CLI::App* sub) const {
  std::stringstream out;
  CLI::detail::format_help(out, sub->get_name(), help_text(sub->get_description()),
                           get_column_width());
  return out.str();
}

std::string WrappingFormatter::help_text(const std::string& text) const {
  const std::size_t name_column = get_column_width();
  // The text gets what the name column leaves. The sizes are unsigned, so a terminal no wider than
  // that column must not be subtracted from; it gets width 1. Wrapping at spaces comes first, and
  // break_choices then cuts only the lines that are still too long.
  return break_choices(wrap_text(text, columns_ > name_column ? columns_ - name_column : 1),
                       columns_ > name_column ? columns_ - name_column : 1);
}

std::string WrappingFormatter::make_option_desc(const CLI::Option* option) const {
  std::string text = option->get_description();
  const std::string& value = option->get_default_str();
  // A description that already states its default keeps its own wording, and flags show none.
  if (!value.empty() && option->get_type_size_max() > 0 &&
      text.find("[default:") == std::string::npos)
    text += fmt::format(" [default: {}]", value);
  return help_text(text);
}

std::string WrappingFormatter::make_footer(const CLI::App* app) const {
  const std::string& text = app->get_footer();
  return text.empty() ? std::string() : wrap_text(text, columns_) + '\n';
}

CLI::Option* add_decimal_option(CLI::App& app, const std::string& name, std::uint64_t max,
                                std::function<void(std::uint64_t)> store, const std::string& help,
                                std::uint64_t min) {
  // A number below `min` and, when `min` is above 0, unreadable text both get the range: from 1 to
  // 8, "0" and "abc" are each told "from 1 to 8". With `min` 0 the reason from parse_unsigned is
  // given instead.
  auto check = [min, max](std::string& text) {
    auto value = parse_unsigned(text, 10, max);
    if (value && *value >= min) return std::string();
    if (value || min > 0)
      return fmt::format("expected a number from {} to {}, got `{}`", min, max, lossy_utf8(text));
    return fmt::format("invalid value `{}`: {}", lossy_utf8(text), value.error());
  };
  auto accept = [max, store = std::move(store)](const std::string& text) {
    store(parse_unsigned(text, 10, max).value_or(0));  // the check has passed
  };
  // The option is declared as a string so that the text reaches `check` as typed and errors can
  // quote it; `accept` then parses it a second time for the number.
  return app.add_option_function<std::string>(name, accept, help)
      ->type_name("N")
      ->check(CLI::Validator(check, "", "decimal"));
}

std::optional<int> parse_arguments(CLI::App& app, int argc, const char* const* argv,
                                   std::ostream& out, std::ostream& err, std::string_view usage,
                                   UsageForm form) {
  // The pointers given to the parser lead into `args`, and diagnose needs the same split form, so
  // it is kept outside the try block.
  const std::vector<std::string> args = split_inline_values(argc, argv);
  try {
    std::vector<const char*> arg_pointers;
    arg_pointers.reserve(args.size());
    for (const std::string& arg : args) arg_pointers.push_back(arg.c_str());
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::CallForHelp&) {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stay ahead of the general one, which would report them as usage errors.
    out << app.help() << std::flush;
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All) << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n" << std::flush;
    return 0;
  } catch (const CLI::ParseError& e) {
    // An unknown name is the likeliest cause of whatever the parser found
    // (a mistyped required option is also reported missing): named first.
    const Diagnosis diagnosis = diagnose(app, args);
    std::string what = diagnosis.unknown.empty() ? e.what() : diagnosis.unknown;
    // "Required" with every argument known and no subcommand reached is reported as a missing
    // subcommand, with the choices listed, in place of the parser's text.
    if (diagnosis.unknown.empty() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
        diagnosis.app == &app && !all_subcommands(app).empty()) {
      std::vector<std::string> names;
      for (const CLI::App* sub : all_subcommands(app)) names.push_back(sub->get_name());
      what = "a subcommand is required: " + choices_text(names);
    }
    if (form == UsageForm::kCommandName) what = named_in_backticks(e, what);
    // The caller's `usage` describes the top command only. An error inside a subcommand gets that
    // subcommand's usage, fitted to the width of stderr.
    const std::string usage_line = diagnosis.app == &app
                                       ? std::string(usage)
                                       : app_usage(*diagnosis.app, terminal_columns(STDERR_FILENO));
    if (form == UsageForm::kCommandName)
      err << usage_error_text(command_path(*diagnosis.app), what, usage_line);
    else
      err << "error: " << what << "\n\n" << usage_line << "\nFor more information, try '--help'.\n";
    err << std::flush;
    return kUsageExit;
  }
  // No value means that parsing succeeded and the caller should go on; any value is the exit
  // status to return.
  return std::nullopt;
}

}  // namespace stavemoor::tools
