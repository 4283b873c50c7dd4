// Binary space partitioning trees of a GfxObj. A tree is stored as a pre-order
// node sequence: each node's children sit complete between its plane and its
// trailing fields. Decoded trees keep their nodes in one flat list (pre-order,
// root first) linked by index, so neither reading nor destroying a tree
// recurses, however deep it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat::physics {

// Decides which optional fields the nodes carry; the caller names it and every
// node of the tree shares it.
enum class BspTreeKind : std::uint8_t {
  kNodePolygons = 0,  // internal and portal nodes: sphere and polygons (portals: portal_polys)
  kLeafPolygons = 1,  // leaves: leaf_word, sphere and polygons; internal nodes: sphere
  kBare = 2,          // the common fields only
};

constexpr bool leaf_has_extras(BspTreeKind k) { return k == BspTreeKind::kLeafPolygons; }
constexpr bool internal_has_sphere(BspTreeKind k) { return k != BspTreeKind::kBare; }
constexpr bool internal_has_polygons(BspTreeKind k) { return k == BspTreeKind::kNodePolygons; }
constexpr bool portal_has_extras(BspTreeKind k) { return k == BspTreeKind::kNodePolygons; }

// A node's u32 type word, characters named from the most significant byte down
// ("LEAF" is 0x4C454146, stored as the bytes 46 41 45 4C).
constexpr std::uint32_t type_word(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}
inline constexpr std::uint32_t kLeafWord = type_word("LEAF");
inline constexpr std::uint32_t kPortalWord = type_word("PORT");

// The children an internal node's word announces. A well-formed word is 'B',
// 'P'|'p', 'I'|'n', 'N'|'n': 'P' brings the positive child, 'N' the negative
// one. Any other word is an internal node with no children.
struct BspChildren {
  bool pos = false;
  bool neg = false;
};
STAVEMOOR_EXPORT BspChildren internal_children(std::uint32_t node_type);

using BspNodeIndex = std::uint32_t;  // position in BspTree::nodes

// 4 bytes: portal_index then poly_id.
struct STAVEMOOR_EXPORT PortalPoly {
  std::uint16_t portal_index = 0;
  std::uint16_t poly_id = 0;
  friend bool operator==(const PortalPoly&, const PortalPoly&) = default;

  [[nodiscard]] static DecodeResult<PortalPoly> read(Cursor& cursor);
};

struct BspPortal {
  math::Plane plane;
  BspNodeIndex pos_child = 0;  // both children are always present
  BspNodeIndex neg_child = 0;
  std::optional<math::Sphere> sphere;  // kind 0 only, as are the two lists
  std::vector<std::uint16_t> polygons;
  std::vector<PortalPoly> portal_polys;
  friend bool operator==(const BspPortal&, const BspPortal&) = default;
};

struct BspTree;

struct STAVEMOOR_EXPORT BspNode {
  struct Leaf {
    std::uint32_t leaf_index = 0;
    std::uint32_t leaf_word = 0;  // kind 1 only, as are sphere and polygons
    std::optional<math::Sphere> sphere;
    std::vector<std::uint16_t> polygons;
    friend bool operator==(const Leaf&, const Leaf&) = default;
  };

  struct InternalNode {
    std::uint32_t node_type = 0;  // the type word as read
    math::Plane plane;
    std::optional<BspNodeIndex> pos_child;
    std::optional<BspNodeIndex> neg_child;
    std::optional<math::Sphere> sphere;   // kinds 0 and 1
    std::vector<std::uint16_t> polygons;  // kind 0
    friend bool operator==(const InternalNode&, const InternalNode&) = default;
  };

  std::variant<Leaf, InternalNode, BspPortal> value;
  friend bool operator==(const BspNode&, const BspNode&) = default;

  // Reads one node with its whole subtree, depth-first in stored order but
  // without recursion: the depth is bounded only by the record's size.
  [[nodiscard]] static DecodeResult<BspTree> read(Cursor& cursor, BspTreeKind kind);
};

struct BspTree {
  BspTreeKind kind = BspTreeKind::kBare;
  std::vector<BspNode> nodes;  // pre-order as stored; nodes[0] is the root
  friend bool operator==(const BspTree&, const BspTree&) = default;
};

}  // namespace stavemoor::dat::physics
