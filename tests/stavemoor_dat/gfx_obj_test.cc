/*
 * Tests GfxObj decoding, mostly against bytes that the dat_writer encoder produces. sample builds
 * a record whose optional parts follow the given flags, encoded turns it into bytes, and unpack
 * decodes them and can also find how much input the decoder needed. Tests then compare whole
 * records, or cut and patch the bytes at known offsets, which ties them to the encoder's layout
 * and entry order. Where exact sizes or odd counts matter, the bytes are written by hand with
 * ByteWriter.
 */
#include "stavemoor/dat/file_type/gfx_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "stavemoor_dat_writer/bsp_encoder.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"

namespace stavemoor::dat::file_type {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dat_writer::ByteWriter;
using graphics::CVertexArray;
using graphics::Polygon;
using graphics::SWVertex;
using physics::BspNode;
using physics::BspTree;
using physics::BspTreeKind;
using testing::context_lines;
using testing::in;
using testing::prefix;

const math::Sphere kSphere{{0, 0, 1}, 2};

SWVertex vertex(float base, int num_uvs) {
  SWVertex v{{base, base + 1, base + 2}, {0, 0, 1}, {}};
  for (int i = 0; i < num_uvs; ++i) v.uvs.push_back({base + i, -base - i});
  return v;
}

Polygon polygon(std::uint8_t flags, std::uint32_t side_mode, std::vector<std::uint16_t> ids) {
  Polygon p{flags, side_mode, 0x0101, 0x0202, std::move(ids), {}, {}};
  // ids has been moved from by now, so the count must come from the polygon. The two index lists
  // get different values, 1 and 2, so that swapping them would show in a comparison.
  const std::size_t n = p.vertex_ids.size();
  if (p.has_pos_uvs(n)) p.pos_uv_indices.assign(n, 1);
  if (p.has_neg_uvs(n)) p.neg_uv_indices.assign(n, 2);
  return p;
}

// A leaf under a "BpIN" root: both tree kinds carry data in it.
BspTree small_tree(BspTreeKind kind) {
  // A kLeafPolygons tree gives the leaf a sphere and polygon ids; a kNodePolygons tree puts the
  // ids in the root instead, and its leaf has neither.
  BspNode::Leaf leaf{3, 0, std::nullopt, {}};
  if (kind == BspTreeKind::kLeafPolygons) leaf = {3, 4, kSphere, {0, 1}};
  BspNode::InternalNode root{
      physics::type_word("BpIN"), {{1, 0, 0}, 5}, std::nullopt, 1, kSphere, {}};
  if (kind == BspTreeKind::kNodePolygons) root.polygons = {7, 8};
  return BspTree{kind, {BspNode{root}, BspNode{leaf}}};
}

// Every optional part the flags allow, with uvs and polygons of each shape.
GfxObj sample(std::uint32_t flags) {
  GfxObj obj;
  obj.id = 0x01000ABC;
  obj.flags = flags;
  obj.surfaces = {0x08000001, 0x08000002};
  obj.vertex_array.vertices = {{0, vertex(1, 0)}, {1, vertex(10, 1)}, {7, vertex(20, 2)}};
  obj.ref_point = {0.5f, -0.5f, 3};
  if (flags & GfxObj::kHasPolygonsA) {
    // In order, these have positive uvs only, both kinds, negative only, and neither. The keys
    // have gaps and are not listed in ascending order.
    obj.polygons_a = {{0, polygon(0, 1, {0, 1, 7})},
                      {1, polygon(0, 2, {7, 1, 0})},
                      {9, polygon(0x04, 2, {0, 1})},
                      {4, polygon(0x0C, 2, {})}};
    obj.bsp_a = small_tree(GfxObj::kBspAKind);
  }
  if (flags & GfxObj::kHasPolygonsB) {
    obj.polygons_b = {{2, polygon(0x08, 2, {1, 7, 0})}};
    obj.bsp_b = small_tree(GfxObj::kBspBKind);
  }
  if (flags & GfxObj::kHasExtraId) obj.extra_id = 0x0400FFFF;
  return obj;
}

Bytes encoded(const GfxObj& obj) {
  auto bytes = dat_writer::encode(obj);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes.value_or(Bytes{});
}

// With end, the input is shortened one byte at a time until decoding fails, and the last length
// that worked is reported. For a 100-byte record with 5 spare bytes, it tries 104 down to 99 and
// reports 100. The returned result still comes from the whole input.
DecodeResult<GfxObj> unpack(const Bytes& bytes, std::uint64_t* end = nullptr) {
  auto obj = GfxObj::unpack(bytes);
  // Where the decoder stopped: the shortest prefix that still decodes.
  if (end) {
    *end = bytes.size();
    while (*end > 0 && GfxObj::unpack(std::span(bytes).first(*end - 1))) --*end;
  }
  return obj;
}

TEST(GfxObjTest, RoundTripsForEveryFlagCombination) {
  for (std::uint32_t flags : {0x0u, 0x1u, 0x2u, 0x8u, 0x3u, 0xBu, 0xFu, 0xF0000Bu}) {
    SCOPED_TRACE(flags);
    const GfxObj obj = sample(flags);
    Bytes bytes = encoded(obj);
    std::uint64_t end = 0;
    auto decoded = unpack(bytes, &end);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, obj);
    EXPECT_EQ(end, bytes.size());
    // Vertices and polygons are held in unordered maps, so identical bytes also require the
    // encoder to write equal maps in the same order.
    EXPECT_EQ(encoded(*decoded), bytes);
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});  // trailing bytes change nothing
    EXPECT_EQ(unpack(bytes).value(), obj);
  }
}

