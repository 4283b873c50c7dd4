// Encoder of BSP trees, the mirror of BspNode::read. Like the reader it walks
// the tree with an explicit stack, so any depth can be written.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/physics.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat_writer {

// The tree from nodes[0], each node before its subtrees and its trailing
// fields after them; the nodes may sit in any order in the list. Fails when a
// child index is out of range, a node is reached twice or never, an internal
// node's word disagrees with its children (or is "LEAF"/"PORT"), or a node's
// optional fields disagree with the tree's kind (a field the kind does not
// store would be lost).
[[nodiscard]] Result<void> write_bsp_tree(ByteWriter& out, const dat::physics::BspTree& tree);
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(const dat::physics::BspTree& tree);

// The word of an internal node with the given children: "BPIN", "BPIn", "BpIN" or "BpIn".
std::uint32_t internal_node_word(bool has_pos, bool has_neg);

}  // namespace stavemoor::dat_writer
