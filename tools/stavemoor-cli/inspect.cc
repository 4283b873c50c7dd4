/*
 * Prints one archive record as JSON, or lists archive directories as JSON lines. run_inspect
 * chooses between the two. For a record it parses the id, and inspect_record picks the archive,
 * opens it, checks that the id is present and decodes the bytes by the type the id implies there.
 * For a listing, list_records walks the directories without decoding any record. When an id can't
 * be served, the error helpers add a hint about where the wanted record may be.
 */
#include "inspect.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <algorithm>
#include <cctype>
#include <memory>

#include "common/error_report.h"
#include "picture_args.h"
#include "stavemoor/baker/baker.h"
#include "common/cli_support.h"
#include "common/hex_parse.h"
#include "common/shared_options.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/record_kind.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

// Also the order in which list_records goes through the archives, and so the order of its output.
constexpr ArchiveKind kArchiveKinds[] = {ArchiveKind::kPortal, ArchiveKind::kCell,
                                         ArchiveKind::kLocal};

// The parameters are unsigned char because tolower is undefined for negative values other than
// EOF, which a plain char may hold. Texts of different length compare unequal.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

Result<dat::DatDatabase> open_archive(const std::string& dat_dir, ArchiveKind archive) {
  return baker::open_archive(dat_dir, archive_file(archive));
}

// The landblock records someone who typed `id` may have meant: a landblock
// id (four hex digits) is the likeliest slip, and an id of the cell archive
// names its landblock in the top 16 bits. With the cell archive's directory
// at hand, a landblock's other record is named only when it is there.
std::string landblock_records_hint(std::uint32_t id, ArchiveKind where,
                                   const dat::Directory* cell = nullptr) {
  // A longer id names a landblock only in the cell archive; elsewhere its top bits mean something
  // else, so there is no hint.
  if (id > 0xFFFF && where != ArchiveKind::kCell) return {};
  // A short id is taken as the landblock itself: 0xA9B4 leads to terrain 0xA9B4FFFF and buildings
  // 0xA9B4FFFE. A cell id such as 0xA9B40100 is shifted down to the same 0xA9B4.
  const std::uint32_t lb = id <= 0xFFFF ? id : id >> 16;
  const std::uint32_t terrain = lb << 16 | 0xFFFF, buildings = lb << 16 | 0xFFFE;
  // The id is already one of the two records, so suggesting both would repeat what was typed. Only
  // the other one is named, and without a directory to look it up in there is no hint.
  if (id == terrain || id == buildings) {
    const std::uint32_t other = id == terrain ? buildings : terrain;
    if (cell == nullptr || !cell->contains(other)) return {};
    return fmt::format("; landblock 0x{:04X} has its {} in 0x{:08X}", lb,
                       other == terrain ? "terrain" : "buildings", other);
  }
  return fmt::format("; did you mean landblock 0x{:04X}'s terrain 0x{:08X} or its buildings 0x{:08X}, in {}?",
                     lb, terrain, buildings, archive_file(ArchiveKind::kCell).file_name);
}

Error no_decoder(ArchiveKind where, std::uint32_t id) {
  return Error(fmt::format("no decoder for record 0x{:08X} in {}{}", id,
                           archive_file(where).short_name, landblock_records_hint(id, where)));
}

// Chooses between two hints. If the id belongs by default to another archive and has a decoder
// there, that archive is named; otherwise the landblock hint is tried, with the directory passed
// along only when the archive searched is the cell archive.
Error not_in_archive(const dat::DatDatabase& db, ArchiveKind where, std::uint32_t id) {
  const ArchiveKind home = default_archive(id);
  // A named local, because the hint receives a pointer to it.
  const dat::Directory directory = db.directory();
  const std::string elsewhere =
      home != where && record_type_of(home, id)
          ? fmt::format("; records like it are read from {}", archive_file(home).file_name)
          : landblock_records_hint(id, where, where == ArchiveKind::kCell ? &directory : nullptr);
  return Error(fmt::format("record 0x{:08X} is not in {}{}", id, archive_file(where).file_name,
                           elsewhere));
}

}  // namespace

