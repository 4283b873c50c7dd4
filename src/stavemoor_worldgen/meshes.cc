/*
 * Grows one model per id: a random stream seeded from the world seed and the id first sets a
 * vertex budget, then a recipe for the model's kind adds boxes, roofs and surfaces of revolution
 * to a MeshBuilder. make_gfx_obj copies the result into the record, turns its faces into polygons,
 * and builds a BSP tree over them and, for some solid models, another over a thinned subset. The
 * trees name polygons by position in the list they were built from, which must match the polygon
 * keys in the record. One stream feeds the whole model, so adding or moving a draw changes what is
 * drawn after it.
 */
#include "meshes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <vector>

#include "rng.h"
#include "stavemoor_dat_writer/bsp_encoder.h"
#include "trig.h"

namespace stavemoor::worldgen {
namespace {

using dat::file_type::GfxObj;
using dat::graphics::Polygon;
using dat::graphics::SWVertex;
using dat::physics::BspNode;
using dat::physics::BspNodeIndex;
using dat::physics::BspTree;
using dat::physics::BspTreeKind;
using math::Vector3;

// Reached by padding: make_gfx_obj adds boxes of 8 vertices until the mesh has this many, so a
// mesh of 18 ends with 26.
constexpr std::size_t kMinVertices = 20;
// Applied by cutting: vertices from index 500 on are left out, together with the faces that use
// them.
constexpr std::size_t kMaxVertices = 500;

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A zero vector has no direction and becomes straight up. The test is written as !(len > 0) so
// that a NaN length takes that path too.
Vector3 normalised(Vector3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len > 0)) return {0, 0, 1};
  return {v.x / len, v.y / len, v.z / len};
}

// Corner indices into the builder's positions, three or four of them in order around the face.
struct Face {
  std::vector<std::uint16_t> vertices;
  bool double_sided = false;
};

// Vertices and faces of one object, built shape by shape.
class MeshBuilder {
 public:
  std::size_t vertex_count() const { return positions_.size(); }
  const std::vector<Vector3>& positions() const { return positions_; }
  const std::vector<Vector3>& normals() const { return normals_; }
  const std::vector<Face>& faces() const { return faces_; }