TEST(GfxObjTest, FlagFourIsIgnored) {
  Bytes bytes = encoded(sample(0));
  // The id fills bytes 0 to 3, so the flags start at 4. The unchanged end below shows that this
  // bit makes the decoder read nothing more.
  testing::patch_u32(bytes, 4, 0x4);
  GfxObj expected = sample(0);
  expected.flags = 0x4;
  std::uint64_t end = 0;
  EXPECT_EQ(unpack(bytes, &end).value(), expected);
  EXPECT_EQ(end, bytes.size());
}

TEST(GfxObjTest, OtherVertexTypesConsumeOnlyTheCount) {
  // id, flags 0, no surfaces, vertex_type 2 with count 3, then ref_point at once.
  ByteWriter w;
  w.u32(0x01000001);
  w.u32(0);
  w.u8(0);
  w.u32(2);
  w.u32(3);
  w.vector3({7, 8, 9});
  std::uint64_t end = 0;
  auto obj = unpack(w.data(), &end);
  ASSERT_TRUE(obj) << obj.error().to_string();
  EXPECT_TRUE(obj->vertex_array.vertices.empty());
  EXPECT_EQ(obj->vertex_array.unread_vertex_count, 3u);
  EXPECT_EQ(obj->ref_point, (math::Vector3{7, 8, 9}));
  EXPECT_EQ(end, w.size());
  EXPECT_EQ(encoded(*obj), w.data());
}

// An entry takes 2 + 2 + 12 + 12 = 28 bytes plus 8 per uv, so with 3 uvs the array takes 8 + 28 +
// 24 = 60.
TEST(GfxObjTest, VertexEntrySizes) {
  for (int num_uvs : {0, 1, 3}) {
    SCOPED_TRACE(num_uvs);
    CVertexArray array;
    array.vertices = {{5, vertex(1, num_uvs)}};
    ByteWriter w;
    ASSERT_TRUE(dat_writer::write_vertex_array(w, array));
    // Type and count, then the entry: index, num_uvs, origin, normal, the uvs.
    EXPECT_EQ(w.size(), 8u + 28u + 8u * num_uvs);
    Cursor c(w.data());
    EXPECT_EQ(CVertexArray::read(c).value(), array);
  }
}

