/*
 * Tests decoding and encoding of setup models, from whole models down to single hooks, locations
 * and lights. Whole-model cases start from a filled sample or an empty model, encode it, and often
 * patch one word at a known offset before decoding again. One case writes its bytes by hand, so
 * the layout is also checked without relying on the encoder. Record-level cases run a cursor over
 * a short buffer and check the position, the error kind or the context lines.
 */
#include "stavemoor/dat/file_type/setup_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"

namespace stavemoor::dat::file_type {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dat_writer::ByteWriter;
using graphics::Frame;
using testing::context_lines;
using testing::in;
using testing::prefix;

// Fills the seven floats with consecutive values, origin first and then orientation, so that two
// swapped fields make the comparison fail.
Frame frame(float base) {
  return Frame{{base, base + 1, base + 2}, {base + 3, base + 4, base + 5, base + 6}};
}

AnimationHook hook(std::uint32_t type, Bytes payload) {
  return {type, 0x100 + type, std::move(payload)};
}

LightInfo light(float base) { return {frame(base), 0xFF8040u, base, base + 1, base + 2}; }

// Every table filled, hooks of fixed, empty and both variable lengths.
SetupModel sample(std::uint32_t flags, std::uint32_t num_parts) {
  SetupModel m;
  m.id = 0x020001A3;
  m.flags = flags;
  for (std::uint32_t i = 0; i < num_parts; ++i) {
    m.parts.push_back(0x01000010 + i);
    if (flags & SetupModel::kHasPartWords) m.part_words.push_back(i * 3);
    if (flags & SetupModel::kHasPartVectors) m.part_vectors.push_back({float(i), -1, 2});
  }
  m.locations_a = {{1, {0, frame(1)}}, {5, {2, frame(2)}}};
  m.locations_b = {{2, {1, frame(3)}}};
  PlacementType animated;
  PlacementType still;
  for (std::uint32_t i = 0; i < num_parts; ++i) {
    animated.frames.push_back(frame(10.0f * i));
    still.frames.push_back(frame(-1.0f * i));
  }
  // Type 0x05 varies in length with its third byte. With 0x00 there it has 3 bytes and one of
  // padding, and with 0x80 it has 5 bytes and three of padding. The padding is part of the stored
  // payload.
  animated.hooks = {hook(0x00, {}), hook(0x05, {0xAB, 0x01, 0x00, 0x00}),
                    hook(0x05, {0xAB, 0x01, 0x80, 0x22, 0x33, 0x00, 0x00, 0x00}),
                    hook(0x03, Bytes(28, 0x33)), hook(0x1A, Bytes(40, 0x1A))};
  m.placements = {{0, animated}, {0x65, still}};
  m.cyl_spheres = {{{1, 2, 3}, 4, 5}, {{6, 7, 8}, 9, 10}};
  m.spheres = {{{0, 0, 1}, 2}};
  m.raw_words = {1, 2, 3, 0xFFFFFFFF};
  m.sphere_a = {{1, 1, 1}, 1};
  m.sphere_b = {{2, 2, 2}, 2};
  m.lights = {{1, light(1)}, {3, light(3)}};
  // An absent id is stored as the word 0, so a present id must be nonzero. Gaps between present
  // ids check that each slot keeps its place.
  m.trailing_ids = {1u, std::nullopt, 0xFFFFFFFFu, std::nullopt, 7u};
  return m;
}

// A failed encode is recorded as a test failure and yields an empty buffer, so the caller carries
// on instead of dereferencing an error.
Bytes encoded(const SetupModel& m) {
  auto bytes = dat_writer::encode(m);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes.value_or(Bytes{});
}

// The end position is meaningful only if the full buffer decodes. The search drops one byte at a
// time and decodes again from the start, so its cost grows with the square of the length; keep it
// to small models.
DecodeResult<SetupModel> unpack(const Bytes& bytes, std::uint64_t* end = nullptr) {
  auto m = SetupModel::unpack(bytes);
  // Where the decoder stopped: the shortest prefix that still decodes.
  if (end) {
    *end = bytes.size();
    while (*end > 0 && SetupModel::unpack(std::span(bytes).first(*end - 1))) --*end;
  }
  return m;
}

// A model with no parts and empty tables: id, flags, n, a, b, p, c, s at 0..28,
// raw_words at 32, the spheres at 48 and 64, l at 80, the trailing ids at 84.
SetupModel empty_model() {
  SetupModel m;
  m.id = 0x020001A3;
  return m;
}

TEST(SetupModelTest, RoundTripsForFlagsAndPartCounts) {
  // The pairs cover each flag alone, both together and neither, with and without parts. In
  // 0xFF000003 the high bits are set as well, and they must come back unchanged without altering
  // the layout.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {3, 0}, {0, 3},         {1, 3},
                                                           {2, 3}, {3, 3}, {0xFF000003, 2}};
  for (const auto& [flags, num_parts] : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << flags << " parts " << num_parts);
    const SetupModel m = sample(flags, num_parts);
    ASSERT_EQ(m.placements.size(), 2u);
    Bytes bytes = encoded(m);
    std::uint64_t end = 0;
    auto decoded = unpack(bytes, &end);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, m);
    EXPECT_EQ(end, bytes.size());
    // Comparing bytes also checks the order in which map entries are written, which comparing the
    // models cannot show.
    EXPECT_EQ(encoded(*decoded), bytes);
    // Bytes after the last trailing id must be ignored, so the longer buffer still yields an equal
    // model.
    bytes.insert(bytes.end(), {9, 9, 9});
    EXPECT_EQ(unpack(bytes).value(), m);
  }
}