  // A surface of revolution about the vertical axis through `base`: one ring
  // of `segments` vertices per profile point (radius, height), a single pole
  // vertex where the radius is 0. `jitter` roughens each ring vertex.
  void revolve(Vector3 base, std::span<const std::pair<float, float>> profile, int segments,
               double jitter, bool double_sided, Rng& rng) {
    std::vector<std::pair<std::size_t, int>> rings;  // first vertex, vertex count
    // Normals point away from this spot on the axis, half as high as the last profile point. The
    // profile must therefore have at least one point.
    const Vector3 centre{base.x, base.y, base.z + profile.back().second / 2};
    for (const auto& [radius, height] : profile) {
      const int count = radius > 0 ? segments : 1;
      rings.emplace_back(positions_.size(), count);
      for (int s = 0; s < count; ++s) {
        const SinCos sc = sin_cos(2 * kPi * s / segments);
        // With jitter 0.25 a draw of 0 gives 0.875 of the radius and a draw of 0.5 leaves it
        // unchanged. A pole stays on the axis because its radius is 0, but it still uses up a
        // draw.
        const double r = radius * (1 + jitter * (rng.unit() - 0.5));
        add_vertex({static_cast<float>(base.x + r * sc.cos),
                    static_cast<float>(base.y + r * sc.sin), base.z + height},
                   centre);
      }
    }
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
      const auto [a0, an] = rings[i];
      const auto [b0, bn] = rings[i + 1];
      // Two poles in a row span no area, so there is nothing to join.
      if (an == 1 && bn == 1) continue;
      for (int s = 0; s < segments; ++s) {
        const int t = (s + 1) % segments;
        // A pole has one vertex that stands in for the whole ring, so k is ignored there.
        auto at = [](std::size_t first, int n, int k) {
          return static_cast<std::uint16_t>(first + (n == 1 ? 0 : k));
        };
        // Built as a quad first; next to a pole two neighbouring corners coincide and one is
        // removed, leaving a triangle. With 6 segments, the pole at vertex 0 and the ring at 1 to
        // 6, the last step (s = 5, t = 0) gives 0, 0, 1, 6 and then 0, 1, 6.
        Face face{{at(a0, an, s), at(a0, an, t), at(b0, bn, t), at(b0, bn, s)}, double_sided};
        if (an == 1) face.vertices.erase(face.vertices.begin());
        if (bn == 1) face.vertices.pop_back();
        faces_.push_back(std::move(face));
      }
    }
  }

  // An axis-aligned box, turned by `yaw` degrees about its own centre.
  void box(Vector3 lo, Vector3 hi, double yaw) {
    const Vector3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const SinCos sc = sin_cos(yaw * kPi / 180);
    const auto first = static_cast<std::uint16_t>(positions_.size());
    // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus
    // high x, low y, high z, and 0 to 3 form the bottom. kQuads relies on this numbering and lists
    // each side counterclockwise as seen from outside.
    for (int k = 0; k < 8; ++k) {
      const double dx = ((k & 1) ? hi.x : lo.x) - centre.x;
      const double dy = ((k & 2) ? hi.y : lo.y) - centre.y;
      add_vertex({static_cast<float>(centre.x + dx * sc.cos - dy * sc.sin),
                  static_cast<float>(centre.y + dx * sc.sin + dy * sc.cos), (k & 4) ? hi.z : lo.z},
                 centre);
    }
    static constexpr std::uint16_t kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                   {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& quad : kQuads) {
      Face face;
      for (std::uint16_t v : quad) face.vertices.push_back(static_cast<std::uint16_t>(first + v));
      faces_.push_back(std::move(face));
    }
  }

  // A gabled roof over the rectangle lo..hi at height `eaves`, ridge along x.
  void roof(Vector3 lo, Vector3 hi, float eaves, float ridge) {
    // Only x and y of lo and hi are used. Each gable end adds its low-y eave, high-y eave and
    // ridge point, so 0 to 2 lie at lo.x and 3 to 5 at hi.x.
    const auto first = static_cast<std::uint16_t>(positions_.size());
    const float mid_y = (lo.y + hi.y) / 2;
    const Vector3 centre{(lo.x + hi.x) / 2, mid_y, eaves};
    for (float x : {lo.x, hi.x}) {
      add_vertex({x, lo.y, eaves}, centre);
      add_vertex({x, hi.y, eaves}, centre);
      add_vertex({x, mid_y, ridge}, centre);
    }
    auto f = [&](std::initializer_list<int> v) {
      Face face;
      for (int k : v) face.vertices.push_back(static_cast<std::uint16_t>(first + k));
      faces_.push_back(std::move(face));
    };
    // Two slopes, two gable triangles and the underside, in terms of that numbering.
    f({0, 2, 5, 3});
    f({1, 4, 5, 2});
    f({0, 1, 2});
    f({3, 5, 4});
    f({0, 3, 4, 1});
  }

 private:
  // Positions and normals grow together here, so one index serves both. The normal runs from the
  // shape's centre through the vertex and is shared by the faces that meet there, rather than
  // being perpendicular to any of them.
  void add_vertex(Vector3 p, Vector3 centre) {
    positions_.push_back(p);
    normals_.push_back(normalised(sub(p, centre)));
  }

  std::vector<Vector3> positions_;
  std::vector<Vector3> normals_;
  std::vector<Face> faces_;
};

// Skewed towards the low end (median about 80): most objects are modest.
double skewed(Rng& rng, double lo, double hi) {
  // Cubing pulls draws down: for the range 20 to 500, u = 0.5 gives 80 and u = 0.9 gives about
  // 370.
  const double u = rng.unit();
  return lo + (hi - lo) * u * u * u;
}

