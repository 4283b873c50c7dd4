/*
 * Rebuilds a BSP tree from its stored pre-order sequence into a flat node list. TreeReader reads
 * the head of a node, appends it to the list and keeps it on a stack while its children are read,
 * then reads its trailing fields and drops it. The tree kind chosen by the caller decides which
 * optional fields are taken from the stream, so a wrong kind shifts every read after the first
 * optional field.
 */
#include "stavemoor/dat/physics.h"

#include "math_readers.h"
#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::physics {
namespace {

constexpr std::uint64_t kPortalPolySize = 4;

DecodeResult<std::vector<std::uint16_t>> read_polygon_ids(Cursor& c, std::uint32_t count) {
  return read_list(c, count, 2, [](Cursor& in) { return in.read_u16(); });
}

// A node whose children or trailing fields are still to be read.
struct OpenNode {
  // An index and not a pointer, because the node list reallocates as it grows.
  BspNodeIndex node;
  // Each flag is cleared just before its child is read; once both are false, only the trailer
  // remains.
  bool pos_pending;
  bool neg_pending;
};

// Good for one read, which moves the finished tree out. For a root with two leaves the order is
// head 0, leaf 1, leaf 2, trailer 0.
class TreeReader {
 public:
  TreeReader(Cursor& cursor, BspTreeKind kind) : c_(cursor) { tree_.kind = kind; }

  // The stored pre-order walk with an explicit stack of open nodes.
  DecodeResult<BspTree> read() {
    // A leaf as root leaves the stack empty, so the loop is skipped and the tree has one node.
    STAVEMOOR_RETURN_IF_ERROR(read_head());
    while (!open_.empty()) {
      OpenNode& top = open_.back();
      // Copied out because read_head may push onto open_ and leave `top` dangling. The pending
      // flag is cleared before that call for the same reason.
      const BspNodeIndex parent = top.node;
      if (top.pos_pending || top.neg_pending) {
        // The positive child goes first, as its whole subtree is stored ahead of the negative one.
        const bool pos = top.pos_pending;
        (pos ? top.pos_pending : top.neg_pending) = false;
        STAVEMOOR_ASSIGN_OR_RETURN(const BspNodeIndex child, read_head());
        // The parent is looked up again by index, after the push that may have moved it. If the
        // child is open it is now on top of the stack, so its subtree is finished before this
        // parent gets another turn.
        link(tree_.nodes[parent], pos, child);
        continue;
      }
      open_.pop_back();
      STAVEMOOR_RETURN_IF_ERROR(read_trailer(tree_.nodes[parent]));
    }
    // tree_ is a member, so without the move the whole node list would be copied.
    return std::move(tree_);
  }

 private:
  BspTreeKind kind() const { return tree_.kind; }

  // Reads a node up to its children: the whole of a leaf, the type word and
  // plane of the others, which stay open until their trailers are read.
  DecodeResult<BspNodeIndex> read_head() {
    // The size before the push is the position the node will take. Nodes are appended before their
    // children are read, which keeps the root at 0.
    const auto index = static_cast<BspNodeIndex>(tree_.nodes.size());
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t word, c_.read_u32());
    if (word == kLeafWord) {
      STAVEMOOR_ASSIGN_OR_RETURN(BspNode::Leaf leaf, read_leaf());
      tree_.nodes.push_back(BspNode{std::move(leaf)});
      return index;
    }
    STAVEMOOR_ASSIGN_OR_RETURN(const math::Plane plane, read_plane(c_));
    if (word == kPortalWord) {
      BspPortal portal;
      portal.plane = plane;
      tree_.nodes.push_back(BspNode{std::move(portal)});
      open_.push_back({index, true, true});
      return index;
    }
    BspNode::InternalNode node;
    node.node_type = word;
    node.plane = plane;
    tree_.nodes.push_back(BspNode{std::move(node)});
    // A word with no children still opens the node: the next turn of the loop goes straight to its
    // trailer.
    const BspChildren children = internal_children(word);
    open_.push_back({index, children.pos, children.neg});
    return index;
  }