TEST(SetupModelTest, DecodesTheHandBuiltLayout) {
  // flags 0x2 with two parts: the vectors follow the parts directly.
  ByteWriter w;
  w.u32(0x02000001);
  w.u32(0x2);
  w.u32(2);
  w.u32(0x01000001), w.u32(0x01000002);
  w.vector3({1, 2, 3}), w.vector3({4, 5, 6});
  // The words are the entry count, the key and the part id, followed by the frame as origin and
  // then orientation with w first.
  w.u32(1), w.u32(1), w.u32(9), w.vector3({7, 7, 7}), w.quaternion({1, 0, 0, 0});  // locations_a
  w.u32(0);                                                                        // locations_b
  w.u32(1), w.u32(4);                                                              // one placement
  // The two frames have no count of their own. The decoder takes their number from the part count
  // read earlier, so a wrong part count would shift everything after this point.
  w.vector3({1, 1, 1}), w.quaternion({2, 2, 2, 2});
  w.vector3({3, 3, 3}), w.quaternion({4, 4, 4, 4});
  // The hook's last word is written little-endian, so 0xDEADBEEF becomes the payload bytes EF BE
  // AD DE.
  w.u32(1), w.u32(0x01), w.u32(0x55), w.u32(0xDEADBEEF);  // one hook of type 0x01
  w.u32(1), w.vector3({1, 2, 3}), w.f32(4), w.f32(5);     // cyl_spheres
  w.u32(1), w.sphere({{6, 6, 6}, 6});                     // spheres
  for (std::uint32_t word : {10u, 11u, 12u, 13u}) w.u32(word);
  w.sphere({{1, 1, 1}, 1}), w.sphere({{2, 2, 2}, 2});
  w.u32(1), w.u32(8), w.vector3({0, 0, 0}), w.quaternion({1, 0, 0, 0});  // lights
  w.u32(0x00FF00FF), w.f32(1), w.f32(2), w.f32(3);
  for (std::uint32_t id : {0u, 1u, 0u, 0u, 5u}) w.u32(id);

  SetupModel expected;
  expected.id = 0x02000001;
  expected.flags = 0x2;
  expected.parts = {0x01000001, 0x01000002};
  expected.part_vectors = {{1, 2, 3}, {4, 5, 6}};
  expected.locations_a = {{1, {9, {{7, 7, 7}, {1, 0, 0, 0}}}}};
  expected.placements = {{4,
                          {{{{1, 1, 1}, {2, 2, 2, 2}}, {{3, 3, 3}, {4, 4, 4, 4}}},
                           {{0x01, 0x55, {0xEF, 0xBE, 0xAD, 0xDE}}}}}};
  expected.cyl_spheres = {{{1, 2, 3}, 4, 5}};
  expected.spheres = {{{6, 6, 6}, 6}};
  expected.raw_words = {10, 11, 12, 13};
  expected.sphere_a = {{1, 1, 1}, 1};
  expected.sphere_b = {{2, 2, 2}, 2};
  expected.lights = {{8, {{{0, 0, 0}, {1, 0, 0, 0}}, 0x00FF00FF, 1, 2, 3}}};
  expected.trailing_ids = {std::nullopt, 1u, std::nullopt, std::nullopt, 5u};

  std::uint64_t end = 0;
  auto m = unpack(w.data(), &end);
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(*m, expected);
  EXPECT_EQ(end, w.size());
  EXPECT_EQ(encoded(expected), w.data());
}

