// One decoded record of an archive as JSON, as `stavemoor inspect` prints
// it and the map server answers it, or an archive's directory as JSON lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/record_json/record_json.h"

namespace stavemoor::record_json {

inline constexpr std::array<ArchiveKind, 3> kArchiveKinds{ArchiveKind::kPortal, ArchiveKind::kCell,
                                                          ArchiveKind::kLocal};

// The record `id` of the DAT directory, decoded by the type its id names in
// the archive (by default the one default_archive picks), wrapped as
// {"archive": ..., "id": ..., "type": ..., "record": {...}}.
[[nodiscard]] STAVEMOOR_EXPORT Result<Json> inspect_record(const std::string& dat_dir,
                                                           std::uint32_t id,
                                                           std::optional<ArchiveKind> archive);
// The same from the `where` archive, already open.
[[nodiscard]] STAVEMOOR_EXPORT Result<Json> inspect_record(const dat::DatDatabase& db,
                                                           ArchiveKind where, std::uint32_t id);

// One line per directory entry in ascending id order, of one archive or of
// all three: {"archive", "id", "type" (null when none), "size", "compressed"};
// with `type`, only the entries of that record type.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::vector<Json>> list_records(
    const std::string& dat_dir, std::optional<ArchiveKind> archive, std::optional<RecordType> type);

}  // namespace stavemoor::record_json