  DecodeResult<BspNode::Leaf> read_leaf() {
    BspNode::Leaf leaf;
    STAVEMOOR_ASSIGN_OR_RETURN(leaf.leaf_index, c_.read_u32());
    // For the other kinds the leaf ends here, after 8 bytes including its type word, with no
    // sphere and no polygons.
    if (!leaf_has_extras(kind())) return leaf;
    STAVEMOOR_ASSIGN_OR_RETURN(leaf.leaf_word, c_.read_u32());
    STAVEMOOR_ASSIGN_OR_RETURN(leaf.sphere, read_sphere(c_));
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c_.read_u32());
    STAVEMOOR_ASSIGN_OR_RETURN(leaf.polygons, read_polygon_ids(c_, count));
    return leaf;
  }

  // Leaves never enter the stack, so a parent is one of these two types.
  static void link(BspNode& parent, bool pos, BspNodeIndex child) {
    if (auto* node = std::get_if<BspNode::InternalNode>(&parent.value)) {
      (pos ? node->pos_child : node->neg_child) = child;
    } else if (auto* portal = std::get_if<BspPortal>(&parent.value)) {
      (pos ? portal->pos_child : portal->neg_child) = child;
    }
  }

  // Kind 2 reads nothing here. Kind 1 reads a sphere for internal nodes and nothing for portals.
  DecodeResult<void> read_trailer(BspNode& node) {
    if (auto* internal = std::get_if<BspNode::InternalNode>(&node.value)) {
      if (internal_has_sphere(kind())) {
        STAVEMOOR_ASSIGN_OR_RETURN(internal->sphere, read_sphere(c_));
      }
      if (internal_has_polygons(kind())) {
        STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c_.read_u32());
        STAVEMOOR_ASSIGN_OR_RETURN(internal->polygons, read_polygon_ids(c_, count));
      }
    } else if (auto* portal = std::get_if<BspPortal>(&node.value)) {
      if (portal_has_extras(kind())) {
        // Both counts come before both lists.
        STAVEMOOR_ASSIGN_OR_RETURN(portal->sphere, read_sphere(c_));
        STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_polygons, c_.read_u32());
        STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_portals, c_.read_u32());
        STAVEMOOR_ASSIGN_OR_RETURN(portal->polygons, read_polygon_ids(c_, num_polygons));
        STAVEMOOR_ASSIGN_OR_RETURN(portal->portal_polys,
                                   read_list(c_, num_portals, kPortalPolySize, PortalPoly::read));
      }
    }
    return {};
  }

  Cursor& c_;
  BspTree tree_;
  std::vector<OpenNode> open_;
};

}  // namespace

// "BPIN" gives both children, "BPnn" only the positive, "BpIN" only the negative and "Bpnn" none.
// The third character must be valid but does not affect the result.
BspChildren internal_children(std::uint32_t node_type) {
  const auto c0 = static_cast<char>(node_type >> 24);
  const auto c1 = static_cast<char>(node_type >> 16);
  const auto c2 = static_cast<char>(node_type >> 8);
  const auto c3 = static_cast<char>(node_type);
  const bool well_formed =
      c0 == 'B' && (c1 == 'P' || c1 == 'p') && (c2 == 'I' || c2 == 'n') && (c3 == 'N' || c3 == 'n');
  if (!well_formed) return {};
  return {c1 == 'P', c3 == 'N'};
}

DecodeResult<PortalPoly> PortalPoly::read(Cursor& c) {
  PortalPoly p;
  STAVEMOOR_ASSIGN_OR_RETURN(p.portal_index, field(c.read_u16(), "portal_index", "PortalPoly"));
  STAVEMOOR_ASSIGN_OR_RETURN(p.poly_id, field(c.read_u16(), "poly_id", "PortalPoly"));
  return p;
}

// On success the cursor stands just behind the root's last field.
DecodeResult<BspTree> BspNode::read(Cursor& cursor, BspTreeKind kind) {
  return TreeReader(cursor, kind).read();
}

}  // namespace stavemoor::dat::physics