TEST(SetupModelTest, HookLengthsIncludeTheirAlignment) {
  struct Case {
    std::uint32_t type;
    Bytes payload;  // as stored in the record after the two header words
    std::uint64_t consumed;
  };
  // Consumed is the 8 header bytes plus the payload. For type 0x05, 8 + 3 = 11 rounds up to 12,
  // and 8 + 5 = 13 rounds up to 16.
  const Case cases[] = {
      {0x00, {}, 8},
      {0x04, {}, 8},
      {0x11, {}, 8},
      {0x01, {1, 2, 3, 4}, 12},
      {0x05, {0xAB, 0x01, 0x00, 0xCC}, 12},                          // 3 bytes + 1 alignment
      {0x05, {0xAB, 0x01, 0x80, 0x22, 0x33, 0xCC, 0xCC, 0xCC}, 16},  // 5 bytes + 3 alignment
      {0x03, Bytes(28, 3), 36},
      {0x0D, Bytes(40, 0xD), 48},
      {0x1A, Bytes(40, 0x1A), 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " payload " << c.payload.size());
    ByteWriter w;
    w.u32(c.type);
    w.u32(0x77);
    w.bytes(c.payload);
    // Spare bytes follow the hook so that reading too far shows as a wrong position instead of an
    // end-of-data error.
    w.bytes(Bytes(8, 0xEE));
    Cursor cursor(w.data());
    auto h = AnimationHook::read(cursor);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(cursor.position(), c.consumed);
    // The 0xCC filler must come back in the payload, which lets the encoder reproduce the record
    // exactly.
    EXPECT_EQ(*h, (AnimationHook{c.type, 0x77, c.payload}));
  }
}

TEST(SetupModelTest, HookAlignmentBytesMustBePresent) {
  ByteWriter w;
  w.u32(0x05);
  w.u32(0);
  // The record stops at 11 bytes, one short of the aligned length of 12. All the meaningful bytes
  // are there, yet the read must still fail.
  w.bytes(Bytes{0xAB, 0x01, 0x00});
  Cursor cursor(w.data());
  auto h = AnimationHook::read(cursor);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), DecodeErrorKind::kEndOfData);
}

TEST(SetupModelTest, UnsupportedHookTypeFailsAtTheHooksFirstByte) {
  // One part: the frame and hook count take 32 bytes, so the hook starts at 0x20.
  ByteWriter w;
  w.vector3({}), w.quaternion({});
  w.u32(1);
  // The 64 zeros leave plenty of data, so the failure can come only from the type and not from
  // running out of bytes.
  w.u32(0x1B), w.u32(0), w.zeros(64);
  Cursor cursor(w.data());
  auto p = PlacementType::read(cursor, 1);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), DecodeErrorKind::kCustom);
  // The message gives the offset where the hook begins, although the cursor has already moved 8
  // bytes past it.
  EXPECT_EQ(p.error().message(), "Unsupported AnimationHook type: 0x0000001B at 0x20");
  EXPECT_EQ(cursor.position(), 40u);  // both header words consumed
}

TEST(SetupModelTest, NegativePlacementCountFailsAtTheCount) {
  for (const auto& [count, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0xFFFFFFFF, "-1"}, {0x80000000, "-2147483648"}}) {
    SCOPED_TRACE(text);
    Bytes bytes = encoded(empty_model());
    // Offset 20, or 0x14, holds the placement count, which is read as signed: 0xFFFFFFFF becomes
    // -1 and 0x80000000 becomes the lowest 32-bit value. A negative count has its own error
    // instead of end of data.
    testing::patch_u32(bytes, 20, count);
    auto m = unpack(bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), DecodeErrorKind::kCustom);
    EXPECT_EQ(m.error().message(),
              "SetupModel 0x020001A3 declared negative placement count " + text + " at 0x14");
  }
  EXPECT_TRUE(unpack(encoded(empty_model())).value().placements.empty());
}

TEST(SetupModelTest, RepeatedLightKeyKeepsTheLaterLight) {
  SetupModel m = empty_model();
  m.lights = {{1, light(1)}, {2, light(2)}};
  Bytes bytes = encoded(m);
  // A light entry takes 48 bytes: a 4-byte key, a 28-byte frame, a 4-byte color and three floats.
  // The five trailing ids take the last 20. The expected result also relies on the encoder writing
  // key 1 before key 2.
  testing::patch_u32(bytes, bytes.size() - 20 - 48, 1);  // the second entry's key
  auto decoded = unpack(bytes);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->lights, (std::unordered_map<std::uint32_t, LightInfo>{{1, light(2)}}));
}

template <typename Read>
std::function<DecodeResult<void>(Cursor&)> as_void(Read read) {
  return [read](Cursor& c) -> DecodeResult<void> {
    auto r = read(c);
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  };
}