// A polygon has ten fixed bytes, two per vertex id and one per uv index. Positive indices are
// present unless flag 0x04 is set; negative ones need side mode 2 and flag 0x08 clear; without
// vertices there are neither. Three vertices with flags 0 and side mode 2 take 10 + 6 + 3 + 3 =
// 22.
TEST(GfxObjTest, PolygonSizesFollowFlagsAndSideMode) {
  struct Case {
    std::uint8_t n, flags;
    std::uint32_t side_mode;
    std::uint64_t size;
    bool pos, neg;
  };
  const Case cases[] = {
      {0, 0x00, 2, 10, false, false}, {0, 0x0C, 1, 10, false, false},
      {3, 0x00, 1, 19, true, false},  {3, 0x00, 2, 22, true, true},
      {3, 0x04, 2, 19, false, true},  {3, 0x08, 2, 19, true, false},
      {3, 0x0C, 2, 16, false, false}, {3, 0x04, 1, 16, false, false},
      {3, 0x00, 3, 19, true, false},  {255, 0x00, 2, 10 + 4 * 255, true, true},
  };
  for (const Case& c : cases) {
    // The leading :: is needed because plain testing means stavemoor::dat::testing in this
    // namespace.
    SCOPED_TRACE(::testing::Message()
                 << int(c.n) << " flags " << int(c.flags) << " side " << c.side_mode);
    ByteWriter w;
    w.u8(c.n);
    w.u8(c.flags);
    w.u32(c.side_mode);
    w.u16(1);
    w.u16(2);
    for (int i = 0; i < c.n; ++i) w.u16(static_cast<std::uint16_t>(i));
    // This leaves room for both index lists plus four spare bytes, so reading too much shows up as
    // a wrong position rather than an end-of-data error.
    w.zeros(2 * c.n + 4);
    Cursor cursor(w.data());
    auto p = Polygon::read(cursor);
    ASSERT_TRUE(p);
    EXPECT_EQ(cursor.position(), c.size);
    EXPECT_EQ(p->vertex_ids.size(), c.n);
    EXPECT_EQ(p->pos_uv_indices.size(), c.pos ? c.n : 0u);
    EXPECT_EQ(p->neg_uv_indices.size(), c.neg ? c.n : 0u);
  }
}

TEST(GfxObjTest, RepeatedKeysKeepTheLaterEntry) {
  GfxObj obj;
  obj.flags = GfxObj::kHasPolygonsA;
  obj.vertex_array.vertices = {{4, vertex(1, 0)}, {5, vertex(2, 0)}};
  obj.polygons_a = {{1, polygon(0x0C, 1, {})}, {2, polygon(0x0C, 3, {})}};
  obj.bsp_a = small_tree(GfxObj::kBspAKind);
  Bytes bytes = encoded(obj);
  // Header (4 + 4 + 1), vertex array head (8), two 28-byte vertex entries, a
  // 1-byte polygon count, two 12-byte polygon entries: give each second entry
  // the first entry's key.
  const std::size_t second_vertex = 17 + 28;
  const std::size_t second_polygon = 17 + 56 + 1 + 12;
  // Patching the low byte is enough, as the keys are little-endian and below 256. It relies on the
  // encoder writing key 4 before 5 and key 1 before 2; in the other order the patch would change
  // nothing.
  bytes.at(second_vertex) = 4;
  bytes.at(second_polygon) = 1;
  auto decoded = unpack(bytes);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->vertex_array.vertices,
            (std::unordered_map<std::uint16_t, SWVertex>{{4, vertex(2, 0)}}));
  EXPECT_EQ(decoded->polygons_a,
            (std::unordered_map<std::uint16_t, Polygon>{{1, polygon(0x0C, 3, {})}}));
}

TEST(GfxObjTest, EveryTruncationFailsWithEndOfData) {
  const Bytes bytes = encoded(sample(0xB));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto obj = unpack(prefix(bytes, n));
    ASSERT_FALSE(obj) << "length " << n;
    EXPECT_EQ(obj.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(obj.error().message(), "failed to fill whole buffer");
  }
}

