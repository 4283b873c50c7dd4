/*
 * Checks which texts parse as a BakeMode and how failures are worded, which depends on the parse
 * function called.
 */
#include "stavemoor/scenery_bake/bake_mode.h"

#include <gtest/gtest.h>

namespace stavemoor::scenery_bake {
namespace {

TEST(BakeModeTest, ParsesExactSpellingsOnly) {
  struct Case {
    const char* text;
    bool ok;
    BakeMode mode;
  };
  const Case cases[] = {
      {"ace-compat", true, BakeMode::kAceCompat},
      {"ace_compat", true, BakeMode::kAceCompat},
      {"acecompat", true, BakeMode::kAceCompat},
      {"strict", true, BakeMode::kStrict},
      {"STRICT", false, {}},
      {"ace compat", false, {}},
      {"Ace-Compat", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_bake_mode(c.text);
    // A mismatch has to end the test here, because the dereference below needs a parsed value.
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.mode);
    }
  }
  // The message quotes the input with its case kept, and offers `ace-compat` without the two other
  // accepted spellings, `ace_compat` and `acecompat`.
  EXPECT_EQ(parse_bake_mode("STRICT").error(),
            "unknown BakeMode `STRICT` (expected `ace-compat` or `strict`)");
  // Everyone but scenery-bake words it without the type's name.
  EXPECT_EQ(parse_mode_name("strict"), BakeMode::kStrict);
  EXPECT_EQ(parse_mode_name("Strict").error(),
            "unknown mode `Strict` (expected `ace-compat` or `strict`)");
  EXPECT_EQ(to_string(BakeMode::kAceCompat), "ace-compat");
}

}  // namespace
}  // namespace stavemoor::scenery_bake