TEST(SetupModelTest, ShortRecordsNameTheirFields) {
  struct Case {
    std::string name;
    std::function<DecodeResult<void>(Cursor&)> read;
    std::size_t length;
    std::vector<std::string> lines;
  };
  const auto location = as_void(LocationType::read);
  const auto cyl = as_void(CylSphere::read);
  const auto light_info = as_void(LightInfo::read);
  // Each length stops partway through the named field, and the lines run from the innermost field
  // outwards. At 4 + 12 + 3 = 19 bytes, a location has its part id, its origin and three bytes of
  // w, so w is reported first, then orientation, then frame.
  const Case cases[] = {
      {"part_id", location, 3, {in("part_id", "LocationType")}},
      {"frame",
       location,
       4 + 12 + 3,
       {in("w", "Quaternion"), in("orientation", "Frame"), in("frame", "LocationType")}},
      {"origin", cyl, 5, {in("y", "Vector3"), in("origin", "CylSphere")}},
      {"radius", cyl, 13, {in("radius", "CylSphere")}},
      {"height", cyl, 19, {in("height", "CylSphere")}},
      {"viewer_space_location",
       light_info,
       5,
       {in("y", "Vector3"), in("origin", "Frame"), in("viewer_space_location", "LightInfo")}},
      {"color", light_info, 29, {in("color", "LightInfo")}},
      {"intensity", light_info, 33, {in("intensity", "LightInfo")}},
      {"falloff", light_info, 37, {in("falloff", "LightInfo")}},
      {"cone_angle", light_info, 43, {in("cone_angle", "LightInfo")}},
  };
  const Bytes bytes(64, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes cut = prefix(bytes, c.length);
    Cursor cursor(cut);
    auto r = c.read(cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(context_lines(r.error()), c.lines);
  }
}

TEST(SetupModelTest, EveryTruncationFailsWithEndOfData) {
  // Both flags and three parts make every optional table present, so the cuts fall inside those
  // sections too.
  const Bytes bytes = encoded(sample(3, 3));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto m = unpack(prefix(bytes, n));
    ASSERT_FALSE(m) << "length " << n;
    EXPECT_EQ(m.error().kind(), DecodeErrorKind::kEndOfData);
  }
}

TEST(SetupModelTest, HugeCountsFailWithoutReserving) {
  struct Case {
    std::string name;
    std::size_t offset;
    std::uint32_t count;
  };
  // The offsets are those of the count words in the empty model. Placements use 0x7FFFFFFF, the
  // largest count that is not negative, since a higher one would fail with the other error kind.
  const Case cases[] = {
      {"num_parts", 8, 0xFFFFFFFF},    {"locations_a", 12, 0xFFFFFFFF},
      {"locations_b", 16, 0x10000000}, {"placements", 20, 0x7FFFFFFF},
      {"cyl_spheres", 24, 0xFFFFFFFF}, {"spheres", 28, 0xFFFFFFFF},
      {"lights", 80, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = encoded(empty_model());
    testing::patch_u32(bytes, c.offset, c.count);
    auto m = unpack(bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), DecodeErrorKind::kEndOfData);
  }
  // A placement of a model with no parts: its hook count follows its key.
  SetupModel one = empty_model();
  one.placements.emplace(0u, PlacementType{});
  Bytes bytes = encoded(one);
  // With the placement count at 20 and the key at 24, the hook count is at 28, because a model
  // without parts stores no frames between them.
  testing::patch_u32(bytes, 28, 0xFFFFFFFF);
  auto m = unpack(bytes);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), DecodeErrorKind::kEndOfData);
}

TEST(SetupModelTest, EncoderRejectsModelsItCannotStore) {
  struct Case {
    std::string name;
    SetupModel model;
  };
  // Each case changes a copy of a model that encodes successfully, so the rejection can be put
  // down to that one change.
  auto with = [](auto change) {
    SetupModel m = sample(3, 2);
    change(m);
    return m;
  };
  const Case cases[] = {
      {"part_words without flag", with([](SetupModel& m) { m.flags = 2; })},
      {"part_vectors short", with([](SetupModel& m) { m.part_vectors.pop_back(); })},
      {"frames per part", with([](SetupModel& m) { m.placements[0].frames.pop_back(); })},
      {"trailing id 0", with([](SetupModel& m) { m.trailing_ids[1] = 0u; })},
      {"hook type 0x1B",
       with([](SetupModel& m) { m.placements[0].hooks.push_back(hook(0x1B, {})); })},
      {"short payload", with([](SetupModel& m) {
         m.placements[0].hooks.push_back(hook(0x01, {1, 2, 3}));
       })},
      {"type 5 without its word", with([](SetupModel& m) {
         // Two bytes stop before the third, which decides the length. In the next case the third
         // byte is 0x80, which calls for 8 bytes with padding, but only 4 are given.
         m.placements[0].hooks.push_back(hook(0x05, {1, 2}));
       })},
      {"type 5 second word missing", with([](SetupModel& m) {
         m.placements[0].hooks.push_back(hook(0x05, {1, 0, 0x80, 0}));
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dat_writer::encode(c.model));
  }
}

}  // namespace
}  // namespace stavemoor::dat::file_type
