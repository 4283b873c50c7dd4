// Any decoded record of the archives as JSON, and back: which record type an
// id names in which archive, its decoder, and its JSON form
// (record_json_adl.h). Used by `stavemoor inspect` and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/record_kind.h"
#include "stavemoor/record_json/json_values.h"

namespace stavemoor::record_json {

enum class ArchiveKind { kPortal, kCell, kLocal };

// The record types inspect decodes are those the bake reads.
using RecordType = dat::RecordKind;

inline constexpr RecordType kRecordTypes[] = {
    RecordType::kCellLandblock, RecordType::kLandblockInfo, RecordType::kRegion,
    RecordType::kScene,         RecordType::kSetupModel,    RecordType::kGfxObj};

// "CellLandblock", "LandblockInfo", "Region", "Scene", "SetupModel", "GfxObj".
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(RecordType type);
// "portal", "cell", "local".
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(ArchiveKind archive);
[[nodiscard]] STAVEMOOR_EXPORT const baker::ArchiveFile& archive_file(ArchiveKind archive);

// The archive an id is looked up in when none is named: the cell archive
// for a landblock's two records (low 16 bits 0xFFFF and 0xFFFE), else portal.
[[nodiscard]] STAVEMOOR_EXPORT ArchiveKind default_archive(std::uint32_t id);

// The type an id names in an archive, as the bake reads it
// (dat::cell_record_kind, dat::portal_record_kind); nothing for any other.
[[nodiscard]] STAVEMOOR_EXPORT std::optional<RecordType> record_type_of(ArchiveKind archive,
                                                                        std::uint32_t id);

// Decodes `bytes` as the type and returns the record's JSON; a record that
// does not decode (or whose BSP trees nest too deep to print) is an error.
[[nodiscard]] STAVEMOOR_EXPORT Result<Json> record_json(RecordType type,
                                                        std::span<const std::uint8_t> bytes);

}  // namespace stavemoor::record_json
