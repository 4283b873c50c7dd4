/*
 * Tests the Region decoder in two ways: against bytes laid out by hand, and by round trips through
 * the encoder. hand_built_region() and sample_region() both take a parts mask and fill in the
 * optional parts it names, so one test body can run over several combinations. The hand-built
 * bytes also give fixed offsets at which the corruption test patches counts. The last test turns
 * to the encoder and the regions it must refuse.
 */
#include "stavemoor/dat/file_type/region.h"

#include <gtest/gtest.h>

#include <vector>

#include "decode_test_util.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/region_encoder.h"

namespace stavemoor::dat::file_type {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dat_writer::ByteWriter;

// Offsets in hand_built_region(kRegionHasScenes): parts_mask, then the scene part.
constexpr std::size_t kSceneTypesCountAt = 1112;
// parts_mask ends at 1112: 12 header bytes, 4 for the name, 32 of settings, 1024 of heights and 36
// of game time come before its own 4. The scene type count and the word 7 take 8 more, which gives
// 1120. Changing an earlier field moves both offsets.
constexpr std::size_t kSceneIdsCountAt = 1120;

// A small Region laid out by hand, every padding byte written explicitly, so
// that the decoder is checked against the layout rather than against the encoder.
Bytes hand_built_region(std::uint32_t parts_mask) {
  ByteWriter w;
  w.u32(1), w.u32(2), w.u32(3);
  w.u16(0), w.zeros(2);  // empty name: length, then padding to 16
  w.u32(0xAAAA0001);
  w.zeros(7 * 4);
  for (int i = 0; i < 256; ++i) w.f32(static_cast<float>(i) * 0.5f);
  w.u64(0x1122334455667788);  // GameTime
  w.u32(4), w.u32(5), w.u32(6);
  // A string is a 16-bit length, its characters and padding to a multiple of 4: here 2 + 1 + 1
  // bytes.
  w.u16(1), w.u8('x'), w.zeros(1);
  w.u32(0), w.u32(0), w.u32(0);
  w.u32(parts_mask);
  // The mask only says which parts exist, so a part it leaves out takes no bytes at all. The
  // blocks below must stay in the order the decoder reads them.
  if (parts_mask & kRegionHasSky) {
    w.u64(0x51), w.u64(0x52);
    w.u32(0);  // no day groups
  }
  if (parts_mask & kRegionHasSound) {
    w.u32(1);  // one ambient without sounds
    w.u32(0x50), w.u32(0);
  }
  if (parts_mask & kRegionHasScenes) {
    w.u32(1);  // one scene type
    w.u32(7);
    w.u32(1);
    w.u32(0x120000AB);
  }
  w.u32(1);                        // one terrain type
  w.u16(2), w.u8('G'), w.u8('r');  // already aligned
  w.u32(9);
  w.u32(1), w.u32(0);
  w.u32(10), w.u32(11);
  // Counts of four empty lists, which take their 4 bytes each even with nothing in them.
  w.u32(0), w.u32(0), w.u32(0), w.u32(0);
  if (parts_mask & kRegionHasMisc) {
    w.u32(0x60);
    w.zeros(5 * 4);
  }
  return std::move(w).take();
}

TEST(RegionTest, DecodesTheHandBuiltLayout) {
  // Optional parts are read sky, sound, scenes, terrain, misc, whatever their bit order.
  for (std::uint32_t mask : {0u, kRegionHasScenes,
                             kRegionHasSky | kRegionHasSound | kRegionHasScenes | kRegionHasMisc}) {
    SCOPED_TRACE(mask);
    const Bytes bytes = hand_built_region(mask);
    auto region = Region::unpack(bytes);
    ASSERT_TRUE(region) << region.error().to_string();
    // Success alone would allow unread bytes at the end; failing with one byte less shows that the
    // decoder reaches the last one.
    EXPECT_FALSE(Region::unpack(std::span(bytes).first(bytes.size() - 1))) << "every byte is read";
    EXPECT_EQ(region->name, "");
    EXPECT_EQ(region->land_settings[0], 0xAAAA0001u);
    // 255 * 0.5 is exact in a float, so plain equality holds.
    EXPECT_EQ(region->land_heights[255], 127.5f);
    EXPECT_EQ(region->game_time.name, "x");
    ASSERT_EQ(region->sky_desc.has_value(), (mask & kRegionHasSky) != 0);
    ASSERT_EQ(region->sound_desc.has_value(), (mask & kRegionHasSound) != 0);
    ASSERT_EQ(region->scene_desc.has_value(), (mask & kRegionHasScenes) != 0);
    ASSERT_EQ(region->region_misc.has_value(), (mask & kRegionHasMisc) != 0);
    if (region->sky_desc) {
      EXPECT_EQ(region->sky_desc->value_b, 0x52u);
    }
    if (region->sound_desc) {
      EXPECT_EQ(region->sound_desc->ambients, (std::vector<AmbientSTBDesc>{{0x50, {}}}));
    }
    if (region->scene_desc) {
      EXPECT_EQ(region->scene_desc->scene_types, (std::vector<SceneType>{{7, {0x120000AB}}}));
    }
    if (region->region_misc) {
      EXPECT_EQ(region->region_misc->words[0], 0x60u);
    }
    EXPECT_EQ(region->terrain_desc.terrain_types, (std::vector<TerrainType>{{"Gr", 9, {0}}}));
    EXPECT_EQ(region->terrain_desc.words, (std::array<std::uint32_t, 2>{10, 11}));
  }
}

Region sample_region(std::uint32_t parts_mask) {
  Region r;
  r.header_words = {0x13000000, 1, 2};
  r.name = "Vellmark\u00E9";
  r.land_settings = {1, 2, 3, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < r.land_heights.size(); ++i)
    r.land_heights[i] = static_cast<float>(i) * 2.0f;
  // The strings vary in length to exercise the padding: "Mo" fills 4 bytes exactly, while
  // "Tuesday" takes 2 + 7 and needs 3 more. Some hold non-ASCII characters, so text conversion is
  // covered too.
  r.game_time = {
      0x0102030405060708, {9, 10, 11},    "Cal", {{1, true, "Dawn"}, {2, false, "\u65E5"}},
      {"Mo", "Tuesday"},  {{3, "Spring"}}};
  // Kept as given, including bits that none of the parts below answers to.
  r.parts_mask = parts_mask;
  if (parts_mask & kRegionHasSky) {
    SkyTimeOfDay time{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{1, 2, 3, 4, 5, 6}}};
    // One day group is filled and the other has an empty name and empty lists, so both forms are
    // covered in a single region.
    r.sky_desc =
        SkyDesc{7, 8, {{5, "Day", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {time, {}}}, {6, "", {}, {}}}};
  }
  if (parts_mask & kRegionHasSound) r.sound_desc = SoundDesc{{{1, {{1, 2, 3, 4, 5}}}, {2, {}}}};
  if (parts_mask & kRegionHasScenes)
    r.scene_desc = SceneDesc{{{0, {0x12000001, 0x12000002}}, {1, {}}}};
  r.terrain_desc.terrain_types = {{"Grass", 1, {0, 1}}, {"Dirt!", 2, {}}};
  r.terrain_desc.words = {3, 4};
  r.terrain_desc.pairs_a = {{1, 2}};
  r.terrain_desc.pairs_c = {{3, 4}, {5, 6}};
  r.terrain_desc.records = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  if (parts_mask & kRegionHasMisc) r.region_misc = RegionMisc{{1, 2, 3, 4, 5, 6}};
  return r;
}

