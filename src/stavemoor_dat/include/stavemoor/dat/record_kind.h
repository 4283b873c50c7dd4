// Which record type an id names, as the bake reads the archives: in the
// portal archive by the id's top byte, in the cell archive by its low 16
// bits. The one home of the rule for the bake's caches, inspect and the tools.
#pragma once

#include <cstdint>
#include <optional>

namespace stavemoor::dat {

enum class RecordKind : std::uint8_t {
  kGfxObj,         // portal, top byte 0x01
  kSetupModel,     // portal, top byte 0x02
  kScene,          // portal, top byte 0x12
  kRegion,         // portal, top byte 0x13
  kCellLandblock,  // cell, low 16 bits 0xFFFF
  kLandblockInfo,  // cell, low 16 bits 0xFFFE
};

// The kind a portal archive id names; nothing for a type the bake never reads.
[[nodiscard]] constexpr std::optional<RecordKind> portal_record_kind(std::uint32_t id) {
  switch (id >> 24) {
    case 0x01:
      return RecordKind::kGfxObj;
    case 0x02:
      return RecordKind::kSetupModel;
    case 0x12:
      return RecordKind::kScene;
    case 0x13:
      return RecordKind::kRegion;
    default:
      return std::nullopt;
  }
}

// The kind a cell archive id names: a landblock's terrain or its buildings.
[[nodiscard]] constexpr std::optional<RecordKind> cell_record_kind(std::uint32_t id) {
  switch (id & 0xFFFF) {
    case 0xFFFF:
      return RecordKind::kCellLandblock;
    case 0xFFFE:
      return RecordKind::kLandblockInfo;
    default:
      return std::nullopt;
  }
}

}  // namespace stavemoor::dat
