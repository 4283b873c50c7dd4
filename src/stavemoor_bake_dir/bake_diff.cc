/*
 * Compares two bakes landblock by landblock and renders the result as JSON lines or a one-line
 * summary. The directory comparison walks the sorted union of both listings, reads each side,
 * pairs the placements, adds the outcome to the running counts and hands it to the visitor before
 * it reads the next landblock, so the placements of one landblock at a time are in memory. Kinds
 * of difference are bits numbered by the DiffKind enum; kind_bits and parse_diff_kinds use the
 * same numbering, so a parsed list can be masked against a difference.
 */
#include "stavemoor/bake_dir/bake_diff.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <map>
#include <tuple>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {
namespace {

using scenery_bake::Placement;

using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
// Identity is the source cell, the index in it and the object id. A placement whose object id
// differs between the bakes is therefore reported as one only in A and one only in B, not as
// changed.
Key key_of(const Placement& p) {
  return {p.source_cell_x, p.source_cell_y, p.source_obj_idx, p.obj_id};
}

// The enum value is the index into kDiffKindNames, so the two must keep the same order.
std::string_view name_of(DiffKind kind) { return kDiffKindNames[static_cast<std::size_t>(kind)]; }

// The result is eight bits wide, so only enum values 0 to 7 have a bit.
std::uint8_t bit(DiffKind k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); }

// Compares representations, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN
// with the same bits, which == would deny.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The placement line as a JSON object, without its line feed.
std::string placement_json(const Placement& p) {
  std::string line = baker::format_placement_line(p);
  line.pop_back();
  return line;
}

}  // namespace

std::vector<PlacementDiff> diff_placements(const std::vector<Placement>& a,
                                           const std::vector<Placement>& b, std::uint64_t* same) {
  // A key should occur once per landblock; if a file repeats one, the k-th
  // occurrences are paired.
  std::map<Key, std::vector<std::size_t>> in_b;
  // Filled from the end so that back() is the earliest occurrence still unpaired. If a key stands
  // at 2 and 5 in b, its list is {5, 2}: the first match in a takes 2, the second takes 5. The
  // loop form also copes with an empty b.
  for (std::size_t i = b.size(); i-- > 0;) in_b[key_of(b[i])].push_back(i);
  std::vector<bool> matched(b.size(), false);
  std::vector<PlacementDiff> out;
  std::uint64_t unchanged = 0;
  for (const Placement& pa : a) {
    auto it = in_b.find(key_of(pa));
    // The list is empty when a repeats the key more often than b does; the surplus occurrences
    // count as only in A.
    if (it == in_b.end() || it->second.empty()) {
      out.push_back({.kind = PlacementDiff::Kind::kOnlyA, .a = pa, .b = std::nullopt});
      continue;
    }
    const std::size_t j = it->second.back();
    it->second.pop_back();
    matched[j] = true;
    const Placement& pb = b[j];
    PlacementDiff d{.kind = PlacementDiff::Kind::kChanged, .a = pa, .b = pb};
    // Moved means x or y, raised means z alone. The four flags are independent, so one placement
    // can have several.
    d.moved = !same_bits(pa.x, pb.x) || !same_bits(pa.y, pb.y);
    d.raised = !same_bits(pa.z, pb.z);
    d.turned = !same_bits(pa.qw, pb.qw) || !same_bits(pa.qx, pb.qx) || !same_bits(pa.qy, pb.qy) ||
               !same_bits(pa.qz, pb.qz);
    d.rescaled = !same_bits(pa.scale, pb.scale);
    if (d.moved || d.raised || d.turned || d.rescaled)
      out.push_back(d);
    else
      ++unchanged;
  }
  // What is left of b comes last, in b's order, after the entries for a in a's order.
  for (std::size_t j = 0; j < b.size(); ++j)
    if (!matched[j])
      out.push_back({.kind = PlacementDiff::Kind::kOnlyB, .a = std::nullopt, .b = b[j]});
  if (same) *same = unchanged;
  return out;
}

void DiffCounts::add(const LandblockDiff& diff) {
  ++landblocks;
  if (diff.differs()) ++differing_landblocks;
  // A file present on one side is counted here, and its placements are counted again below as only
  // in A or B.
  if (diff.in_a && !diff.in_b) ++files_only_a;
  if (diff.in_b && !diff.in_a) ++files_only_b;
  same += diff.same;
  for (const PlacementDiff& d : diff.diffs) {
    switch (d.kind) {
      case PlacementDiff::Kind::kOnlyA:
        ++only_a;
        break;
      case PlacementDiff::Kind::kOnlyB:
        ++only_b;
        break;
      case PlacementDiff::Kind::kChanged:
        ++changed;
        // Each flag adds 0 or 1. As one placement can set several, the four sums together may
        // exceed changed.
        moved += d.moved, raised += d.raised, turned += d.turned, rescaled += d.rescaled;
        break;
    }
  }
}

Result<DiffCounts> diff_bake_dirs(const std::string& dir_a, const std::string& dir_b,
                                  const std::function<void(const LandblockDiff&)>& visit) {
  // Both opened bakes are locals of this function, so they stay alive until the comparison by
  // reference below has returned.
  STAVEMOOR_ASSIGN_OR_RETURN(const OpenedBake a, open_bake(dir_a));
  STAVEMOOR_ASSIGN_OR_RETURN(const OpenedBake b, open_bake(dir_b));
  return diff_bake_dirs(a.dir, b.dir, visit);
}

