#include "stavemoor-cli/inspect.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>

#include "common/error_report.h"
#include "stavemoor-cli/picture_args.h"
#include "stavemoor/baker/baker.h"
#include "common/hex_parse.h"
#include "common/shared_options.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

Result<dat::DatDatabase> open_archive(const std::string& dat_dir, ArchiveKind archive) {
  return baker::open_archive(dat_dir, archive_file(archive));
}

}  // namespace

Result<Json> inspect_record(const std::string& dat_dir, std::uint32_t id,
                            std::optional<ArchiveKind> archive) {
  const ArchiveKind where = archive.value_or(default_archive(id));
  const std::string_view short_name = archive_file(where).short_name;
  const auto type = record_type_of(where, id);
  if (!type)
    return std::unexpected(
        Error(fmt::format("no decoder for record 0x{:08X} in {}", id, short_name)));
  STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, where));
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

Result<std::vector<Json>> list_records(const std::string& dat_dir,
                                       std::optional<ArchiveKind> archive,
                                       std::optional<RecordType> type) {
  std::vector<Json> lines;
  for (const ArchiveKind kind : {ArchiveKind::kPortal, ArchiveKind::kCell, ArchiveKind::kLocal}) {
    if (archive && *archive != kind) continue;
    STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, kind));
    for (const auto [id, entry] : db.directory()) {
      const auto named = record_type_of(kind, id);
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
  std::map<std::string, ArchiveKind> archives;
  for (const ArchiveKind a : {ArchiveKind::kPortal, ArchiveKind::kCell, ArchiveKind::kLocal})
    archives.emplace(to_string(a), a);
  std::map<std::string, RecordType> types;
  for (const RecordType t : kRecordTypes) types.emplace(to_string(t), t);

  add_dat_dir_argument(sub, args.dat_dir);
  sub.add_option("ID", args.id, "Record id, e.g. 0x13000000");
  sub.add_option("--archive", args.archive, "portal, cell or local (default: by the id)")
      ->transform(CLI::CheckedTransformer(archives));
  sub.add_flag("--list", args.list, "List the directory instead: id, size, compressed");
  sub.add_option("--type", args.type, "With --list, only records of this type")
      ->transform(CLI::CheckedTransformer(types));
  sub.add_flag("--compact", args.compact, "The record on one line");
}

int run_inspect(const InspectArgs& args) {
  if (args.list == !args.id.empty() || (args.type && !args.list))
    return usage_error("inspect", "give either ID or --list (--type goes with --list)");
  if (args.list) {
    const auto lines = list_records(args.dat_dir, args.archive, args.type);
    if (!lines) return report_failure(lines.error());
    for (const Json& line : *lines) std::cout << dump_json(line) << '\n';
    return 0;
  }
  const auto id = parse_hex_u32(args.id);
  if (!id) return usage_error("inspect", "ID must be a hex record id");
  const auto record = inspect_record(args.dat_dir, *id, args.archive);
  if (!record) return report_failure(record.error());
  std::cout << dump_json(*record, !args.compact) << '\n';
  return 0;
}

}  // namespace stavemoor::tools
