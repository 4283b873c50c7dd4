// JSON of the math records, the graphics parts and BSP trees.
#include <fmt/format.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "stavemoor-cli/record_json_adl.h"

namespace stavemoor::math {

using tools::f32_from_json;
using tools::f32_json;
using tools::Json;

// Components pass through f32_json on the way out and f32_from_json on the way in; the two must
// stay paired for a value to survive the round trip.
void to_json(Json& j, const Vector3& v) { j = Json::array({f32_json(v.x), f32_json(v.y), f32_json(v.z)}); }
void from_json(const Json& j, Vector3& v) {
  // The size is checked first because indexing a const JSON array past its end is undefined, not
  // an exception.
  if (j.size() != 3) throw Json::other_error::create(501, "a vector has 3 numbers", &j);
  v = {f32_from_json(j[0]), f32_from_json(j[1]), f32_from_json(j[2])};
}

// The order is w, x, y, z, so the identity is printed as 1, 0, 0, 0. Reading takes the numbers by
// position, so both directions have to change together.
void to_json(Json& j, const Quaternion& q) {
  j = Json::array({f32_json(q.w), f32_json(q.x), f32_json(q.y), f32_json(q.z)});
}
void from_json(const Json& j, Quaternion& q) {
  if (j.size() != 4) throw Json::other_error::create(501, "a quaternion has 4 numbers", &j);
  q = {f32_from_json(j[0]), f32_from_json(j[1]), f32_from_json(j[2]), f32_from_json(j[3])};
}

void to_json(Json& j, const Plane& p) { j = {{"normal", p.normal}, {"d", f32_json(p.d)}}; }
// at() throws on a missing key, so an incomplete plane is refused instead of being filled with
// zeros.
void from_json(const Json& j, Plane& p) {
  p = {j.at("normal").get<Vector3>(), f32_from_json(j.at("d"))};
}

void to_json(Json& j, const Sphere& s) { j = {{"center", s.center}, {"radius", f32_json(s.radius)}}; }
void from_json(const Json& j, Sphere& s) {
  s = {j.at("center").get<Vector3>(), f32_from_json(j.at("radius"))};
}

}  // namespace stavemoor::math

namespace stavemoor::dat::graphics {

using tools::f32_from_json;
using tools::f32_json;
using tools::Json;
namespace parts = tools::json_parts;

void to_json(Json& j, const Frame& f) { j = {{"origin", f.origin}, {"orientation", f.orientation}}; }
// Fills the frame in place: if the orientation fails to convert, the origin has already been
// overwritten.
void from_json(const Json& j, Frame& f) {
  j.at("origin").get_to(f.origin);
  j.at("orientation").get_to(f.orientation);
}

void to_json(Json& j, const Vec2Duv& uv) { j = Json::array({f32_json(uv.u), f32_json(uv.v)}); }
void from_json(const Json& j, Vec2Duv& uv) {
  if (j.size() != 2) throw Json::other_error::create(501, "a uv pair has 2 numbers", &j);
  uv = {f32_from_json(j[0]), f32_from_json(j[1])};
}

void to_json(Json& j, const SWVertex& v) {
  j = {{"origin", v.origin}, {"normal", v.normal}, {"uvs", v.uvs}};
}
void from_json(const Json& j, SWVertex& v) {
  j.at("origin").get_to(v.origin);
  j.at("normal").get_to(v.normal);
  j.at("uvs").get_to(v.uvs);
}

void to_json(Json& j, const CVertexArray& a) {
  j = {{"vertex_type", a.vertex_type},
       {"unread_vertex_count", a.unread_vertex_count},
       {"vertices", parts::keyed_json(a.vertices)}};
}
void from_json(const Json& j, CVertexArray& a) {
  j.at("vertex_type").get_to(a.vertex_type);
  j.at("unread_vertex_count").get_to(a.unread_vertex_count);
  // decltype takes the container type from the member itself, so the two cannot drift apart.
  a.vertices = parts::keyed_from<decltype(a.vertices)>(j.at("vertices"));
}

// The keys here and in from_json must match: reading uses at(), so a field written under another
// name, or left out, makes the whole polygon fail to load.
void to_json(Json& j, const Polygon& p) {
  j = {{"poly_flags", p.poly_flags},         {"side_mode", p.side_mode},
       {"pos_surface", p.pos_surface},       {"neg_surface", p.neg_surface},
       {"vertex_ids", p.vertex_ids},         {"pos_uv_indices", p.pos_uv_indices},
       {"neg_uv_indices", p.neg_uv_indices}};
}
void from_json(const Json& j, Polygon& p) {
  j.at("poly_flags").get_to(p.poly_flags);
  j.at("side_mode").get_to(p.side_mode);
  j.at("pos_surface").get_to(p.pos_surface);
  j.at("neg_surface").get_to(p.neg_surface);
  j.at("vertex_ids").get_to(p.vertex_ids);
  j.at("pos_uv_indices").get_to(p.pos_uv_indices);
  j.at("neg_uv_indices").get_to(p.neg_uv_indices);
}

}  // namespace stavemoor::dat::graphics

