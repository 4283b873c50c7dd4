// Placements of two bakes paired up: by source vertex, object index and id,
// and what changed between the two of a pair, compared bit for bit.
#include "stavemoor/bake_dir/bake_diff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/sample_placement.h"

namespace stavemoor::bake_dir {
namespace {

using scenery_bake::Placement;
using Kind = PlacementDiff::Kind;
using testing::placement_at;

// "only_a", "only_b" or the changes of a pair, e.g. "moved+turned".
std::string describe(const PlacementDiff& d) {
  // The change flags are read for pairs only; a placement found in one bake has no partner to
  // differ from.
  if (d.kind == Kind::kOnlyA) return "only_a";
  if (d.kind == Kind::kOnlyB) return "only_b";
  std::string text;
  // The order of this list fixes the order of the words, so a pair that is both moved and rescaled
  // always reads "moved+rescaled".
  for (const auto& [flag, name] : {std::pair{d.moved, "moved"},
                                   {d.raised, "raised"},
                                   {d.turned, "turned"},
                                   {d.rescaled, "rescaled"}})
    if (flag) text += (text.empty() ? "" : "+") + std::string(name);
  return text;
}

TEST(DiffPlacementsTest, PairsByVertexIndexAndIdAndComparesBits) {
  const Placement base = placement_at(30, 40);
  struct Case {
    std::string name;
    std::vector<Placement> b;
    std::vector<std::string> expected;
    std::uint64_t same;
  };
  // Changes a copy of base and returns it as the whole of bake B, so the cases do not affect each
  // other.
  const auto with = [&base](auto change) {
    Placement p = base;
    change(p);
    return std::vector<Placement>{p};
  };
  // nextafter() moves x by one representable step, which a comparison with a tolerance would miss.
  // A changed id or index breaks the pairing and gives two one-sided results, not a change. Each
  // placement is paired at most once, so of two equal copies in B the second is left over.
  const std::vector<Case> cases{
      {"equal", {base}, {}, 1},
      {"x", with([](Placement& p) { p.x = std::nextafter(p.x, 100.0f); }), {"moved"}, 0},
      {"z", with([](Placement& p) { p.z = 51; }), {"raised"}, 0},
      {"z sign of zero", with([](Placement& p) { p.z = -0.0f; }), {"raised"}, 0},
      {"quaternion", with([](Placement& p) { p.qw = 0.5f, p.qz = 0.5f; }), {"turned"}, 0},
      {"scale and y", with([](Placement& p) { p.scale = 2, p.y = 1; }), {"moved+rescaled"}, 0},
      {"object id", with([](Placement& p) { p.obj_id = 0x01000002; }), {"only_a", "only_b"}, 0},
      {"object index", with([](Placement& p) { p.source_obj_idx = 1; }), {"only_a", "only_b"}, 0},
      {"missing in B", {}, {"only_a"}, 0},
      {"a second copy in B", {base, base}, {"only_b"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 99, so diff_placements() must set the count itself, even when it is 0.
    std::uint64_t same = 99;
    std::vector<std::string> got;
    for (const PlacementDiff& d : diff_placements({base}, c.b, &same)) got.push_back(describe(d));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(same, c.same);
  }
}

}  // namespace
}  // namespace stavemoor::bake_dir