Result<DiffCounts> diff_bake_dirs(const BakeDir& a_dir, const BakeDir& b_dir,
                                  const std::function<void(const LandblockDiff&)>& visit) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::uint16_t> in_a, a_dir.landblocks());
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::uint16_t> in_b, b_dir.landblocks());
  std::vector<std::uint16_t> all;
  // set_union needs both inputs in ascending order, which landblocks() provides. A landblock in
  // both bakes comes out once: {1, 3} and {3, 4} give 1, 3, 4.
  std::set_union(in_a.begin(), in_a.end(), in_b.begin(), in_b.end(), std::back_inserter(all));
  DiffCounts counts;
  for (const std::uint16_t lb : all) {
    // A failed read ends the whole comparison with that error, even though earlier landblocks have
    // already been passed to visit.
    STAVEMOOR_ASSIGN_OR_RETURN(const auto a, a_dir.read_placements(lb));
    STAVEMOOR_ASSIGN_OR_RETURN(const auto b, b_dir.read_placements(lb));
    LandblockDiff diff{
        .landblock = lb, .in_a = a.has_value(), .in_b = b.has_value(), .diffs = {}, .same = 0};
    // A missing file counts as an empty list, so everything on the other side becomes a one-sided
    // difference. Since kNone is a const lvalue like *a and *b, the conditional below binds a
    // reference and copies no vector.
    static const std::vector<Placement> kNone;
    diff.diffs = diff_placements(a ? *a : kNone, b ? *b : kNone, &diff.same);
    counts.add(diff);
    if (visit) visit(diff);
  }
  return counts;
}

std::uint8_t kind_bits(const PlacementDiff& d) {
  switch (d.kind) {
    case PlacementDiff::Kind::kOnlyA:
      return bit(DiffKind::kOnlyA);
    case PlacementDiff::Kind::kOnlyB:
      return bit(DiffKind::kOnlyB);
    case PlacementDiff::Kind::kChanged:
      break;
  }
  // A changed placement gets one bit per flag, so one that moved and turned matches a filter for
  // either.
  return static_cast<std::uint8_t>(
      (d.moved ? bit(DiffKind::kMoved) : 0) | (d.raised ? bit(DiffKind::kRaised) : 0) |
      (d.turned ? bit(DiffKind::kTurned) : 0) | (d.rescaled ? bit(DiffKind::kRescaled) : 0));
}

// Turns a comma-separated list of kind names into a bit set. Names must match exactly, without
// spaces; a repeated name just sets its bit again. An empty list or an unknown name gives nullopt.
std::optional<DiffKinds> parse_diff_kinds(std::string_view list) {
  DiffKinds kinds{.bits = 0};
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const auto found = std::find(kDiffKindNames.begin(), kDiffKindNames.end(), name);
    if (found == kDiffKindNames.end()) return std::nullopt;
    // The position of the name is the enum value, so this is the same bit that bit() gives.
    kinds.bits |= static_cast<std::uint8_t>(1u << (found - kDiffKindNames.begin()));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    // Nothing is left after a comma, so the list ended in one; without this check the loop would
    // stop and accept it.
    if (list.empty()) return std::nullopt;
  }
  if (kinds.bits == 0) return std::nullopt;
  return kinds;
}

std::string diff_lines(const LandblockDiff& diff) {
  std::string out;
  const std::string lb = fmt::format("\"landblock\":\"0x{:04X}\"", diff.landblock);
  // A landblock whose file exists on one side gets this line first, then one line for each of its
  // placements. It is the only line when that file holds none.
  if (diff.in_a != diff.in_b)
    out += fmt::format("{{{},\"kind\":\"{}\"}}\n", lb, diff.in_a ? "file_only_a" : "file_only_b");
  for (const PlacementDiff& d : diff.diffs) {
    switch (d.kind) {
      case PlacementDiff::Kind::kOnlyA:
        out += fmt::format("{{{},\"kind\":\"{}\",\"a\":{}}}\n", lb, name_of(DiffKind::kOnlyA),
                           placement_json(*d.a));
        break;
      case PlacementDiff::Kind::kOnlyB:
        out += fmt::format("{{{},\"kind\":\"{}\",\"b\":{}}}\n", lb, name_of(DiffKind::kOnlyB),
                           placement_json(*d.b));
        break;
      case PlacementDiff::Kind::kChanged: {
        std::vector<std::string> changes;
        // The fixed order of this list is the order of the names in "changes".
        for (const DiffKind k :
             {DiffKind::kMoved, DiffKind::kRaised, DiffKind::kTurned, DiffKind::kRescaled})
          if (kind_bits(d) & bit(k)) changes.push_back(fmt::format("\"{}\"", name_of(k)));
        out += fmt::format("{{{},\"kind\":\"changed\",\"changes\":[{}],\"a\":{},\"b\":{}}}\n", lb,
                           fmt::join(changes, ","), placement_json(*d.a), placement_json(*d.b));
        break;
      }
    }
  }
  return out;
}

std::string diff_summary(const DiffCounts& c) {
  // The placeholders are filled by position, so the order of the arguments has to follow the
  // wording of the text.
  return fmt::format(
      "diff: {} compared, {} differ ({} only in A, {} only in B): {} "
      "only in A, {} only in B, {} changed ({} moved, {} raised, {} turned, {} rescaled), {} the "
      "same\n",
      counted(c.landblocks, "landblock", "landblocks"), c.differing_landblocks,
      counted(c.files_only_a, "file", "files"), c.files_only_b,
      counted(c.only_a, "placement", "placements"), c.only_b, c.changed, c.moved, c.raised,
      c.turned, c.rescaled, c.same);
}

}  // namespace stavemoor::bake_dir