// Vertex budget between 20 and 500.
std::size_t vertex_budget(Rng& rng) { return saturating_cast<std::size_t>(skewed(rng, 20, 500)); }

// A sphere-like profile of `rings` interior rings between two poles.
std::vector<std::pair<float, float>> dome(int rings, float radius, float height, float squash) {
  std::vector<std::pair<float, float>> profile{{0.0f, 0.0f}};
  // Dividing by rings + 1 keeps i short of both poles. With 3 rings the angles are 45, 90 and 135
  // degrees: radii 0.71, 1 and 0.71 of the full one, at 0.15, 0.5 and 0.85 of the height.
  for (int i = 1; i <= rings; ++i) {
    const SinCos sc = sin_cos(kPi * i / (rings + 1));
    profile.emplace_back(static_cast<float>(radius * sc.sin),
                         static_cast<float>(height * (1 - sc.cos) / 2 * squash));
  }
  profile.emplace_back(0.0f, height * squash);
  return profile;
}

// Segments and rings for a dome of about `budget` vertices.
std::pair<int, int> dome_grid(std::size_t budget, Rng& rng) {
  // Needs a budget of at least 6, or the upper bound of the clamp would fall below 3; the callers
  // pass 12 or more. Two vertices are set aside for the poles: budget 80 with 10 segments gives 78
  // / 10 = 7 rings and 72 vertices.
  const int segments = std::clamp(rng.range(6, 16), 3, static_cast<int>(budget / 2));
  const int rings =
      std::max(1, static_cast<int>((budget - 2) / static_cast<std::size_t>(segments)));
  return {segments, rings};
}

void make_tree(MeshBuilder& m, std::size_t budget, Rng& rng) {
  const float height = rng.uniformf(3, 14);
  const float trunk = rng.uniformf(0.15, 0.7);
  const int trunk_segments = rng.range(5, 8);
  // The trunk is an open tube up to 0.45 of the height, while the crown starts at 0.35, so they
  // overlap. At height 10 the trunk ends at 4.5 and the crown spans 3.5 to 10.
  const std::pair<float, float> trunk_profile[] = {{trunk * 1.2f, 0.0f}, {trunk, height * 0.45f}};
  m.revolve({0, 0, 0}, trunk_profile, trunk_segments, 0.1, false, rng);
  // The comparison comes first because the subtraction is unsigned and would wrap if the trunk had
  // used up the budget. The crown gets at least 12, so a tree with a very small budget may exceed
  // it.
  const std::size_t left = budget > m.vertex_count() + 12 ? budget - m.vertex_count() : 12;
  const auto [segments, rings] = dome_grid(left, rng);
  const float crown = rng.uniformf(1.2, 5.0);
  m.revolve({0, 0, height * 0.35f}, dome(rings, crown, height * 0.65f, 1.0f), segments, 0.25, true,
            rng);
}

void make_rock(MeshBuilder& m, std::size_t budget, Rng& rng) {
  const auto [segments, rings] = dome_grid(budget, rng);
  const auto radius = static_cast<float>(skewed(rng, 0.4, 6.0));
  // Starting a fifth of the radius below the ground makes the rock look embedded. Radius 2 with
  // squash 0.5 reaches from -0.4 to 1.0.
  m.revolve({0, 0, -radius * 0.2f}, dome(rings, radius, radius * 1.4f, rng.uniformf(0.5, 1.0)),
            segments, 0.45, false, rng);
}

void make_bush(MeshBuilder& m, std::size_t budget, Rng& rng) {
  const int clumps = rng.range(1, 3);
  for (int c = 0; c < clumps; ++c) {
    // Clumps share the budget equally, but not below the 12 that dome_grid can work with; three
    // clumps on a budget of 20 therefore exceed it slightly.
    const auto [segments, rings] = dome_grid(std::max<std::size_t>(budget / clumps, 12), rng);
    const float radius = rng.uniformf(0.4, 1.8);
    m.revolve({rng.uniformf(-0.8, 0.8), rng.uniformf(-0.8, 0.8), 0},
              dome(rings, radius, radius * 1.5f, 0.8f), segments, 0.35, true, rng);
  }
}

