// The mesh outline: the bounding rectangle of every turn, scale and shift is
// the same from the outline as from the whole mesh, wherever it is used.
#include "stavemoor/scenery_bake/mesh_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace stavemoor::scenery_bake {
namespace {

using math::Vector3;

// Reproducible random floats: the same seed gives the same meshes and angles on each run, so a
// failure can be repeated. The state wraps modulo 2^32 by unsigned arithmetic.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  float next(float lo, float hi) {
    state_ = state_ * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, giving a fraction from 0 to just under 1. Seed 7 steps
    // to 1025555898, which shifts to 4006077, a fraction of about 0.2388, so next(-5, 5) returns
    // about -2.61.
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_;
};

struct MeshCase {
  std::string name;
  std::vector<Vector3> mesh;
};

// Builds the nine meshes both outline tests draw on. The order matters: AFewVerticesOfALargeMesh
// picks the 500-vertex cloud by its index, 4, so new cases belong after the clouds.
std::vector<MeshCase> meshes() {
  std::vector<MeshCase> cases;
  Lcg rng(7);
  for (int n : {1, 2, 5, 60, 500}) {
    MeshCase c{"cloud of " + std::to_string(n), {}};
    // Braces evaluate their elements left to right, so x, y and z take their random numbers in a
    // fixed order.
    for (int i = 0; i < n; ++i)
      c.mesh.push_back({rng.next(-5, 5), rng.next(-3, 8), rng.next(0, 9)});
    cases.push_back(c);
  }
  MeshCase ring{"ring, every vertex on the hull", {}};
  for (int i = 0; i < 64; ++i)
    ring.mesh.push_back({std::cos(i * 0.098174770f) * 4, std::sin(i * 0.098174770f) * 4, 0});
  cases.push_back(ring);
  MeshCase grid{"integer grid with repeated points", {}};
  // 7 by 5 points, each inserted twice: 70 vertices, with many collinear along the edges.
  for (int x = -3; x <= 3; ++x)
    for (int y = -2; y <= 2; ++y) grid.mesh.insert(grid.mesh.end(), 2, {float(x), float(y), 1});
  cases.push_back(grid);
  MeshCase line{"collinear", {}};
  for (int i = 0; i < 20; ++i) line.mesh.push_back({0.5f * i, -0.25f * i, 0});
  cases.push_back(line);
  // A scale of 1e-30 underflows these products to zero, while a scale of 1 keeps them subnormal.
  MeshCase tiny{"subnormal coordinates", {{1e-40f, -1e-41f, 0}, {-3e-40f, 2e-40f, 0}, {0, 0, 0}}};
  cases.push_back(tiny);
  return cases;
}

