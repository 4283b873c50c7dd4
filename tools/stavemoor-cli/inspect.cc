/*
 * Declares the options of the inspect subcommand and runs it, with its result printed as JSON on
 * stdout. The option callbacks fill an InspectArgs that run_inspect reads afterwards, so parsing
 * has to finish first. One run either lists an archive's directory, one line per record, or prints
 * a single record; a command line that asks for both or neither is refused before an archive is
 * read.
 */
#include "inspect.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include "common/cli_support.h"
#include "common/error_report.h"
#include "common/hex_parse.h"
#include "common/shared_options.h"
#include "picture_args.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/record_kind.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

// Texts of different length are unequal. The lambda takes unsigned char because std::tolower is
// undefined for the negative values that a signed char gives for bytes above 0x7F.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

void add_inspect_options(CLI::App& sub, InspectArgs& args) {
  std::vector<std::string> archives;
  archives.reserve(kArchiveKinds.size());
  for (const ArchiveKind a : kArchiveKinds) archives.emplace_back(to_string(a));
  std::vector<std::string> types;
  types.reserve(std::size(kRecordTypes));
  for (const RecordType t : kRecordTypes) types.emplace_back(to_string(t));

  add_dat_dir_argument(sub, args.dat_dir);
  sub.add_option("ID", args.id, "Record id in hex, e.g. 0x13000000")->type_name("ID");
  // The callback keeps a reference to args and runs during the parse, so args must outlive the
  // CLI::App's parsing. A text that matches no name leaves args.archive empty.
  sub.add_option_function<std::string>(
         "--archive",
         [&args](const std::string& text) {
           for (const ArchiveKind a : kArchiveKinds)
             if (text == to_string(a)) args.archive = a;
         },
         "The archive to read: client_portal.dat, client_cell_1.dat or "
         "client_local_English.dat (default: the one the id belongs to)")
      ->type_name(choices_text(archives))
      ->check(one_of(archives, "archive"));
  sub.add_flag("--list", args.list, "List the directory instead: id, size, compressed");
  sub.add_option_function<std::string>(
         "--type",
         [&args](const std::string& text) {
           for (const RecordType t : kRecordTypes)
             if (equal_ignoring_case(text, to_string(t))) args.type = t;
         },
         "With --list, only records of this TYPE (any case): " + choices_text(types))
      ->type_name("TYPE")
      ->check(one_of(types, "record type", true));
  sub.add_flag("--compact", args.compact, "The record on one line");
}

int run_inspect(const InspectArgs& args) {
  // Equality here means a conflict: with ID and --list both sides are true, with neither both are
  // false. An ID alone gives false == true and passes.
  if (args.list == !args.id.empty() || (args.type && !args.list))
    return usage_error("inspect", "give either ID or --list (--type goes with --list)");
  if (args.list) {
    const auto lines = list_records(args.dat_dir, args.archive, args.type);
    if (!lines) return report_failure(lines.error());
    for (const Json& line : *lines) std::cout << dump_json(line) << '\n';
    return 0;
  }
  const auto id = parse_hex_u32(args.id);
  if (!id)
    return usage_error("inspect", fmt::format("ID `{}`: expected a hex record id, e.g. 0x13000000",
                                              lossy_utf8(args.id)));
  const auto record = inspect_record(args.dat_dir, *id, args.archive);
  if (!record) return report_failure(record.error());
  // The second argument asks for the indented form, which is the default for a single record;
  // --compact turns it off.
  std::cout << dump_json(*record, !args.compact) << '\n';
  return 0;
}

}  // namespace stavemoor::tools