void make_prop(MeshBuilder& m, std::size_t budget, Rng& rng) {
  switch (rng.below(3)) {
    case 0: {  // a fence run: posts and rails
      // A post and a rail have 8 vertices each, hence 16 per post. The last post has no rail, so a
      // budget of 80 gives 5 posts and 72 vertices.
      const int posts = std::clamp(static_cast<int>(budget / 16), 2, 12);
      const float spacing = rng.uniformf(1.5, 3.0);
      const float half = spacing * static_cast<float>(posts - 1) / 2;
      for (int p = 0; p < posts; ++p) {
        const float x = -half + spacing * static_cast<float>(p);
        m.box({x - 0.1f, -0.1f, 0}, {x + 0.1f, 0.1f, 1.4f}, 0);
        if (p + 1 < posts) m.box({x, -0.05f, 0.9f}, {x + spacing, 0.05f, 1.05f}, 0);
      }
      break;
    }
    case 1: {  // a stack of crates and barrels
      const int items = std::clamp(static_cast<int>(budget / 12), 1, 20);
      for (int i = 0; i < items; ++i) {
        const float s = rng.uniformf(0.3, 1.0);
        const float x = rng.uniformf(-1.5, 1.5), y = rng.uniformf(-1.5, 1.5);
        // A cube of side 2s standing on the ground, so items may overlap but do not rest on one
        // another.
        m.box({x - s, y - s, 0}, {x + s, y + s, 2 * s}, rng.uniform(0, 90));
      }
      break;
    }
    default: {  // a well or a post: a short, coarse revolution
      // The profile below has four rings, so a quarter of the budget goes to each, within 5 to 24
      // segments.
      const int segments = std::clamp(static_cast<int>(budget / 4), 5, 24);
      const float r = rng.uniformf(0.3, 1.5);
      // Goes up the outside, in over the rim and back down to the ground. The last step descends,
      // which turns the faces of the inner wall towards the axis.
      const std::pair<float, float> profile[] = {
          {r, 0.0f}, {r, 0.8f}, {r * 0.8f, 0.9f}, {r * 0.8f, 0.0f}};
      m.revolve({0, 0, 0}, profile, segments, 0.05, false, rng);
      break;
    }
  }
}

void make_building_part(MeshBuilder& m, std::size_t budget, Rng& rng) {
  const float w = rng.uniformf(3, 10), d = rng.uniformf(3, 8), h = rng.uniformf(3, 7);
  const float t = 0.3f;
  // Four thin boxes form the walls, overlapping at the corners. With the roof they use 4 * 8 + 6 =
  // 38 vertices, which is why make_gfx_obj raises a building's budget to at least 60.
  m.box({-w, -d, 0}, {w, -d + t, h}, 0);
  m.box({-w, d - t, 0}, {w, d, h}, 0);
  m.box({-w, -d, 0}, {-w + t, d, h}, 0);
  m.box({w - t, -d, 0}, {w, d, h}, 0);
  m.roof({-w - 0.5f, -d - 0.5f, 0}, {w + 0.5f, d + 0.5f, 0}, h, h + rng.uniformf(1.5, 4));
  // Furnishings and beams fill the rest of the budget.
  while (m.vertex_count() + 8 <= budget) {
    // Centres keep 1 unit from the outer wall faces. As w and d are at least 3, the range cannot
    // turn inside out.
    const float x = rng.uniformf(-w + 1, w - 1), y = rng.uniformf(-d + 1, d - 1);
    const float s = rng.uniformf(0.2, 1.0);
    m.box({x - s, y - s, 0}, {x + s, y + s, rng.uniformf(0.5, h)}, rng.uniform(0, 90));
  }
}

}  // namespace