TEST(GfxObjTest, ShortVertexFieldsNameTheirFields) {
  // Header with no surfaces, one vertex with one uv; the entry starts at 17.
  GfxObj obj;
  obj.vertex_array.vertices = {{0, vertex(1, 1)}};
  const Bytes bytes = encoded(obj);
  const std::size_t entry = 4 + 4 + 1 + 8;
  struct Case {
    std::size_t length;
    std::vector<std::string> lines;
  };
  // Each cut stops partway through a value. The second, entry + 9, covers the 4-byte entry head,
  // all of x and one byte of y, so y is named first and then origin, which contains it.
  const Case cases[] = {
      {entry + 3, {in("num_uvs", "SWVertex")}},
      {entry + 4 + 5, {in("y", "Vector3"), in("origin", "SWVertex")}},
      {entry + 4 + 12 + 11, {in("z", "Vector3"), in("normal", "SWVertex")}},
      {entry + 28 + 5, {in("v", "Vec2Duv"), in("uvs", "SWVertex")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto cut = unpack(prefix(bytes, c.length));
    ASSERT_FALSE(cut);
    EXPECT_EQ(context_lines(cut.error()), c.lines);
  }
}

TEST(GfxObjTest, HugeCountsFailWithoutReserving) {
  struct Case {
    std::string name;
    Bytes bytes;
  };
  auto header = [](std::uint32_t flags, auto tail) {
    ByteWriter w;
    w.u32(0x01000001);
    w.u32(flags);
    tail(w);
    // Sixteen bytes cannot hold the promised entries. A decoder that reserved memory from the raw
    // count could fail on allocation instead of reporting kEndOfData.
    w.zeros(16);
    return std::move(w).take();
  };
  const Case cases[] = {
      {"surfaces", header(0, [](ByteWriter& w) { w.u32(0xFFFFFFFF); })},
      {"vertices", header(0, [](ByteWriter& w) { w.u8(0), w.u32(1), w.u32(0xFFFFFFFF); })},
      {"uvs",
       header(0, [](ByteWriter& w) { w.u8(0), w.u32(1), w.u32(1), w.u16(0), w.u16(0xFFFF); })},
      {"polygons",
       header(1, [](ByteWriter& w) { w.u8(0), w.u32(1), w.u32(0), w.u32(0xFFFFFFFF); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = unpack(c.bytes);
    ASSERT_FALSE(obj);
    EXPECT_EQ(obj.error().kind(), DecodeErrorKind::kEndOfData);
  }
}

TEST(GfxObjTest, EncoderRejectsRecordsItCannotStore) {
  struct Case {
    std::string name;
    GfxObj obj;
  };
  auto with = [](std::uint32_t flags, auto change) {
    GfxObj obj = sample(flags);
    change(obj);
    return obj;
  };
  // Each case takes a sample that encodes in the round-trip test and breaks one rule. The
  // 256-vertex case uses polygon 4 because its flags 0x0C rule out uv indices, leaving a count too
  // large for its single byte as the only fault.
  const Case cases[] = {
      {"flag 1 without bsp_a", with(0x1, [](GfxObj& o) { o.bsp_a.reset(); })},
      {"polygons_b without flag", with(0x1, [](GfxObj& o) { o.polygons_b = o.polygons_a; })},
      {"bsp_a of kind 0",
       with(0x1, [](GfxObj& o) { o.bsp_a = small_tree(BspTreeKind::kNodePolygons); })},
      {"extra_id without flag", with(0x0, [](GfxObj& o) { o.extra_id = 1; })},
      {"flag 8 without extra_id", with(0x8, [](GfxObj& o) { o.extra_id.reset(); })},
      {"256 vertices", with(0x1, [](GfxObj& o) { o.polygons_a[4].vertex_ids.resize(256); })},
      {"pos uvs flagged off", with(0x1, [](GfxObj& o) { o.polygons_a[9].pos_uv_indices = {1}; })},
      {"neg uvs missing", with(0x1, [](GfxObj& o) { o.polygons_a[1].neg_uv_indices.clear(); })},
      {"vertices of type 2", with(0x0, [](GfxObj& o) { o.vertex_array.vertex_type = 2; })},
      {"unread count with type 1",
       with(0x0, [](GfxObj& o) { o.vertex_array.unread_vertex_count = 1; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dat_writer::encode(c.obj));
  }
}

}  // namespace
}  // namespace stavemoor::dat::file_type
