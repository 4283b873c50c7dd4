// Two bake directories compared landblock by landblock. Placements are
// matched by source vertex, object index and object id; a matched pair
// differs when its position, height, rotation or scale differs in any bit.
// Height is told apart from position: the two bake modes differ in height
// alone wherever both place an object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::bake_dir {

class BakeDir;

struct PlacementDiff {
  enum class Kind { kOnlyA, kOnlyB, kChanged };
  Kind kind = Kind::kChanged;
  std::optional<scenery_bake::Placement> a, b;  // the sides it is in
  // kChanged only: x or y, z, the quaternion, the scale differ.
  bool moved = false, raised = false, turned = false, rescaled = false;
};

// The kinds of difference, in the words of diff's JSON lines (and of every
// picture, filter and page that shows them): a placement only in A or only
// in B, or a pair moved (x, y), raised (z), turned or rescaled (a pair may
// be several).
enum class DiffKind : std::uint8_t { kOnlyA, kOnlyB, kMoved, kRaised, kTurned, kRescaled };
inline constexpr std::array<std::string_view, 6> kDiffKindNames{"only_a", "only_b", "moved",
                                                                "raised", "turned", "rescaled"};

// The kinds a difference is, as bits (1 << DiffKind).
[[nodiscard]] STAVEMOOR_EXPORT std::uint8_t kind_bits(const PlacementDiff& d);

// A set of kinds; all of them by default.
struct DiffKinds {
  std::uint8_t bits = 0x3F;
  [[nodiscard]] bool has(DiffKind k) const { return (bits >> static_cast<int>(k)) & 1; }
  // Whether the difference is of a kind in the set.
  [[nodiscard]] bool shows(const PlacementDiff& d) const { return (kind_bits(d) & bits) != 0; }
};

// "only_a,raised": names from kDiffKindNames separated by commas. Nothing
// when a name is unknown or the list is empty.
[[nodiscard]] STAVEMOOR_EXPORT std::optional<DiffKinds> parse_diff_kinds(std::string_view list);

struct LandblockDiff {
  std::uint16_t landblock = 0;
  bool in_a = false, in_b = false;   // whether each directory has its file
  std::vector<PlacementDiff> diffs;  // A's order, then B's leftovers in B's order
  std::uint64_t same = 0;
  [[nodiscard]] bool differs() const { return in_a != in_b || !diffs.empty(); }
};

// The differences of two landblocks' placement lists.
[[nodiscard]] STAVEMOOR_EXPORT std::vector<PlacementDiff> diff_placements(
    const std::vector<scenery_bake::Placement>& a, const std::vector<scenery_bake::Placement>& b,
    std::uint64_t* same = nullptr);

struct STAVEMOOR_EXPORT DiffCounts {
  std::uint64_t landblocks = 0, differing_landblocks = 0;
  std::uint64_t files_only_a = 0, files_only_b = 0;
  std::uint64_t only_a = 0, only_b = 0, changed = 0, moved = 0, raised = 0, turned = 0,
                rescaled = 0;
  std::uint64_t same = 0;
  [[nodiscard]] bool equal() const { return differing_landblocks == 0; }
  void add(const LandblockDiff& diff);
};

// The count of one kind.
[[nodiscard]] inline std::uint64_t count_of(const DiffCounts& counts, DiffKind kind) {
  switch (kind) {
    case DiffKind::kOnlyA:
      return counts.only_a;
    case DiffKind::kOnlyB:
      return counts.only_b;
    case DiffKind::kMoved:
      return counts.moved;
    case DiffKind::kRaised:
      return counts.raised;
    case DiffKind::kTurned:
      return counts.turned;
    case DiffKind::kRescaled:
      return counts.rescaled;
  }
  return 0;
}

// Every landblock that has a file in either directory, ascending, handed to
// `visit` as it is compared. Each file is read only when it matches its
// sidecar; a directory that is not a bake is refused (see bake_reading.h).
[[nodiscard]] STAVEMOOR_EXPORT Result<DiffCounts> diff_bake_dirs(
    const std::string& dir_a, const std::string& dir_b,
    const std::function<void(const LandblockDiff&)>& visit);
// The same through directories already open.
[[nodiscard]] STAVEMOOR_EXPORT Result<DiffCounts> diff_bake_dirs(
    const BakeDir& a, const BakeDir& b, const std::function<void(const LandblockDiff&)>& visit);

// The JSON lines of one landblock's differences (each with its line feed).
[[nodiscard]] STAVEMOOR_EXPORT std::string diff_lines(const LandblockDiff& diff);

// "diff: 256 landblocks compared, 3 differ: ..." with its line feed.
[[nodiscard]] STAVEMOOR_EXPORT std::string diff_summary(const DiffCounts& counts);

}  // namespace stavemoor::bake_dir