namespace {

// Splits polygon sets at the median centroid along their widest axis, as a
// client's modelling tools do, into the two tree kinds a GfxObj stores.
class BspBuilder {
 public:
  // Keeps references to both lists, so they must outlive the builder. Each polygon needs at least
  // one vertex, since its centroid is a mean over its corners.
  BspBuilder(BspTreeKind kind, const std::vector<Vector3>& positions,
             const std::vector<std::vector<std::uint16_t>>& polygons)
      : positions_(positions), polygons_(polygons) {
    tree_.kind = kind;
    for (const auto& poly : polygons) {
      Vector3 c{};
      for (std::uint16_t v : poly)
        c = {c.x + positions[v].x, c.y + positions[v].y, c.z + positions[v].z};
      const auto n = static_cast<float>(poly.size());
      centroids_.push_back({c.x / n, c.y / n, c.z / n});
    }
  }

  // Moves the tree out, so a builder serves for one build. Polygon indices are 16-bit, and the
  // root is node 0 because add stores a node before its children.
  BspTree build() && {
    std::vector<std::uint16_t> keys(polygons_.size());
    std::iota(keys.begin(), keys.end(), std::uint16_t{0});
    add(keys, 0);
    return std::move(tree_);
  }

 private:
  static float axis_value(Vector3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

  math::Sphere bounds(std::span<const std::uint16_t> keys) const {
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (std::uint16_t k : keys)
      for (std::uint16_t v : polygons_[k]) {
        const Vector3 p = positions_[v];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    // The sphere sits at the middle of the bounding box and reaches the farthest vertex. With no
    // keys the two limits cancel out, giving the origin and radius 0.
    const Vector3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    float radius2 = 0;
    for (std::uint16_t k : keys)
      for (std::uint16_t v : polygons_[k]) {
        const Vector3 d = sub(positions_[v], centre);
        radius2 = std::max(radius2, d.x * d.x + d.y * d.y + d.z * d.z);
      }
    return {centre, std::sqrt(radius2)};
  }

  BspNodeIndex leaf(std::span<const std::uint16_t> keys) {
    BspNode::Leaf leaf;
    // Leaves are numbered in the order they are made, positive side first. In a node-polygon tree
    // they carry nothing but this number.
    leaf.leaf_index = next_leaf_++;
    if (tree_.kind == BspTreeKind::kLeafPolygons) {
      leaf.leaf_word = 1;
      leaf.sphere = bounds(keys);
      leaf.polygons.assign(keys.begin(), keys.end());
    }
    tree_.nodes.push_back({leaf});
    return static_cast<BspNodeIndex>(tree_.nodes.size() - 1);
  }

  // Sorts `keys` along the widest axis of their centroids (ties by key, so
  // the order is the same with every standard library) and returns the axis.
  int sort_widest(std::span<std::uint16_t> keys) const {
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (std::uint16_t k : keys) {
      const Vector3 c = centroids_[k];
      lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
      hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    const Vector3 extent = sub(hi, lo);
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0
                     : extent.y >= extent.z                       ? 1
                                                                  : 2;
    std::sort(keys.begin(), keys.end(), [&](std::uint16_t a, std::uint16_t b) {
      const float va = axis_value(centroids_[a], axis), vb = axis_value(centroids_[b], axis);
      return va != vb ? va < vb : a < b;
    });
    return axis;
  }

  // Sorts its span in place and hands the two parts to the children, so no keys are copied between
  // levels. In a leaf-polygon tree 10 keys split 5 and 5, then 2 and 3, which are small enough for
  // leaves.
  BspNodeIndex add(std::span<std::uint16_t> keys, int depth) {
    const bool leaf_polygons = tree_.kind == BspTreeKind::kLeafPolygons;
    if (leaf_polygons && (keys.size() <= 4 || depth >= 16)) return leaf(keys);

    const int axis = keys.empty() ? 2 : sort_widest(keys);
    const std::size_t mid = keys.size() / 2;
    BspNode::InternalNode node;
    node.node_type = dat_writer::internal_node_word(true, true);
    const float split = keys.empty() ? 0.0f : axis_value(centroids_[keys[mid]], axis);
    // The plane passes through the median centroid; the distance is negated because points on it
    // satisfy normal * p + d = 0.
    node.plane = {{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f},
                  -split};
    // Computed before any polygon is set aside, so it encloses the node's own polygons and both
    // subtrees.
    node.sphere = bounds(keys);
    std::span<std::uint16_t> below = keys.first(mid), above = keys.subspan(mid);
    if (!leaf_polygons) {
      // Node-polygon trees keep the polygons nearest the plane on the node itself.
      if (keys.size() <= 3) {
        node.polygons.assign(keys.begin(), keys.end());
        above = below = {};
      } else {
        // The median polygon lies at the plane and stays here. Of 10 keys, 5 go below, 1 stays and
        // 4 go above, so the sets shrink at each level and the recursion ends.
        node.polygons.push_back(above.front());
        above = above.subspan(1);
      }
    }
    // The index is fixed before the recursion appends more nodes, so a parent precedes its
    // children.
    const auto index = static_cast<BspNodeIndex>(tree_.nodes.size());
    tree_.nodes.push_back({node});
    const BspNodeIndex pos = above.empty() ? leaf({}) : add(above, depth + 1);
    const BspNodeIndex neg = below.empty() ? leaf({}) : add(below, depth + 1);
    // Looked up again by index: the recursive calls have appended to nodes, which can move its
    // storage, and `node` itself was only the source of a copy.
    auto& stored = std::get<BspNode::InternalNode>(tree_.nodes[index].value);
    stored.pos_child = pos;
    stored.neg_child = neg;
    return index;
  }

  const std::vector<Vector3>& positions_;
  const std::vector<std::vector<std::uint16_t>>& polygons_;
  std::vector<Vector3> centroids_;
  BspTree tree_;
  std::uint32_t next_leaf_ = 0;
};

constexpr std::uint32_t kSurfaceBase = 0x08000000;

}  // namespace

GfxObj make_gfx_obj(const WorldPlan& plan, std::uint32_t id) {
  // The stream depends on seed and id alone, so records can be made singly and in any sequence.
  Rng rng = stream(plan.options.seed, Stream::kGfxObj, id);
  const ModelKind kind = plan.gfx_kind(id);
  const std::size_t budget = vertex_budget(rng);
  MeshBuilder mesh;
  switch (kind) {
    case ModelKind::kBuilding:
      make_building_part(mesh, std::max<std::size_t>(budget, 60), rng);
      break;
    case ModelKind::kTree:
      make_tree(mesh, budget, rng);
      break;
    case ModelKind::kRock:
      make_rock(mesh, budget, rng);
      break;
    case ModelKind::kBush:
      make_bush(mesh, budget, rng);
      break;
    case ModelKind::kProp:
      make_prop(mesh, budget, rng);
      break;
  }
  // Small shapes get a few stones at their foot, up to the least a model has.
  while (mesh.vertex_count() < kMinVertices) {
    const float x = rng.uniformf(-1, 1), y = rng.uniformf(-1, 1), s = rng.uniformf(0.05, 0.2);
    mesh.box({x - s, y - s, 0}, {x + s, y + s, s}, rng.uniform(0, 90));
  }

  GfxObj obj;
  obj.id = id;
  obj.flags = GfxObj::kHasPolygonsA;
  const bool solid =
      kind == ModelKind::kBuilding || kind == ModelKind::kRock || kind == ModelKind::kProp;
  // Buildings get this part without a draw, rocks and props in 60 percent of cases, trees and
  // bushes not at all. The chance is drawn for rocks and props only.
  if (kind == ModelKind::kBuilding || (solid && rng.chance(0.6)))
    obj.flags |= GfxObj::kHasPolygonsB;
  if (rng.chance(0.05)) {
    obj.flags |= GfxObj::kHasExtraId;
    obj.extra_id = 0x0D000000 + rng.below(2000);
  }
  const int surface_count = rng.range(1, 4);
  for (int s = 0; s < surface_count; ++s) obj.surfaces.push_back(kSurfaceBase + rng.below(6000));

  const std::size_t vertices = std::min(mesh.vertex_count(), kMaxVertices);
  const int uv_sets = rng.chance(0.1) ? 2 : 1;
  float top = 0;
  for (std::size_t v = 0; v < vertices; ++v) {
    SWVertex vertex;
    vertex.origin = mesh.positions()[v];
    vertex.normal = mesh.normals()[v];
    for (int u = 0; u < uv_sets; ++u)
      vertex.uvs.push_back({rng.uniformf(0, 1), rng.uniformf(0, 1)});
    top = std::max(top, vertex.origin.z);
    obj.vertex_array.vertices.emplace(static_cast<std::uint16_t>(v), std::move(vertex));
  }

  std::vector<std::vector<std::uint16_t>> drawn;
  for (const Face& face : mesh.faces()) {
    // A face with a cut-off corner would point at a vertex the record lacks.
    if (std::any_of(face.vertices.begin(), face.vertices.end(),
                    [&](std::uint16_t v) { return v >= vertices; }))
      continue;
    Polygon poly;
    poly.side_mode = face.double_sided ? Polygon::kSideModeWithNegUvs : 0u;
    poly.pos_surface = static_cast<std::uint16_t>(rng.below(surface_count));
    poly.vertex_ids = face.vertices;
    poly.neg_surface = face.double_sided ? poly.pos_surface : 0;
    if (rng.chance(0.05)) poly.poly_flags |= Polygon::kNoPosUvs;
    if (poly.has_pos_uvs(face.vertices.size())) poly.pos_uv_indices.assign(face.vertices.size(), 0);
    // The back side uses the last uv set, which is a set of its own only when there are two. The
    // flags and side mode are filled in above because these tests ask the polygon itself.
    if (poly.has_neg_uvs(face.vertices.size()))
      poly.neg_uv_indices.assign(face.vertices.size(), static_cast<std::uint8_t>(uv_sets - 1));
    // The key is the position in `drawn`, which counts kept faces only. Skipped faces leave no
    // gap, and the keys match those in bsp_a.
    obj.polygons_a.emplace(static_cast<std::uint16_t>(drawn.size()), std::move(poly));
    drawn.push_back(face.vertices);
  }
  obj.bsp_a = BspBuilder(GfxObj::kBspAKind, mesh.positions(), drawn).build();
  // Half the height above the ground; `top` starts at 0, so parts below ground do not count.
  obj.ref_point = {0, 0, top / 2};

  if (obj.flags & GfxObj::kHasPolygonsB) {
    // Collision polygons: a coarser subset of the drawn ones, without uvs.
    std::vector<std::vector<std::uint16_t>> solid_polys;
    // Takes every second drawn polygon and numbers the result afresh: 9 drawn ones give 0, 2, 4,
    // 6, 8 as keys 0 to 4. bsp_b must be built from solid_polys for its keys to agree.
    for (std::size_t i = 0; i < drawn.size(); i += 2) {
      Polygon poly;
      poly.poly_flags = Polygon::kNoPosUvs | Polygon::kNoNegUvs;
      poly.side_mode = 1;
      poly.vertex_ids = drawn[i];
      obj.polygons_b.emplace(static_cast<std::uint16_t>(solid_polys.size()), std::move(poly));
      solid_polys.push_back(drawn[i]);
    }
    obj.bsp_b = BspBuilder(GfxObj::kBspBKind, mesh.positions(), solid_polys).build();
  }
  return obj;
}

}  // namespace stavemoor::worldgen
