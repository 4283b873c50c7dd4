/*
 * Tests how scenes and their object records decode from bytes and encode back. Most cases encode
 * the same two-object scene, then cut or patch the bytes before unpacking them and look at the
 * resulting error. The offsets used rest on one layout: a four-byte id, a four-byte object count,
 * then 76 bytes per object, which makes 160 bytes for the sample.
 */
#include "stavemoor/dat/file_type/scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "decode_test_util.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/scene_encoder.h"

namespace stavemoor::dat::file_type {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::context_lines;
using testing::in;
using testing::prefix;

ObjectDesc object(std::uint32_t id) {
  ObjectDesc d;
  d.obj_id = id;
  d.anchor = {{1.5f, -2.25f, 3}, {1, 0, 0, 0.5f}};
  d.frequency = 0.125f;
  d.offset_range_x = 4;
  // Negative zero compares equal to zero, so a lost sign would show up in the byte comparison
  // after re-encoding, not in the object comparison.
  d.offset_range_y = -0.0f;
  d.min_scale = 1.5f;
  d.max_scale = 1.5f;
  d.max_rotation = 360;
  d.min_slope = 0;
  d.max_slope = 0.75f;
  d.extra_a = 0xA;
  d.extra_b = 0xB;
  // The two sample ids end in 0x10 and 0x21, so one object stores 0 here and the other stores 1.
  d.not_scenery = id & 1;
  return d;
}

Scene sample_scene() { return Scene{0x120000AB, {object(0x01000010), object(0x02000021)}}; }

TEST(ObjectDescTest, FieldsLieAtTheirOffsets) {
  // Nineteen distinct words: word k (from 1) at offset 4 * (k - 1).
  dat_writer::ByteWriter w;
  for (std::uint32_t k = 1; k <= 19; ++k) w.u32(k);
  Cursor c(w.data());
  auto d = ObjectDesc::read(c);
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_EQ(c.position(), ObjectDesc::kSize);
  // Small integers read as floats become tiny subnormal values, so the fields are compared by bit
  // pattern to show which word each one came from.
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  EXPECT_EQ(d->obj_id, 1u);
  EXPECT_EQ(bits(d->anchor.origin.x), 2u);
  EXPECT_EQ(bits(d->anchor.orientation.w), 5u);
  EXPECT_EQ(bits(d->anchor.orientation.z), 8u);
  EXPECT_EQ(bits(d->frequency), 9u);
  EXPECT_EQ(bits(d->offset_range_y), 11u);
  EXPECT_EQ(bits(d->min_scale), 12u);
  EXPECT_EQ(bits(d->max_rotation), 14u);
  EXPECT_EQ(bits(d->max_slope), 16u);
  EXPECT_EQ(d->extra_a, 17u);
  EXPECT_EQ(d->extra_b, 18u);
  EXPECT_EQ(d->not_scenery, 19u);
}

TEST(SceneTest, RoundTripsByteForByte) {
  for (const Scene& scene : {sample_scene(), Scene{7, {}}}) {
    SCOPED_TRACE(scene.objects.size());
    const Bytes bytes = dat_writer::encode(scene);
    ASSERT_EQ(bytes.size(), 8 + ObjectDesc::kSize * scene.objects.size());
    auto decoded = Scene::unpack(bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, scene);
    EXPECT_EQ(dat_writer::encode(*decoded), bytes);
  }
}

TEST(SceneTest, CountBeyondTheBytesYieldsNoScene) {
  // The buffer holds two objects. A count of 3 would need 236 bytes, and the larger counts give a
  // total size that no longer fits in 32 bits.
  for (std::uint32_t count : {3u, 0x10000000u, UINT32_MAX}) {
    SCOPED_TRACE(count);
    Bytes bytes = dat_writer::encode(sample_scene());
    testing::patch_u32(bytes, 4, count);
    auto scene = Scene::unpack(bytes);
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(scene.error().message(), "failed to fill whole buffer");
  }
}

TEST(SceneTest, EveryTruncationFailsWithEndOfData) {
  const Bytes bytes = dat_writer::encode(sample_scene());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut = prefix(bytes, n);
    auto scene = Scene::unpack(cut);
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind(), DecodeErrorKind::kEndOfData);
  }
}

TEST(SceneTest, OnlyTheAnchorAddsContextLines) {
  // The second entry starts at 84; its anchor origin y at 92, its frequency at 116.
  struct Case {
    std::size_t cut;
    std::vector<std::string> lines;
  };
  // Cut 94 leaves two of the four bytes of origin y, so the error names the field and then the
  // frame around it. Cut 116 ends exactly before the frequency, a plain field that adds no line.
  const Case cases[] = {
      {2, {}},
      {86, {}},
      {94, {in("y", "Vector3"), in("origin", "Frame")}},
      {114, {in("z", "Quaternion"), in("orientation", "Frame")}},
      {116, {}},
      {159, {}},
  };
  const Bytes bytes = dat_writer::encode(sample_scene());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const Bytes cut = prefix(bytes, c.cut);
    auto scene = Scene::unpack(cut);
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(context_lines(scene.error()), c.lines);
  }
}

}  // namespace
}  // namespace stavemoor::dat::file_type