namespace stavemoor::dat::physics {
namespace {

using tools::Json;
namespace parts = tools::json_parts;

// Deeper trees are refused rather than nested further: printing and reading
// nested JSON recurses, and a tree's depth is bounded only by its record.
constexpr std::size_t kMaxPrintedDepth = 256;

// Indexed by the value of BspTreeKind, and from_json casts the index back, so the order must
// follow the enum. The 3 in both functions is this array's length.
constexpr const char* kKindNames[] = {"node_polygons", "leaf_polygons", "bare"};

// The type word as its four characters when they are printable, else in hex.
Json word_json(std::uint32_t word) {
  // Takes the high byte first: 0x4C454146 becomes "LEAF". One byte outside 0x20 to 0x7E sends the
  // whole word to hex, as with 0x00000001.
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return tools::hex32_json(word);
    text += c;
  }
  return text;
}
// The reverse of word_json, told apart by length: four characters are packed into a word, and text
// of another length is read as hex. A value that is not a string throws.
std::uint32_t word_from(const Json& j) {
  const std::string& text = j.get_ref<const std::string&>();
  if (text.size() != 4) return tools::hex32_from_json(j);
  std::uint32_t word = 0;
  // The first character ends up in the top byte. Without the cast, a negative char would be
  // sign-extended and set the bits above it.
  for (const char c : text) word = word << 8 | static_cast<unsigned char>(c);
  return word;
}

// Prints the node at index and, through child, its subtrees nested inside it. The root has depth 0
// and depth 256 is still accepted. The limit also ends the walk if child indices form a loop, and
// at() throws on an index outside the list.
Json node_json(const BspTree& tree, BspNodeIndex index, std::size_t depth) {
  if (depth > kMaxPrintedDepth)
    throw Json::other_error::create(
        501, fmt::format("BSP tree deeper than {} levels is not printed", kMaxPrintedDepth),
        nullptr);
  const BspNode& node = tree.nodes.at(index);
  const auto child = [&](BspNodeIndex c) { return node_json(tree, c, depth + 1); };
  if (const auto* leaf = std::get_if<BspNode::Leaf>(&node.value)) {
    return {{"type", "LEAF"},
            {"leaf_index", leaf->leaf_index},
            {"leaf_word", leaf->leaf_word},
            {"sphere", parts::optional_json(leaf->sphere)},
            {"polygons", leaf->polygons}};
  }
  if (const auto* portal = std::get_if<BspPortal>(&node.value)) {
    // Both children are printed without a test, unlike those of an inner node below, where a child
    // may be absent.
    return {{"type", "PORT"},
            {"plane", portal->plane},
            {"pos", child(portal->pos_child)},
            {"neg", child(portal->neg_child)},
            {"sphere", parts::optional_json(portal->sphere)},
            {"polygons", portal->polygons},
            {"portal_polys", [&] {
               // Each entry is a pair, portal_index then poly_id; append_node reads them back by
               // position.
               Json polys = Json::array();
               for (const PortalPoly& p : portal->portal_polys)
                 polys.push_back(Json::array({p.portal_index, p.poly_id}));
               return polys;
             }()}};
  }
  // Leaves and portals have returned above; std::get throws if the variant holds something other
  // than an inner node.
  const auto& inner = std::get<BspNode::InternalNode>(node.value);
  // An absent child is written as null, not left out, because append_node looks both keys up with
  // at().
  return {{"type", word_json(inner.node_type)},
          {"plane", inner.plane},
          {"pos", inner.pos_child ? child(*inner.pos_child) : Json(nullptr)},
          {"neg", inner.neg_child ? child(*inner.neg_child) : Json(nullptr)},
          {"sphere", parts::optional_json(inner.sphere)},
          {"polygons", inner.polygons}};
}

// Appends the node and its subtrees in the order the decoder lists them:
// the node, then its positive subtree, then its negative one.
BspNodeIndex append_node(const Json& j, BspTree& tree, std::size_t depth) {
  // The same limit as in node_json, so a tree that can be printed is not refused for its depth
  // when read back.
  if (depth > kMaxPrintedDepth)
    throw Json::other_error::create(501, "BSP tree nested too deep", &j);
  // Taken before the push, so it is the position this node is about to get.
  const auto index = static_cast<BspNodeIndex>(tree.nodes.size());
  const std::uint32_t type = word_from(j.at("type"));
  // A leaf has no children, so it can be stored complete at once, without a placeholder.
  if (type == kLeafWord) {
    BspNode::Leaf leaf;
    j.at("leaf_index").get_to(leaf.leaf_index);
    j.at("leaf_word").get_to(leaf.leaf_word);
    leaf.sphere = parts::optional_from<math::Sphere>(j.at("sphere"));
    j.at("polygons").get_to(leaf.polygons);
    tree.nodes.push_back({std::move(leaf)});
    return index;
  }
  tree.nodes.push_back({BspNode::Leaf{}});  // its place in pre-order, filled below
  if (type == kPortalWord) {
    // Built in a local and stored by index at the end: the recursive calls push to tree.nodes,
    // which may move its elements, so a reference to the placeholder could dangle.
    BspPortal portal;
    j.at("plane").get_to(portal.plane);
    // The positive side must be read first to keep the order: if the portal is node 0 and its
    // positive subtree has three nodes, they take 1 to 3 and the negative one starts at 4.
    portal.pos_child = append_node(j.at("pos"), tree, depth + 1);
    portal.neg_child = append_node(j.at("neg"), tree, depth + 1);
    portal.sphere = parts::optional_from<math::Sphere>(j.at("sphere"));
    j.at("polygons").get_to(portal.polygons);
    for (const Json& p : j.at("portal_polys"))
      portal.portal_polys.push_back({p.at(0).get<std::uint16_t>(), p.at(1).get<std::uint16_t>()});
    tree.nodes[index].value = std::move(portal);
    return index;
  }
  BspNode::InternalNode inner;
  inner.node_type = type;
  j.at("plane").get_to(inner.plane);
  // at() has just shown that the key exists, which j["pos"] on a const object requires. A null
  // leaves the child unset.
  if (!j.at("pos").is_null()) inner.pos_child = append_node(j["pos"], tree, depth + 1);
  if (!j.at("neg").is_null()) inner.neg_child = append_node(j["neg"], tree, depth + 1);
  inner.sphere = parts::optional_from<math::Sphere>(j.at("sphere"));
  j.at("polygons").get_to(inner.polygons);
  tree.nodes[index].value = std::move(inner);
  return index;
}

}  // namespace

void to_json(Json& j, const BspTree& tree) {
  // The remainder keeps the lookup inside kKindNames whatever value kind holds. The root is node
  // 0, and a tree without nodes is written with a null root.
  j = {{"kind", kKindNames[static_cast<std::size_t>(tree.kind) % 3]},
       {"root", tree.nodes.empty() ? Json(nullptr) : node_json(tree, 0, 0)}};
}

void from_json(const Json& j, BspTree& tree) {
  const std::string& kind = j.at("kind").get_ref<const std::string&>();
  // Clears old nodes first: append_node numbers from the current size, and the root has to get
  // index 0, where to_json starts.
  tree = {};
  bool known = false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (kind == kKindNames[k]) tree.kind = static_cast<BspTreeKind>(k), known = true;
  }
  if (!known) throw Json::other_error::create(501, "unknown BSP tree kind " + kind, &j);
  // A null root leaves the node list empty, matching what to_json writes for such a tree. The
  // returned index is not needed, since it is 0.
  if (!j.at("root").is_null()) append_node(j["root"], tree, 0);
}

}  // namespace stavemoor::dat::physics
