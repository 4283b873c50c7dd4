// `stavemoor inspect`: one decoded record as JSON, or an archive's directory
// as JSON lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/record_json/json_values.h"
#include "stavemoor/record_json/record_json.h"
#include "stavemoor/common/error.h"
#include "stavemoor/dat/dat_database.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

using record_json::ArchiveKind;
using record_json::Json;
using record_json::RecordType;

// The record `id` of the DAT directory, decoded by the type its id names in
// the archive (by default the one default_archive picks), wrapped as
// {"archive": ..., "id": ..., "type": ..., "record": {...}}.
[[nodiscard]] Result<Json> inspect_record(const std::string& dat_dir, std::uint32_t id,
                                          std::optional<ArchiveKind> archive);
// The same from the `where` archive, already open.
[[nodiscard]] Result<Json> inspect_record(const dat::DatDatabase& db, ArchiveKind where,
                                          std::uint32_t id);

// One line per directory entry in ascending id order, of one archive or of
// all three: {"archive", "id", "type" (null when none), "size", "compressed"};
// with `type`, only the entries of that record type.
[[nodiscard]] Result<std::vector<Json>> list_records(const std::string& dat_dir,
                                                     std::optional<ArchiveKind> archive,
                                                     std::optional<RecordType> type);

struct InspectArgs {
  std::string dat_dir, id;
  std::optional<ArchiveKind> archive;
  std::optional<RecordType> type;
  bool list = false, compact = false;
};

void add_inspect_options(CLI::App& sub, InspectArgs& args);
int run_inspect(const InspectArgs& args);

}  // namespace stavemoor::tools
