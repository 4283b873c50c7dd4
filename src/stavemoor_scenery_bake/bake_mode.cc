/*
 * Turns mode names into BakeMode values and back, matching exactly and case-sensitively; both
 * names that to_string gives are accepted by the parsers.
 */
#include "stavemoor/scenery_bake/bake_mode.h"

#include <fmt/format.h>

namespace stavemoor::scenery_bake {

std::expected<BakeMode, std::string> parse_bake_mode(std::string_view text) {
  if (text == "ace-compat" || text == "ace_compat" || text == "acecompat")
    return BakeMode::kAceCompat;
  if (text == "strict") return BakeMode::kStrict;
  return std::unexpected(
      fmt::format("unknown BakeMode `{}` (expected `ace-compat` or `strict`)", text));
}

std::expected<BakeMode, std::string> parse_mode_name(std::string_view text) {
  // Accepts the same spellings as parse_bake_mode but replaces its error text with one saying
  // "mode".
  if (auto mode = parse_bake_mode(text)) return *mode;
  return std::unexpected(
      fmt::format("unknown mode `{}` (expected `ace-compat` or `strict`)", text));
}

std::string_view to_string(BakeMode mode) {
  // Any value other than kStrict prints as "ace-compat".
  return mode == BakeMode::kStrict ? "strict" : "ace-compat";
}

}  // namespace stavemoor::scenery_bake
