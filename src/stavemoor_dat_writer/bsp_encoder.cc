/*
 * Encodes a binary space partitioning tree into the byte layout that the tree reader decodes.
 * TreeWriter walks the nodes from index 0 with an explicit stack, checks each one and writes its
 * head, then its subtrees, then its trailer. The checks refuse trees whose fields, type words or
 * links would be lost or misread on the way back. Because checking and writing alternate, a failed
 * call can leave partial output in the caller's ByteWriter.
 */
#include "stavemoor_dat_writer/bsp_encoder.h"

#include <fmt/format.h>

#include "encoder_support.h"

namespace stavemoor::dat_writer {
namespace {

using dat::physics::BspNode;
using dat::physics::BspNodeIndex;
using dat::physics::BspPortal;
using dat::physics::BspTree;
using dat::physics::BspTreeKind;

// Present exactly when the kind stores it; an empty list stands for "not stored".
Result<void> check_fields(bool stored, const std::optional<math::Sphere>& sphere, bool lists_empty,
                          BspNodeIndex index) {
  // A stored sphere has no way to say "absent", so it must be there; a stored list may be empty
  // and is written with count 0.
  if (sphere.has_value() != stored)
    return encode_failure(fmt::format("BSP node {}: sphere {} but the tree kind {} it", index,
                                      sphere ? "present" : "absent",
                                      stored ? "stores" : "does not store"));
  if (!stored && !lists_empty)
    return encode_failure(fmt::format("BSP node {} has lists the tree kind does not store", index));
  return {};
}

// Writes no count: portals put two counts before their first list, so callers write them.
void write_ids(ByteWriter& out, const std::vector<std::uint16_t>& ids) {
  for (std::uint16_t id : ids) out.u16(id);
}

class TreeWriter {
 public:
  TreeWriter(ByteWriter& out, const BspTree& tree)
      : out_(out), tree_(tree), reached_(tree.nodes.size(), false) {}

  Result<void> write() {
    if (tree_.nodes.empty()) return encode_failure("BSP tree has no nodes");
    // A node is visited twice: first to write its head and queue its children,
    // then, after both subtrees, to write its trailer.
    std::vector<std::pair<BspNodeIndex, bool>> stack{{0, false}};
    std::size_t written = 0;
    while (!stack.empty()) {
      // Copied out, because the pop below destroys the stack element.
      const auto [index, trailer] = stack.back();
      stack.pop_back();
      if (trailer) {
        // The index was range-checked when this node's head was written.
        write_trailer(tree_.nodes[index]);
        continue;
      }
      if (index >= tree_.nodes.size())
        return encode_failure(fmt::format("BSP child index {} is out of range", index));
      // Catches both loops and shared subtrees, and so guarantees that the walk ends.
      if (reached_[index])
        return encode_failure(fmt::format("BSP node {} is reached twice", index));
      reached_[index] = true;
      ++written;
      const BspNode& node = tree_.nodes[index];
      STAVEMOOR_RETURN_IF_ERROR(check(node, index));
      write_head(node);
      // A leaf is complete after its head and has neither children nor a trailer.
      if (std::holds_alternative<BspNode::Leaf>(node.value)) continue;
      // Pushed in reverse of the stored order. For a root 0 with children 1 (positive) and 2
      // (negative), the output is head 0, subtree 1, subtree 2, trailer 0.
      stack.emplace_back(index, true);
      const auto [pos, neg] = children(node);
      if (neg) stack.emplace_back(*neg, false);
      if (pos) stack.emplace_back(*pos, false);
    }
    // Unreached nodes would be missing from the output without notice, so they count as an error.
    if (written != tree_.nodes.size())
      return encode_failure(fmt::format("BSP tree has {} nodes not reachable from the root",
                                        tree_.nodes.size() - written));
    return {};
  }

 private:
  BspTreeKind kind() const { return tree_.kind; }

  static std::pair<std::optional<BspNodeIndex>, std::optional<BspNodeIndex>> children(
      const BspNode& node) {
    if (const auto* portal = std::get_if<BspPortal>(&node.value))
      return {portal->pos_child, portal->neg_child};
    // Leaves were skipped by the caller; std::get would throw on one.
    const auto& internal = std::get<BspNode::InternalNode>(node.value);
    return {internal.pos_child, internal.neg_child};
  }