// The type is settled from the archive and id before anything is fetched, so an id without a
// decoder fails without a read. Fetch and parse errors each get the id as context, which tells a
// record that can't be read from one that can't be decoded.
Result<Json> inspect_record(const dat::DatDatabase& db, ArchiveKind where, std::uint32_t id) {
  const std::string_view short_name = archive_file(where).short_name;
  const auto type = record_type_of(where, id);
  if (!type) return std::unexpected(no_decoder(where, id));
  const auto bytes = db.get_file(id);
  if (!bytes)
    return std::unexpected(
        bytes.error().to_error().context(fmt::format("fetch 0x{:08X} from {}", id, short_name)));
  auto record = record_json::record_json(*type, *bytes);
  if (!record)
    return std::unexpected(
        std::move(record.error()).context(fmt::format("parse {} 0x{:08X}", to_string(*type), id)));
  return Json{{"archive", to_string(where)},
              {"id", hex32_json(id)},
              {"type", to_string(*type)},
              {"record", std::move(*record)}};
}

Result<Json> inspect_record(const std::string& dat_dir, std::uint32_t id,
                            std::optional<ArchiveKind> archive) {
  const ArchiveKind where = archive.value_or(default_archive(id));
  // A record no decoder reads is refused before the archive is opened,
  // unless the archive was named: then whether it holds the record is news.
  if (!archive && !record_type_of(where, id)) return std::unexpected(no_decoder(where, id));
  STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, where));
  // Checked before the fetch so that a missing record gets the message with the hint instead of a
  // plain fetch error.
  if (!db.directory().contains(id)) return std::unexpected(not_in_archive(db, where, id));
  return inspect_record(db, where, id);
}

// Collects all lines before returning. If one of the wanted archives fails to open, the whole
// listing fails and run_inspect prints none of it.
Result<std::vector<Json>> list_records(const std::string& dat_dir,
                                       std::optional<ArchiveKind> archive,
                                       std::optional<RecordType> type) {
  std::vector<Json> lines;
  for (const ArchiveKind kind : kArchiveKinds) {
    if (archive && *archive != kind) continue;
    STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, kind));
    for (const auto [id, entry] : db.directory()) {
      const auto named = record_type_of(kind, id);
      // Both sides are optionals. An entry without a known type is empty and never equals a
      // requested type, so --type drops it; without --type it is listed with a null type.
      if (type && named != type) continue;
      lines.push_back({{"archive", to_string(kind)},
                       {"id", hex32_json(id)},
                       {"type", named ? Json(to_string(*named)) : Json(nullptr)},
                       {"size", entry.size},
                       {"compressed", entry.compressed()}});
    }
  }
  return lines;
}

void add_inspect_options(CLI::App& sub, InspectArgs& args) {
  std::vector<std::string> archives;
  for (const ArchiveKind a : kArchiveKinds) archives.emplace_back(to_string(a));
  std::vector<std::string> types;
  for (const RecordType t : kRecordTypes) types.emplace_back(to_string(t));

  add_dat_dir_argument(sub, args.dat_dir);
  sub.add_option("ID", args.id, "Record id in hex, e.g. 0x13000000")->type_name("ID");
  sub.add_option_function<std::string>(
         "--archive",
         [&args](const std::string& text) {
           // The one_of check below runs before this callback, so one of the names matches. The
           // same holds for --type, where both the check and the comparison ignore case.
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
  // The first test is true when ID and --list are both given (true == true) or both missing (false
  // == false), leaving exactly one of them. The second refuses --type without --list, where it
  // would have no effect.
  if (args.list == !args.id.empty() || (args.type && !args.list))
    return usage_error("inspect", "give either ID or --list (--type goes with --list)");
  if (args.list) {
    const auto lines = list_records(args.dat_dir, args.archive, args.type);
    if (!lines) return report_failure(lines.error());
    for (const Json& line : *lines) std::cout << dump_json(line) << '\n';
    return 0;
  }
  // Parsed only after the --list branch, where the id is empty and would not parse.
  const auto id = parse_hex_u32(args.id);
  if (!id)
    return usage_error("inspect", fmt::format("ID `{}`: expected a hex record id, e.g. 0x13000000",
                                              lossy_utf8(args.id)));
  const auto record = inspect_record(args.dat_dir, *id, args.archive);
  if (!record) return report_failure(record.error());
  std::cout << dump_json(*record, !args.compact) << '\n';
  return 0;
}

}  // namespace stavemoor::tools
