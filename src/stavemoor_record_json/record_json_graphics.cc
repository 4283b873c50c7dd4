// JSON of the math records, the graphics parts and BSP trees.
#include <fmt/format.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "json_fields.h"
#include "stavemoor/record_json/record_json_adl.h"

namespace stavemoor::record_json {
namespace {

// Reads exactly N floats; decode throws when the list has another length, so the callers can index
// without checking.
template <std::size_t N>
std::array<float, N> f32_array_from(const Json& j) {
  std::array<float, N> values{};
  json_fields::decode<json_fields::F32Codec>(j, values);
  return values;
}

}  // namespace
}  // namespace stavemoor::record_json

namespace stavemoor::math {

using record_json::Json;
using namespace record_json::json_fields;

// A list of three instead of an object, each component going through the f32 codec so that its
// bits survive.
void to_json(Json& j, const Vector3& v) { j = encode<F32Codec>(std::array{v.x, v.y, v.z}); }
void from_json(const Json& j, Vector3& v) {
  const auto a = record_json::f32_array_from<3>(j);
  v = {a[0], a[1], a[2]};
}

// The scalar part w comes first, and from_json fills the quaternion in the same order; the two
// must change together.
void to_json(Json& j, const Quaternion& q) { j = encode<F32Codec>(std::array{q.w, q.x, q.y, q.z}); }
void from_json(const Json& j, Quaternion& q) {
  const auto a = record_json::f32_array_from<4>(j);
  q = {a[0], a[1], a[2], a[3]};
}

// The normal can be a plain field because Vector3 converts itself bit for bit; the bare float d
// would not compile as one.
constexpr auto kPlane =
    std::tuple{plain_field("normal", &Plane::normal), f32_field("d", &Plane::d)};
constexpr auto kSphere =
    std::tuple{plain_field("center", &Sphere::center), f32_field("radius", &Sphere::radius)};

void to_json(Json& j, const Plane& v) { write_fields(j, v, kPlane); }
void from_json(const Json& j, Plane& v) { read_fields(j, v, kPlane); }
void to_json(Json& j, const Sphere& v) { write_fields(j, v, kSphere); }
void from_json(const Json& j, Sphere& v) { read_fields(j, v, kSphere); }

}  // namespace stavemoor::math

namespace stavemoor::dat::graphics {

using record_json::Json;
using namespace record_json::json_fields;

constexpr auto kFrame = std::tuple{plain_field("origin", &Frame::origin),
                                   plain_field("orientation", &Frame::orientation)};
constexpr auto kVertex =
    std::tuple{plain_field("origin", &SWVertex::origin), plain_field("normal", &SWVertex::normal),
               plain_field("uvs", &SWVertex::uvs)};
// Each vertex entry carries its table number as "key" beside the vertex's own fields. Reading a
// vertex back ignores that extra key, since read_fields looks only for the keys it lists.
constexpr auto kVertexArray =
    std::tuple{plain_field("vertex_type", &CVertexArray::vertex_type),
               plain_field("unread_vertex_count", &CVertexArray::unread_vertex_count),
               keyed_field("vertices", &CVertexArray::vertices)};
constexpr auto kPolygon = std::tuple{plain_field("poly_flags", &Polygon::poly_flags),
                                     plain_field("side_mode", &Polygon::side_mode),
                                     plain_field("pos_surface", &Polygon::pos_surface),
                                     plain_field("neg_surface", &Polygon::neg_surface),
                                     plain_field("vertex_ids", &Polygon::vertex_ids),
                                     plain_field("pos_uv_indices", &Polygon::pos_uv_indices),
                                     plain_field("neg_uv_indices", &Polygon::neg_uv_indices)};

void to_json(Json& j, const Frame& v) { write_fields(j, v, kFrame); }
void from_json(const Json& j, Frame& v) { read_fields(j, v, kFrame); }
// Written as the list [u, v], without keys.
void to_json(Json& j, const Vec2Duv& uv) { j = encode<F32Codec>(std::array{uv.u, uv.v}); }
void from_json(const Json& j, Vec2Duv& uv) {
  const auto a = record_json::f32_array_from<2>(j);
  uv = {a[0], a[1]};
}
void to_json(Json& j, const SWVertex& v) { write_fields(j, v, kVertex); }
void from_json(const Json& j, SWVertex& v) { read_fields(j, v, kVertex); }
void to_json(Json& j, const CVertexArray& v) { write_fields(j, v, kVertexArray); }
void from_json(const Json& j, CVertexArray& v) { read_fields(j, v, kVertexArray); }
void to_json(Json& j, const Polygon& v) { write_fields(j, v, kPolygon); }
void from_json(const Json& j, Polygon& v) { read_fields(j, v, kPolygon); }

}  // namespace stavemoor::dat::graphics