  // Must pass before the node is written, since write_head and write_trailer dereference the
  // optional spheres without testing them.
  Result<void> check(const BspNode& node, BspNodeIndex index) const {
    if (const auto* leaf = std::get_if<BspNode::Leaf>(&node.value)) {
      const bool stored = leaf_has_extras(kind());
      // A nonzero word would be dropped by this tree kind and come back as something else.
      if (!stored && leaf->leaf_word != 0)
        return encode_failure(
            fmt::format("BSP node {}: leaf_word is not stored in this tree kind", index));
      return check_fields(stored, leaf->sphere, leaf->polygons.empty(), index);
    }
    if (const auto* portal = std::get_if<BspPortal>(&node.value)) {
      return check_fields(portal_has_extras(kind()), portal->sphere,
                          portal->polygons.empty() && portal->portal_polys.empty(), index);
    }
    const auto& internal = std::get<BspNode::InternalNode>(node.value);
    // The reader tells node types apart by this word alone, so such a node would be read as a leaf
    // or a portal.
    if (internal.node_type == dat::physics::kLeafWord ||
        internal.node_type == dat::physics::kPortalWord)
      return encode_failure(fmt::format(
          "BSP node {}: an internal node cannot use the word 0x{:08X}", index, internal.node_type));
    // The reader learns from the word which children follow; a mismatch would shift everything
    // after this node.
    const auto announced = dat::physics::internal_children(internal.node_type);
    if (announced.pos != internal.pos_child.has_value() ||
        announced.neg != internal.neg_child.has_value())
      return encode_failure(fmt::format("BSP node {}: word 0x{:08X} disagrees with its children",
                                        index, internal.node_type));
    STAVEMOOR_RETURN_IF_ERROR(
        check_fields(internal_has_sphere(kind()), internal.sphere, true, index));
    if (!internal_has_polygons(kind()) && !internal.polygons.empty())
      return encode_failure(
          fmt::format("BSP node {} has polygons the tree kind does not store", index));
    return {};
  }

  // Writes what precedes the children: all of a leaf, but only the word and plane of other nodes.
  void write_head(const BspNode& node) {
    if (const auto* leaf = std::get_if<BspNode::Leaf>(&node.value)) {
      out_.u32(dat::physics::kLeafWord);
      out_.u32(leaf->leaf_index);
      if (!leaf_has_extras(kind())) return;
      out_.u32(leaf->leaf_word);
      out_.sphere(*leaf->sphere);
      out_.u32(static_cast<std::uint32_t>(leaf->polygons.size()));
      write_ids(out_, leaf->polygons);
    } else if (const auto* portal = std::get_if<BspPortal>(&node.value)) {
      out_.u32(dat::physics::kPortalWord);
      out_.plane(portal->plane);
    } else {
      const auto& internal = std::get<BspNode::InternalNode>(node.value);
      out_.u32(internal.node_type);
      out_.plane(internal.plane);
    }
  }

  void write_trailer(const BspNode& node) {
    if (const auto* portal = std::get_if<BspPortal>(&node.value)) {
      if (!portal_has_extras(kind())) return;
      out_.sphere(*portal->sphere);
      out_.u32(static_cast<std::uint32_t>(portal->polygons.size()));
      // Both counts precede both lists, in the order the reader expects.
      out_.u32(static_cast<std::uint32_t>(portal->portal_polys.size()));
      write_ids(out_, portal->polygons);
      for (const auto& poly : portal->portal_polys) {
        out_.u16(poly.portal_index);
        out_.u16(poly.poly_id);
      }
      return;
    }
    // Only portals and internal nodes are queued for a trailer, so this cannot meet a leaf.
    const auto& internal = std::get<BspNode::InternalNode>(node.value);
    if (internal_has_sphere(kind())) out_.sphere(*internal.sphere);
    if (internal_has_polygons(kind())) {
      out_.u32(static_cast<std::uint32_t>(internal.polygons.size()));
      write_ids(out_, internal.polygons);
    }
  }

  ByteWriter& out_;
  const BspTree& tree_;
  // One flag per node, set when its head is about to be written.
  std::vector<bool> reached_;
};

}  // namespace

Result<void> write_bsp_tree(ByteWriter& out, const BspTree& tree) {
  return TreeWriter(out, tree).write();
}

Result<std::vector<std::uint8_t>> encode(const BspTree& tree) {
  ByteWriter out;
  // On failure the local writer is dropped, so the caller sees no partial bytes.
  STAVEMOOR_RETURN_IF_ERROR(write_bsp_tree(out, tree));
  return std::move(out).take();
}

std::uint32_t internal_node_word(bool has_pos, bool has_neg) {
  using dat::physics::type_word;
  if (has_pos) return has_neg ? type_word("BPIN") : type_word("BPIn");
  return has_neg ? type_word("BpIN") : type_word("BpIn");
}

}  // namespace stavemoor::dat_writer
