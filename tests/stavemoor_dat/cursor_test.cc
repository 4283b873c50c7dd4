/*
 * Checks the byte cursor the decoders read through: little-endian values, moves past the end,
 * alignment, and the texts of its errors.
 */
#include "stavemoor/dat/cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "stavemoor/common/math.h"

namespace stavemoor::dat {
namespace {

TEST(CursorTest, ReadsLittleEndianAndAdvances) {
  const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F};
  Cursor c(bytes);
  EXPECT_EQ(*c.read_u16(), 0x0201);
  EXPECT_EQ(*c.read_u16(), 0x0403);
  // The bytes 00 00 80 3F are 0x3F800000 in little-endian order, the bit pattern of 1.0f.
  EXPECT_EQ(*c.read_f32(), 1.0f);
  EXPECT_EQ(c.position(), 8u);
  auto past = c.read_u8();
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind(), DecodeErrorKind::kEndOfData);
  EXPECT_EQ(past.error().message(), "failed to fill whole buffer");
}

TEST(CursorTest, MovingPastTheEndIsAllowedOnlyReadsFail) {
  const std::vector<std::uint8_t> bytes(3);
  Cursor c(bytes);
  // The position becomes 10 in a 3-byte buffer, and remaining clamps to 0 instead of wrapping
  // around. Adding UINT64_MAX to it later overflows, which is the case that skip itself refuses.
  ASSERT_TRUE(c.skip(10));
  EXPECT_EQ(c.remaining(), 0u);
  EXPECT_FALSE(c.read_u8());
  EXPECT_FALSE(c.skip(UINT64_MAX));
  EXPECT_EQ(c.skip(UINT64_MAX).error().message(),
            "invalid seek to a negative or overflowing position");
}

TEST(CursorTest, ByteListShortTextDiffersFromPlainReads) {
  const std::vector<std::uint8_t> bytes(80);
  Cursor c(bytes);
  // Asking for 81 of 80 bytes consumes nothing, so the position stays at 0.
  EXPECT_EQ(c.read_byte_list(81).error().message(), "not enough bytes in reader");
  EXPECT_EQ(c.position(), 0u);
}

TEST(CursorTest, AlignCountsFromTheRecordStart) {
  const std::vector<std::uint8_t> bytes(16);
  Cursor c(bytes);
  ASSERT_TRUE(c.skip(5));
  ASSERT_TRUE(c.align4());
  // From 5, alignment moves to 8, the next multiple of 4; when already aligned it must not move.
  EXPECT_EQ(c.position(), 8u);
  ASSERT_TRUE(c.align4());
  EXPECT_EQ(c.position(), 8u);
}

TEST(DecodeErrorTest, AssertionAndCustomCarryLowercaseHexPosition) {
  EXPECT_EQ(DecodeError::assertion("Unsupported PString length size", 28).message(),
            "Unsupported PString length size at 0x1c");
  // Context lines are appended, so the innermost field comes first.
  auto e = DecodeError::end_of_data().in_field("x", "Vector3").in_field("origin", "Frame");
  ASSERT_EQ(e.context().size(), 2u);
  EXPECT_EQ(e.context()[0].text(), "While parsing field 'x' in Vector3");
  EXPECT_EQ(e.context()[1].text(), "While parsing field 'origin' in Frame");
}

}  // namespace
}  // namespace stavemoor::dat