namespace stavemoor::dat::physics {
namespace {

using record_json::Json;
using record_json::json_fields::decode;
using record_json::json_fields::encode;
using record_json::json_fields::PlainCodec;

// Deeper trees are refused rather than nested further: printing and reading
// nested JSON recurses, and a tree's depth is bounded only by its record.
constexpr std::size_t kMaxPrintedDepth = 256;

// Indexed by the value of BspTreeKind when writing, and the position is cast back to the enum when
// reading, so the order must follow the enum.
constexpr const char* kKindNames[] = {"node_polygons", "leaf_polygons", "bare"};

// The type word as its four characters when they are printable, else in hex.
Json word_json(std::uint32_t word) {
  std::string text;
  // Takes the most significant byte first: 0x4C454146 gives 4C, 45, 41, 46, which is "LEAF".
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    // Bytes from 0x80 up fail either way: where char is signed they are negative and below 0x20,
    // where it is unsigned they exceed 0x7E.
    if (c < 0x20 || c > 0x7E) return record_json::hex32_json(word);
    text += c;
  }
  return text;
}
std::uint32_t word_from(const Json& j) {
  const std::string& text = j.get_ref<const std::string&>();
  // The length tells the two forms apart, as hex32_json writes ten characters.
  if (text.size() != 4) return record_json::hex32_from_json(j);
  std::uint32_t word = 0;
  // Reverses word_json: "PORT" grows from 0x50 through 0x504F and 0x504F52 to 0x504F5254. The cast
  // to unsigned char keeps a high byte from sign-extending over the bytes already gathered.
  for (const char c : text) word = word << 8 | static_cast<unsigned char>(c);
  return word;
}

[[noreturn]] void too_deep(const Json* j) {
  throw Json::other_error::create(
      501, fmt::format("BSP tree deeper than {} levels is not printed", kMaxPrintedDepth), j);
}

Json node_json(const BspTree& tree, BspNodeIndex index, std::size_t depth) {
  // The root has depth 0, so a node at depth 256 is still printed and one at 257 throws. This also
  // ends the recursion should child indices form a loop.
  if (depth > kMaxPrintedDepth) too_deep(nullptr);
  const BspNode& node = tree.nodes.at(index);
  const auto child = [&](std::optional<BspNodeIndex> c) {
    return c ? node_json(tree, *c, depth + 1) : Json(nullptr);
  };
  // The node's variant decides the shape of the object; a leaf has no plane and no "pos" or "neg"
  // keys. Spheres go through encode, which writes an absent optional as null.
  if (const auto* leaf = std::get_if<BspNode::Leaf>(&node.value)) {
    return {{"type", "LEAF"},
            {"leaf_index", leaf->leaf_index},
            {"leaf_word", leaf->leaf_word},
            {"sphere", encode<PlainCodec>(leaf->sphere)},
            {"polygons", leaf->polygons}};
  }
  if (const auto* portal = std::get_if<BspPortal>(&node.value)) {
    // Each entry is the pair [portal_index, poly_id], which append_node reads back by position.
    Json polys = Json::array();
    for (const PortalPoly& p : portal->portal_polys)
      polys.push_back(Json::array({p.portal_index, p.poly_id}));
    return {{"type", "PORT"},
            {"plane", portal->plane},
            {"pos", child(portal->pos_child)},
            {"neg", child(portal->neg_child)},
            {"sphere", encode<PlainCodec>(portal->sphere)},
            {"polygons", portal->polygons},
            {"portal_polys", std::move(polys)}};
  }
  const auto& inner = std::get<BspNode::InternalNode>(node.value);
  // The node's own type word is written, not a fixed name, so that reading can restore it exactly.
  return {{"type", word_json(inner.node_type)},
          {"plane", inner.plane},
          {"pos", child(inner.pos_child)},
          {"neg", child(inner.neg_child)},
          {"sphere", encode<PlainCodec>(inner.sphere)},
          {"polygons", inner.polygons}};
}

// Appends the node and its subtrees in the order the decoder lists them:
// the node, then its positive subtree, then its negative one.
BspNodeIndex append_node(const Json& j, BspTree& tree, std::size_t depth) {
  if (depth > kMaxPrintedDepth) too_deep(&j);
  // The node's index is the list's size before it is added; it is returned so that the parent can
  // link to it. A root with two leaves gets 0, its positive leaf 1 and its negative leaf 2.
  const auto index = static_cast<BspNodeIndex>(tree.nodes.size());
  const std::uint32_t type = word_from(j.at("type"));
  if (type == kLeafWord) {
    BspNode::Leaf leaf;
    j.at("leaf_index").get_to(leaf.leaf_index);
    j.at("leaf_word").get_to(leaf.leaf_word);
    decode<PlainCodec>(j.at("sphere"), leaf.sphere);
    j.at("polygons").get_to(leaf.polygons);
    tree.nodes.push_back({std::move(leaf)});
    return index;
  }
  tree.nodes.push_back({BspNode::Leaf{}});  // its place in pre-order, filled below
  const auto child = [&](const char* key) -> std::optional<BspNodeIndex> {
    // at() throws when the key is missing, which has to be ruled out first: operator[] on a const
    // Json requires the key to exist.
    if (j.at(key).is_null()) return std::nullopt;
    return append_node(j[key], tree, depth + 1);
  };
  if (type == kPortalWord) {
    BspPortal portal;
    j.at("plane").get_to(portal.plane);
    // Declarators are evaluated from left to right, so the whole positive subtree is appended
    // before the negative one, as pre-order demands.
    const auto pos = child("pos"), neg = child("neg");
    if (!pos || !neg) throw Json::other_error::create(501, "a portal node has both children", &j);
    portal.pos_child = *pos, portal.neg_child = *neg;
    decode<PlainCodec>(j.at("sphere"), portal.sphere);
    j.at("polygons").get_to(portal.polygons);
    for (const Json& p : j.at("portal_polys"))
      portal.portal_polys.push_back({p.at(0).get<std::uint16_t>(), p.at(1).get<std::uint16_t>()});
    // Looked up again by index because appending the children may have reallocated the node list;
    // a reference taken before the recursion could dangle.
    tree.nodes[index].value = std::move(portal);
    return index;
  }
  BspNode::InternalNode inner;
  inner.node_type = type;
  j.at("plane").get_to(inner.plane);
  // These two statements must stay in this order, or the indices would no longer follow pre-order.
  inner.pos_child = child("pos");
  inner.neg_child = child("neg");
  decode<PlainCodec>(j.at("sphere"), inner.sphere);
  j.at("polygons").get_to(inner.polygons);
  tree.nodes[index].value = std::move(inner);
  return index;
}

}  // namespace

// Node 0 is the root, which append_node guarantees for trees read back from JSON. A tree without
// nodes has a null root.
void to_json(Json& j, const BspTree& tree) {
  j = {{"kind", kKindNames[static_cast<std::size_t>(tree.kind) % 3]},
       {"root", tree.nodes.empty() ? Json(nullptr) : node_json(tree, 0, 0)}};
}

void from_json(const Json& j, BspTree& tree) {
  const std::string& kind = j.at("kind").get_ref<const std::string&>();
  // Emptied first so that the root lands at index 0 and no nodes of an earlier value remain. After
  // an exception the tree may be left partly filled.
  tree = {};
  bool known = false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (kind == kKindNames[k]) tree.kind = static_cast<BspTreeKind>(k), known = true;
  }
  if (!known) throw Json::other_error::create(501, "unknown BSP tree kind " + kind, &j);
  // A null root leaves the node list empty, mirroring to_json.
  if (!j.at("root").is_null()) append_node(j["root"], tree, 0);
}

}  // namespace stavemoor::dat::physics
