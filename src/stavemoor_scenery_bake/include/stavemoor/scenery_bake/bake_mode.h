// The two bake modes: replay the reference server exactly, or the
// renderer-friendly variant with bilinear height and slope rejection.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "stavemoor/common/export.h"

namespace stavemoor::scenery_bake {

enum class BakeMode {
  kAceCompat,  // triangle-plane height, no slope test (the default)
  kStrict,     // bilinear height, slope limits enforced
};

// Accepts exactly "ace-compat", "ace_compat", "acecompat" and "strict" (case-sensitive).
// The refusal is scenery-bake's fixed text: "unknown BakeMode `x` (...)".
[[nodiscard]] STAVEMOOR_EXPORT std::expected<BakeMode, std::string> parse_bake_mode(
    std::string_view text);

// The same spellings, refused in the words every other user of the library
// reads (the companion command, C, Python): "unknown mode `x` (expected
// `ace-compat` or `strict`)".
[[nodiscard]] STAVEMOOR_EXPORT std::expected<BakeMode, std::string> parse_mode_name(
    std::string_view text);

// The canonical text: "ace-compat" or "strict".
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(BakeMode mode);

}  // namespace stavemoor::scenery_bake
