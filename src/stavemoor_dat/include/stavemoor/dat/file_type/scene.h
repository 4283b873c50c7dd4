// A Scene record: the list of objects a terrain vertex may spawn.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/file_type/object_desc.h"

namespace stavemoor::dat::file_type {

struct STAVEMOOR_EXPORT Scene {
  std::uint32_t first_word = 0;
  std::vector<ObjectDesc> objects;
  friend bool operator==(const Scene&, const Scene&) = default;

  [[nodiscard]] static DecodeResult<Scene> unpack(std::span<const std::uint8_t> bytes);
};

}  // namespace stavemoor::dat::file_type
