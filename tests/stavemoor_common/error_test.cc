/*
 * Checks how error messages stack up as context is added, how system error numbers become text,
 * and how floating-point values are clamped when they are cast to integers.
 */
#include "stavemoor/common/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "stavemoor/common/float_convert.h"

namespace stavemoor {
namespace {

TEST(ErrorTest, ContextAddsOuterLines) {
  Error e = Error("invalid digit found in string").context("parse hex u32 `zz`").context("outer");
  ASSERT_EQ(e.chain().size(), 3u);
  EXPECT_EQ(e.message(), "outer");
  // The chain runs from the newest context to the original error, so index 2 of 3 is the text the
  // error was built with.
  EXPECT_EQ(e.chain()[2], "invalid digit found in string");
}

TEST(ErrorTest, ErrnoTextMatchesSystemWording) {
  EXPECT_EQ(Error::errno_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::from_errno(EACCES).message(), "Permission denied (os error 13)");
}

TEST(SaturatingCastTest, TruncatesAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ((saturating_cast<std::int32_t>(-1.5f)), -1);
  EXPECT_EQ((saturating_cast<std::int32_t>(2.9f)), 2);
  EXPECT_EQ((saturating_cast<std::int32_t>(nan)), 0);
  EXPECT_EQ((saturating_cast<std::int32_t>(inf)), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ((saturating_cast<std::int32_t>(-inf)), std::numeric_limits<std::int32_t>::min());
  // 2147483648.0f is exactly 2^31, one more than the largest int32, so this finite value must
  // clamp too.
  EXPECT_EQ((saturating_cast<std::int32_t>(2147483648.0f)),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ((saturating_cast<std::uint64_t>(-3.0)), 0u);
  EXPECT_EQ((saturating_cast<std::uint64_t>(1e30)), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ((saturating_cast<std::uint64_t>(3.99)), 3u);
}

}  // namespace
}  // namespace stavemoor
