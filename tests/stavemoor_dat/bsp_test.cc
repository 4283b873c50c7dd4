/*
 * Exercises the BSP tree reader and the matching encoder on hand-built bytes and on trees built in
 * memory. A byte buffer goes through read_tree, which yields a flat node vector and the stop
 * position of the cursor, and dat_writer::encode turns such a tree back into bytes for comparison.
 * The three tree kinds share one node order but differ in which spheres and polygon lists they
 * store, so several tests loop over the kinds. Nodes are stored parent first, then the positive
 * and the negative child, and a node's trailer follows its children.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "stavemoor/dat/physics.h"
#include "stavemoor_dat_writer/bsp_encoder.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::dat::physics {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dat_writer::ByteWriter;
using testing::context_lines;
using testing::in;
using testing::prefix;
using Leaf = BspNode::Leaf;
using InternalNode = BspNode::InternalNode;

constexpr std::uint8_t kFiller = 0xEE;  // bytes after a tree must stay unread
const math::Plane kPlane{{0, 0, 1}, -2.5f};
const math::Sphere kSphere{{1, 2, 3}, 4};

// Reports the end position even when the read fails, because the cursor is queried before the
// result is looked at. The tree is not checked here; callers must test it before they use it.
DecodeResult<BspTree> read_tree(const Bytes& bytes, BspTreeKind kind,
                                std::uint64_t* end = nullptr) {
  Cursor cursor(bytes);
  auto tree = BspNode::read(cursor, kind);
  if (end) *end = cursor.position();
  return tree;
}

// Takes the writer by value so that its buffer can be moved out. The eight extra bytes let a test
// tell a reader that stops at the tree's end from one that runs on to the end of the buffer.
Bytes with_filler(ByteWriter out) {
  Bytes bytes = std::move(out).take();
  bytes.insert(bytes.end(), 8, kFiller);
  return bytes;
}

TEST(BspTest, NodeSizesPerKind) {
  struct Case {
    std::string name;
    BspTreeKind kind;
    Bytes bytes;
    std::uint64_t size;
  };
  auto leaf = [](BspTreeKind kind, ByteWriter& w) {
    w.u32(kLeafWord);
    w.u32(7);
    // Only kind 1 leaves go on past the index: 4 + 4 bytes, then 4 for the leaf word, 16 for the
    // sphere and 4 for an empty polygon count, 32 in all.
    if (kind != BspTreeKind::kLeafPolygons) return;
    w.u32(9);
    w.sphere(kSphere);
    w.u32(0);
  };
  auto bpnn = [&](BspTreeKind kind) {
    ByteWriter w;
    w.u32(type_word("Bpnn"));
    w.plane(kPlane);
    // Word and plane take 20 bytes in each kind. The sphere adds 16 for kinds 0 and 1, and the
    // polygon count adds 4 for kind 0, which gives the 40, 36 and 20 expected below.
    if (kind != BspTreeKind::kBare) w.sphere(kSphere);
    if (kind == BspTreeKind::kNodePolygons) w.u32(0);
    return with_filler(std::move(w));
  };
  auto portal = [&](BspTreeKind kind) {
    ByteWriter w;
    w.u32(kPortalWord);
    w.plane(kPlane);
    leaf(kind, w);
    leaf(kind, w);
    // A portal carries a trailer only in kind 0. In kind 1 it has no sphere of its own, unlike an
    // internal node of that kind, so its size is the 20-byte head plus two 32-byte leaves.
    if (kind == BspTreeKind::kNodePolygons) {
      // Trailer with k = 1, m = 2: sphere, both counts, then both lists (34 bytes).
      w.sphere(kSphere);
      w.u32(1);
      w.u32(2);
      w.u16(0x11);
      w.u16(1), w.u16(2), w.u16(3), w.u16(4);
    }
    return with_filler(std::move(w));
  };
  auto lone_leaf = [&](BspTreeKind kind) {
    ByteWriter w;
    leaf(kind, w);
    return with_filler(std::move(w));
  };
  const Case cases[] = {
      {"kind 0 leaf", BspTreeKind::kNodePolygons, lone_leaf(BspTreeKind::kNodePolygons), 8},
      {"kind 1 leaf", BspTreeKind::kLeafPolygons, lone_leaf(BspTreeKind::kLeafPolygons), 32},
      {"kind 2 leaf", BspTreeKind::kBare, lone_leaf(BspTreeKind::kBare), 8},
      {"kind 0 Bpnn", BspTreeKind::kNodePolygons, bpnn(BspTreeKind::kNodePolygons), 40},
      {"kind 1 Bpnn", BspTreeKind::kLeafPolygons, bpnn(BspTreeKind::kLeafPolygons), 36},
      {"kind 2 Bpnn", BspTreeKind::kBare, bpnn(BspTreeKind::kBare), 20},
      {"kind 0 PORT", BspTreeKind::kNodePolygons, portal(BspTreeKind::kNodePolygons), 20 + 16 + 34},
      {"kind 1 PORT", BspTreeKind::kLeafPolygons, portal(BspTreeKind::kLeafPolygons), 20 + 64},
      {"kind 2 PORT", BspTreeKind::kBare, portal(BspTreeKind::kBare), 20 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t end = 0;
    auto tree = read_tree(c.bytes, c.kind, &end);
    ASSERT_TRUE(tree) << tree.error().to_string();
    EXPECT_EQ(end, c.size);
    // The re-encoded tree is the same bytes.
    auto again = dat_writer::encode(*tree);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, prefix(c.bytes, c.size));
  }
}

TEST(BspTest, KindZeroPortalTrailerOrder) {
  ByteWriter w;
  w.u32(kPortalWord);
  w.plane(kPlane);
  for (int i = 0; i < 2; ++i) w.u32(kLeafWord), w.u32(i);
  w.sphere(kSphere);
  w.u32(1), w.u32(2);
  w.u16(0x11);
  w.u16(1), w.u16(2), w.u16(3), w.u16(4);
  auto tree = read_tree(w.data(), BspTreeKind::kNodePolygons);
  ASSERT_TRUE(tree) << tree.error().to_string();
  ASSERT_EQ(tree->nodes.size(), 3u);
  const auto& portal = std::get<BspPortal>(tree->nodes[0].value);
  EXPECT_EQ(portal.pos_child, 1u);
  EXPECT_EQ(portal.neg_child, 2u);
  EXPECT_EQ(portal.sphere, kSphere);
  EXPECT_EQ(portal.polygons, (std::vector<std::uint16_t>{0x11}));
  EXPECT_EQ(portal.portal_polys, (std::vector<PortalPoly>{{1, 2}, {3, 4}}));
  EXPECT_EQ(std::get<Leaf>(tree->nodes[2].value).leaf_index, 1u);
}

TEST(BspTest, TypeWordRule) {
  struct Case {
    std::uint32_t word;
    bool pos, neg;
  };
  const Case cases[] = {
      {type_word("BPIN"), true, true},   {type_word("BPnN"), true, true},
      {type_word("BPIn"), true, false},  {type_word("BPnn"), true, false},
      {type_word("BpIN"), false, true},  {type_word("BpnN"), false, true},
      {type_word("BpIn"), false, false}, {type_word("Bpnn"), false, false},
      {type_word("BPIx"), false, false}, {type_word("XXXX"), false, false},
      {type_word("LEAK"), false, false}, {type_word("bPIN"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.word);
    const BspChildren children = internal_children(c.word);
    EXPECT_EQ(children.pos, c.pos);
    EXPECT_EQ(children.neg, c.neg);
  }
  // The first letter sits in the highest byte: 0x4C is L and 0x46 is F.
  EXPECT_EQ(type_word("LEAF"), 0x4C454146u);
  // Both BPIn and BPnn read as positive child only, so the encoder has to settle on one; it picks
  // the spelling with I.
  EXPECT_EQ(dat_writer::internal_node_word(true, false), type_word("BPIn"));
  EXPECT_EQ(dat_writer::internal_node_word(false, true), type_word("BpIN"));
}

TEST(BspTest, UnknownWordIsChildlessAndTheNextNodeFollowsItsTrailer) {
  // Kind 1 "BPIN" whose positive child has an unknown word: that child is its
  // word, plane and sphere; the negative leaf starts right after it.
  ByteWriter w;
  w.u32(type_word("BPIN"));
  w.plane(kPlane);
  w.u32(type_word("BPIx"));
  w.plane(kPlane);
  w.sphere({{9, 9, 9}, 9});
  w.u32(kLeafWord), w.u32(5), w.u32(6), w.sphere(kSphere), w.u32(1), w.u16(0x33);
  // The root's own sphere comes last, after both subtrees, so a reader that took it early would
  // misplace the second child.
  w.sphere(kSphere);
  const Bytes bytes = with_filler(std::move(w));
  std::uint64_t end = 0;
  auto tree = read_tree(bytes, BspTreeKind::kLeafPolygons, &end);
  ASSERT_TRUE(tree) << tree.error().to_string();
  EXPECT_EQ(end, bytes.size() - 8);
  ASSERT_EQ(tree->nodes.size(), 3u);
  const auto& root = std::get<InternalNode>(tree->nodes[0].value);
  EXPECT_EQ(root.pos_child, 1u);
  EXPECT_EQ(root.neg_child, 2u);
  const auto& odd = std::get<InternalNode>(tree->nodes[1].value);
  EXPECT_EQ(odd.node_type, type_word("BPIx"));
  EXPECT_FALSE(odd.pos_child || odd.neg_child);
  EXPECT_EQ(odd.sphere, (math::Sphere{{9, 9, 9}, 9}));
  const auto& leaf = std::get<Leaf>(tree->nodes[2].value);
  EXPECT_EQ(leaf.leaf_word, 6u);
  EXPECT_EQ(leaf.polygons, (std::vector<std::uint16_t>{0x33}));
}

// A tree of every node variant that the kind can hold, built for the encoder.
BspTree sample_tree(BspTreeKind kind) {
  const bool kind0 = kind == BspTreeKind::kNodePolygons;
  const bool kind1 = kind == BspTreeKind::kLeafPolygons;
  auto leaf = [&](std::uint32_t index) {
    Leaf l{index, 0, std::nullopt, {}};
    if (kind1) l = Leaf{index, index * 10, kSphere, {std::uint16_t(index), 2, 3}};
    return BspNode{l};
  };
  auto internal = [&](const char(&word)[5], std::optional<BspNodeIndex> pos,
                      std::optional<BspNodeIndex> neg) {
    InternalNode n{type_word(word), kPlane, pos, neg, std::nullopt, {}};
    if (kind != BspTreeKind::kBare) n.sphere = kSphere;
    if (kind0) n.polygons = {4, 5};
    return BspNode{n};
  };
  BspPortal portal{kPlane, 2, 3, std::nullopt, {}, {}};
  if (kind0) portal = BspPortal{kPlane, 2, 3, kSphere, {7}, {{1, 2}, {3, 4}}};
  // Nodes sit in the order the reader numbers them, each parent before its positive and then its
  // negative subtree, so that a decoded tree can compare equal to this one. Spheres and lists are
  // filled only where the kind stores them, since the encoder refuses extras.
  BspTree tree{kind, {}};
  tree.nodes = {internal("BPnN", 1, 4),
                BspNode{portal},
                leaf(1),
                leaf(2),
                internal("BpIN", std::nullopt, 5),
                internal("XXXX", std::nullopt, std::nullopt)};
  return tree;
}

TEST(BspTest, EveryKindRoundTripsAndEveryTruncationFails) {
  for (BspTreeKind kind :
       {BspTreeKind::kNodePolygons, BspTreeKind::kLeafPolygons, BspTreeKind::kBare}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const BspTree tree = sample_tree(kind);
    auto bytes = dat_writer::encode(tree);
    ASSERT_TRUE(bytes) << bytes.error().message();
    std::uint64_t end = 0;
    EXPECT_EQ(read_tree(*bytes, kind, &end).value(), tree);
    EXPECT_EQ(end, bytes->size());
    // Each strict prefix is tried, down to zero bytes. No byte of an encoded tree is optional, so
    // a cut anywhere has to end in the end-of-data error and never in a smaller tree.
    for (std::size_t n = 0; n < bytes->size(); ++n) {
      auto cut = read_tree(prefix(*bytes, n), kind);
      ASSERT_FALSE(cut) << "length " << n;
      EXPECT_EQ(cut.error().kind(), DecodeErrorKind::kEndOfData);
    }
  }
}

TEST(BspTest, ShortPortalPolyNamesItsField) {
  auto bytes = dat_writer::encode(sample_tree(BspTreeKind::kNodePolygons)).value();
  // Root head, portal head, two 8-byte leaves, then the portal's 34-byte
  // trailer, which ends with the poly_id of its second PortalPoly.
  const std::size_t after_portal = 20 + 20 + 8 + 8 + 34;
  // The sum is 90 bytes, so the cut at 89 leaves one byte of the two that the last poly_id needs.
  auto cut = read_tree(prefix(bytes, after_portal - 1), BspTreeKind::kNodePolygons);
  ASSERT_FALSE(cut);
  EXPECT_EQ(context_lines(cut.error()), (std::vector<std::string>{in("poly_id", "PortalPoly")}));
}

// 1 MiB of "BPIn" nodes nested through their positive child, closed by a leaf.
Bytes deep_chain(BspTreeKind kind, bool close_with_leaf) {
  const bool trailers = kind == BspTreeKind::kNodePolygons;
  const std::size_t per_node = trailers ? 40 : 20;
  // With 40 bytes per node the chain is 26214 nodes deep, with 20 bytes it is 52428. Kind 0
  // trailers cannot follow their own node's head: they come after the closing leaf, one per open
  // node, from the innermost outwards. Without the leaf the bytes stop where the next child's word
  // is due.
  const std::size_t depth = (1u << 20) / per_node;
  ByteWriter w;
  for (std::size_t i = 0; i < depth; ++i) {
    w.u32(type_word("BPIn"));
    w.plane(kPlane);
  }
  if (!close_with_leaf) return std::move(w).take();
  w.u32(kLeafWord), w.u32(0);
  for (std::size_t i = 0; trailers && i < depth; ++i) w.sphere(kSphere), w.u32(0);
  return std::move(w).take();
}

TEST(BspTest, DeepTreesReadAndWriteWithoutRecursion) {
  for (BspTreeKind kind : {BspTreeKind::kBare, BspTreeKind::kNodePolygons}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes bytes = deep_chain(kind, true);
    std::uint64_t end = 0;
    auto tree = read_tree(bytes, kind, &end);
    ASSERT_TRUE(tree) << tree.error().to_string();
    EXPECT_EQ(end, bytes.size());
    EXPECT_GT(tree->nodes.size(), 26000u);
    EXPECT_EQ(std::get<InternalNode>(tree->nodes[1].value).pos_child, 2u);
    EXPECT_EQ(dat_writer::encode(*tree).value(), bytes);

    auto open = read_tree(deep_chain(kind, false), kind);
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().kind(), DecodeErrorKind::kEndOfData);
  }
}

TEST(BspTest, HugeListCountsFailWithoutReserving) {
  // The two large counts would ask for about 8 GiB and 2 GiB of 16-bit indices, while only 4 bytes
  // follow. A count of 3 needs 6 bytes and checks that the same error comes from a small
  // shortfall.
  for (std::uint32_t count : {0xFFFFFFFFu, 0x40000000u, 3u}) {
    SCOPED_TRACE(count);
    ByteWriter w;
    w.u32(kLeafWord), w.u32(0), w.u32(0), w.sphere(kSphere), w.u32(count), w.u16(1), w.u16(2);
    auto tree = read_tree(w.data(), BspTreeKind::kLeafPolygons);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message(), "failed to fill whole buffer");
  }
}

// Accessors into sample_tree: 0 root, 1 portal, 2 and 3 leaves, 4 and 5 internal.
InternalNode& internal_at(BspTree& t, std::size_t i) {
  return std::get<InternalNode>(t.nodes[i].value);
}
Leaf& leaf_at(BspTree& t, std::size_t i) { return std::get<Leaf>(t.nodes[i].value); }
BspPortal& portal(BspTree& t) { return std::get<BspPortal>(t.nodes[1].value); }
constexpr std::uint32_t kNegOnly = type_word("BpnN");

TEST(BspTest, EncoderRejectsTreesItCannotStore) {
  struct Case {
    std::string name;
    BspTree tree;
  };
  // Each changed case starts from a tree the encoder accepts and then damages it. The change is a
  // plain function pointer, so the lambdas passed in can't capture anything and use only
  // namespace-scope names.
  auto with = [](BspTreeKind kind, void (*change)(BspTree&)) {
    BspTree t = sample_tree(kind);
    change(t);
    return t;
  };
  const auto k0 = BspTreeKind::kNodePolygons;
  const auto k1 = BspTreeKind::kLeafPolygons;
  const auto k2 = BspTreeKind::kBare;
  // clang-format off
  const Case cases[] = {
      {"empty", BspTree{k2, {}}},
      {"child out of range", with(k2, [](BspTree& t) { portal(t).neg_child = 9; })},
      {"node reached twice", with(k2, [](BspTree& t) { portal(t).neg_child = 2; })},
      {"cycle", with(k2, [](BspTree& t) {
         // The word has to announce the positive child as well; otherwise the case would fail for
         // a mismatched word and not for the loop from node 5 back to the root.
         internal_at(t, 5).node_type = type_word("BPIn");
         internal_at(t, 5).pos_child = 0;
       })},
      {"unreachable node", with(k2, [](BspTree& t) { t.nodes.push_back(t.nodes[2]); })},
      {"word lacks a child", with(k2, [](BspTree& t) { internal_at(t, 0).node_type = kNegOnly; })},
      {"internal LEAF word", with(k2, [](BspTree& t) { internal_at(t, 5).node_type = kLeafWord; })},
      {"kind 1 leaf without sphere", with(k1, [](BspTree& t) { leaf_at(t, 2).sphere.reset(); })},
      {"kind 0 leaf with polygons", with(k0, [](BspTree& t) { leaf_at(t, 2).polygons = {1}; })},
      {"kind 0 leaf with leaf_word", with(k0, [](BspTree& t) { leaf_at(t, 2).leaf_word = 1; })},
      {"kind 1 internal polygons", with(k1, [](BspTree& t) { internal_at(t, 0).polygons = {1}; })},
      {"kind 2 internal sphere", with(k2, [](BspTree& t) { internal_at(t, 0).sphere = kSphere; })},
      {"kind 1 portal polys", with(k1, [](BspTree& t) { portal(t).portal_polys = {{1, 1}}; })},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dat_writer::encode(c.tree));
  }
}

}  // namespace
}  // namespace stavemoor::dat::physics