TEST(RegionTest, RoundTripsEveryCombinationOfParts) {
  const std::uint32_t all = kRegionHasSky | kRegionHasSound | kRegionHasScenes | kRegionHasMisc;
  // The last mask adds two bits for which sample_region() fills no part; they must neither disturb
  // decoding nor get lost on the way back.
  for (std::uint32_t mask : {0u, kRegionHasScenes, kRegionHasSky | kRegionHasSound, kRegionHasMisc,
                             all, all | 0x4 | 0x80000000}) {
    SCOPED_TRACE(mask);
    const Region region = sample_region(mask);
    auto bytes = dat_writer::encode(region);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto decoded = Region::unpack(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, region);
    EXPECT_FALSE(Region::unpack(std::span(*bytes).first(bytes->size() - 1)));
    EXPECT_EQ(dat_writer::encode(*decoded).value(), *bytes);
  }
}

TEST(RegionTest, EveryTruncationFailsWithEndOfData) {
  const Bytes bytes = dat_writer::encode(sample_region(kRegionHasSky | kRegionHasSound |
                                                       kRegionHasScenes | kRegionHasMisc))
                          .value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut = testing::prefix(bytes, n);
    auto region = Region::unpack(cut);
    ASSERT_FALSE(region);
    EXPECT_EQ(region.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(region.error().message(), "failed to fill whole buffer");
    EXPECT_TRUE(region.error().context().empty());
  }
}

TEST(RegionTest, CorruptCountsEndInEndOfData) {
  for (std::size_t at : {kSceneTypesCountAt, kSceneIdsCountAt}) {
    SCOPED_TRACE(at);
    Bytes bytes = hand_built_region(kRegionHasScenes);
    // The count now promises far more elements than the few bytes behind it can hold, so reading
    // has to stop at the end of the data.
    testing::patch_u32(bytes, at, UINT32_MAX);
    auto region = Region::unpack(bytes);
    ASSERT_FALSE(region);
    EXPECT_EQ(region.error().kind(), DecodeErrorKind::kEndOfData);
  }
}

TEST(RegionEncoderTest, RejectsMaskAndPartsThatDisagree) {
  // Mask and optional fields must agree both ways: this mask names scenes that are not there,
  // while the next region carries a misc part that its mask leaves out.
  Region missing = sample_region(0);
  missing.parts_mask = kRegionHasScenes;
  Region extra = sample_region(0);
  extra.region_misc = RegionMisc{};
  Region bad_text = sample_region(0);
  // The byte 0xFF never occurs in UTF-8, so this name is not valid text.
  bad_text.terrain_desc.terrain_types[0].name = "\xFF";
  for (const Region& r : {missing, extra, bad_text}) EXPECT_FALSE(dat_writer::encode(r));
}

}  // namespace
}  // namespace stavemoor::dat::file_type