// Exact equality with no tolerance. A NaN on either side makes it false, while equal infinities
// match, as the rectangle of an empty mesh needs.
bool same(const Rect& a, const Rect& b) {
  // Values compare equal (a zero may differ in sign, which no overlap test can see).
  return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

TEST(MeshOutlineTest, SameRectangleAsTheWholeMeshForEveryTurnScaleAndShift) {
  Lcg rng(99);
  // Both zeros, then quarter, half and eighth turns. The float nearest a quarter turn is not
  // exact, so its cosine is a tiny non-zero number.
  std::vector<float> angles{0.0f, -0.0f, 1.5707964f, -1.5707964f, 3.1415927f, 0.7853982f};
  // Includes a collapse to one point (0), mirrored meshes (negative) and the largest accepted
  // scale. With the 40 random entries added below, each mesh meets 46 angles times 47 scales, 2162
  // placements.
  std::vector<float> scales{1.0f, 0.0f, -1.0f, 1e-30f, 2.5f, -0.75f, kOutlineScaleLimit};
  for (int i = 0; i < 40; ++i) {
    angles.push_back(rng.next(-6.3f, 6.3f));
    scales.push_back(rng.next(0.5f, 1.6f));
  }
  for (const MeshCase& c : meshes()) {
    SCOPED_TRACE(c.name);
    const auto outline = mesh_outline(c.mesh);
    ASSERT_TRUE(outline.has_value());
    ASSERT_FALSE(outline->empty());
    // Not strictly less: a mesh of one vertex has nothing to drop.
    EXPECT_LE(outline->size(), c.mesh.size());
    for (float angle : angles)
      for (float scale : scales) {
        const float px = rng.next(-10, 200), py = rng.next(-10, 200);
        ASSERT_TRUE(outline_applies(scale, px, py));
        const Rect whole = bounding_rect(c.mesh, angle, scale, px, py);
        const Rect reduced = bounding_rect(*outline, angle, scale, px, py);
        ASSERT_TRUE(same(whole, reduced)) << "angle " << angle << " scale " << scale;
      }
  }
}

// The rectangle computed one vertex at a time, straight from the formula.
Rect reference_rect(const std::vector<Vector3>& mesh, float angle, float scale, float px,
                    float py) {
  float sa = 0, ca = 0;
  ::sincosf(angle, &sa, &ca);
  const float inf = std::numeric_limits<float>::infinity();
  Rect r{inf, inf, -inf, -inf};
  // Scale, turn, then shift, in this order and grouping: float rounding depends on both, and
  // same() forgives no difference.
  for (const Vector3& v : mesh) {
    const float sx = v.x * scale, sy = v.y * scale;
    const float wx = ((ca * sx) - (sa * sy)) + px;
    const float wy = ((sa * sx) + (ca * sy)) + py;
    // Comparisons with NaN are false, so a NaN coordinate leaves its bounds alone. At angle 0 the
    // vertex (inf, -1) gives wx = inf but wy = NaN, so it moves max_x only.
    if (wx < r.min_x) r.min_x = wx;
    if (wy < r.min_y) r.min_y = wy;
    if (r.max_x < wx) r.max_x = wx;
    if (r.max_y < wy) r.max_y = wy;
  }
  return r;
}

TEST(BoundingRectTest, EveryVertexCountsOnceWhateverItsPlaceInTheMesh) {
  // Meshes of 0 to 13 vertices, with one odd vertex (NaN, infinite, huge, or
  // far out) moved through every position: whether a vertex is handled in a
  // group of four or on its own must not change the rectangle.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Lcg rng(3);
  const Vector3 odd[] = {{nan, 1, 0},   {2, nan, 0},  {inf, -1, 0}, {1, -inf, 0},
                         {3e38f, 1, 0}, {-40, 55, 7}, {0, 0, 0}};
  // Sizes 8 to 11 alone cover two full groups of four with 0, 1, 2 and 3 vertices left over.
  for (std::size_t n = 0; n <= 13; ++n) {
    std::vector<Vector3> mesh;
    for (std::size_t i = 0; i < n; ++i)
      mesh.push_back({rng.next(-5, 5), rng.next(-5, 5), rng.next(-1, 1)});
    for (const float angle : {0.0f, 0.6f, 2.9f, -1.3f}) {
      const float scale = rng.next(0.5f, 2), px = rng.next(0, 192), py = rng.next(0, 192);
      // The mesh without an odd vertex comes first. For n = 0 this is the only check, and the
      // expected rectangle is the inverted one, +inf minima and -inf maxima.
      ASSERT_TRUE(same(bounding_rect(mesh, angle, scale, px, py),
                       reference_rect(mesh, angle, scale, px, py)))
          << n << " vertices";
      for (std::size_t at = 0; at < n; ++at)
        for (const Vector3& v : odd) {
          std::vector<Vector3> with_odd = mesh;
          with_odd[at] = v;
          const Rect got = bounding_rect(with_odd, angle, scale, px, py);
          const Rect want = reference_rect(with_odd, angle, scale, px, py);
          ASSERT_TRUE(same(got, want))
              << n << " vertices, odd one at " << at << ": (" << v.x << ", " << v.y << ")";
        }
    }
  }
}

TEST(MeshOutlineTest, AFewVerticesOfALargeMesh) {
  const std::vector<MeshCase> cases = meshes();
  const auto outline = mesh_outline(cases[4].mesh);  // the 500-vertex cloud
  ASSERT_TRUE(outline.has_value());
  // The first test would also pass if the outline kept every vertex; this bound demands a real
  // reduction.
  EXPECT_LT(outline->size(), 60u);
}

TEST(MeshOutlineTest, NoOutlineWhereArithmeticCouldOverflowOrTurnNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last two are finite but too large: 2e30 is refused, while 1e30 is accepted below.
  for (const Vector3 bad : {Vector3{nan, 0, 0}, Vector3{0, inf, 0}, Vector3{-inf, 0, 0},
                            Vector3{2e30f, 0, 0}, Vector3{0, -2e30f, 0}}) {
    SCOPED_TRACE(testing::Message() << bad.x << ", " << bad.y);
    const std::vector<Vector3> mesh{{1, 1, 0}, bad};
    EXPECT_FALSE(mesh_outline(mesh).has_value());
  }
  const std::vector<Vector3> large{{1e30f, -1e30f, 0}, {0, 0, nan}};  // z is never used
  EXPECT_TRUE(mesh_outline(large).has_value());

  // The limits themselves are accepted, with either sign.
  EXPECT_TRUE(outline_applies(-kOutlineScaleLimit, -kOutlinePositionLimit, kOutlinePositionLimit));
  EXPECT_FALSE(outline_applies(2e6f, 0, 0));
  EXPECT_FALSE(outline_applies(nan, 0, 0));
  EXPECT_FALSE(outline_applies(1, nan, 0));
  EXPECT_FALSE(outline_applies(1, 0, -inf));
}

}  // namespace
}  // namespace stavemoor::scenery_bake
