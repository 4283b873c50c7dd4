// Names, sidecars and manifests of a bake directory, written and read back.
#include "stavemoor/baker/bake_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace stavemoor::baker {
namespace {

TEST(PlacementFileName, FourUpperCaseHexDigits) {
  // Small ids are padded with zeros to four digits.
  EXPECT_EQ(placement_file_name(0x0001), "0x0001.scenery.jsonl");
  EXPECT_EQ(placement_file_name(0xFFFF), "0xFFFF.scenery.jsonl");
  EXPECT_EQ(placement_file_name(0xA9B4), "0xA9B4.scenery.jsonl");
}

TEST(PlacementFileName, ReadsBackOnlyItsOwnForm) {
  // Landblock 0 is a valid answer and must not be confused with no answer. The ids are 32 bits
  // wide here only until the cast.
  for (const std::uint32_t lb : {0x0000u, 0x0001u, 0xA9B4u, 0xFFFFu})
    EXPECT_EQ(landblock_of_placement_file(placement_file_name(static_cast<std::uint16_t>(lb))), lb);
  // Each name breaks one rule: lower-case digits, three digits, five digits, a sidecar's suffix,
  // no 0x prefix, and a G among the digits.
  for (const char* name :
       {"0xa9b4.scenery.jsonl", "0xA9B.scenery.jsonl", "0x0A9B4.scenery.jsonl",
        "0xA9B4.scenery.jsonl.sha256", "A9B4.scenery.jsonl", "0xA9G4.scenery.jsonl"})
    EXPECT_EQ(landblock_of_placement_file(name), std::nullopt) << name;
}

TEST(Sidecar, DigestAndALineFeedOnly) {
  const std::string digest(64, 'e');
  EXPECT_EQ(format_sidecar(digest), digest + "\n");
  EXPECT_THAT(parse_sidecar(digest + "\n"), ::testing::Optional(digest));
  // In turn: no line feed, two of them, a file name after the digest, upper-case digits, 63
  // digits, and nothing at all.
  for (const std::string& bad :
       {digest, digest + "\n\n", digest + "  0xA9B4.scenery.jsonl\n", std::string(64, 'E') + "\n",
        std::string(63, 'e') + "\n", std::string()})
    EXPECT_FALSE(parse_sidecar(bad)) << bad;
}

// The three hashes differ, as do the two counts, so that fields swapped by the writer or the
// reader would show.
ManifestFields sample_manifest() {
  return {.portal_hash = std::string(64, 'a'),
          .cell_hash = std::string(64, 'b'),
          .local_hash = std::string(64, 'c'),
          .tool_version = "stavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0",
          .region_id = 0x13000000,
          .mode = scenery_bake::BakeMode::kStrict,
          .baked = 2,
          .skipped = 1};
}

TEST(Manifest, SevenTabSeparatedLines) {
  const ManifestFields fields = sample_manifest();
  EXPECT_EQ(format_manifest(fields),
            "client_portal.dat\t" + fields.portal_hash + "\n" + "client_cell_1.dat\t" +
                fields.cell_hash + "\n" + "client_local_English.dat\t" + fields.local_hash + "\n" +
                "bake-tool-version\tstavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0\n"
                "region-did\t0x13000000\n"
                "bake-mode\tstrict\n"
                "landblocks\t2 baked, 1 skipped\n");
  ManifestFields other = fields;
  // A small region id is padded to eight digits, and the zero value of the mode is written as
  // ace-compat.
  other.region_id = 0xAB, other.mode = {}, other.baked = 0, other.skipped = 3;
  EXPECT_THAT(format_manifest(other),
              ::testing::EndsWith("region-did\t0x000000AB\nbake-mode\tace-compat\n"
                                  "landblocks\t0 baked, 3 skipped\n"));
}

TEST(Manifest, ReadsBackOnlyWhatTheWriterWrites) {
  const std::string text = format_manifest(sample_manifest());
  EXPECT_THAT(parse_manifest(text), ::testing::Optional(sample_manifest()));
  // Changes the first occurrence in a copy of the text. `from` must occur in it: otherwise `find`
  // gives npos and `replace` throws.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    return t.replace(t.find(from), from.size(), to);
  };
  // Some of these could be read without doubt, such as "02 baked" for 2, but they are refused
  // because the writer never produces them. Each entry departs from the good text in one place,
  // except the empty one.
  const std::string bad[] = {
      text.substr(0, text.size() - 1),
      text + "extra\n",
      replaced("bake-mode\tstrict", "bake-mode\tStrict"),
      replaced("bake-mode\tstrict", "bake-mode\tace_compat"),
      replaced("0x13000000", "0x1300000"),
      replaced("0x13000000", "0x1300000g"),
      replaced("2 baked", "02 baked"),
      replaced("2 baked, 1 skipped", "2 baked,  skipped"),
      replaced("1 skipped", "1 skipped "),
      replaced(std::string(64, 'a'), std::string(64, 'A')),
      replaced("client_cell_1.dat\t", "client_cell_1.dat "),
      replaced("region-did", "region_did"),
      std::string(),
  };
  for (const std::string& t : bad) EXPECT_FALSE(parse_manifest(t)) << t;
}

// The tool line names two tools with their versions; any other text is not
// what a bake writes, though the versions themselves may be any.
TEST(Manifest, ToolLineHasTheFormABakeWrites) {
  const std::string tool = sample_manifest().tool_version;
  // Puts the text into an otherwise good manifest, so that a refusal can only come from the tool
  // line.
  const auto with_tool = [](std::string version) {
    ManifestFields fields = sample_manifest();
    fields.tool_version = std::move(version);
    return format_manifest(fields);
  };
  // Versions may have one number or several, with a suffix after a hyphen or a plus sign. The plus
  // in "1.0+git5" has no spaces around it, so it does not separate two tools.
  for (const std::string good : {"stavemoor-scenery-bake/0.2.0 + scenery-bake-cli/10.0.1",
                                 "a/1 + b2/0.1.0-rc1", "lib/1.0+git5 + cli/2"})
    EXPECT_TRUE(parse_manifest(with_tool(good))) << good;
  // Among these are a lone tool, a third tool, a separator without its single spaces, an
  // upper-case name, an empty name or version, and versions with an empty part, a leading letter
  // or a trailing hyphen.
  const std::string bad[] = {
      "x",
      "",
      "stavemoor-scenery-bake/0.1.0",
      "stavemoor-scenery-bake/0.1.0 +  scenery-bake-cli/0.1.0",
      "stavemoor-scenery-bake/0.1.0+scenery-bake-cli/0.1.0",
      "Stavemoor/0.1.0 + cli/0.1.0",
      "stavemoor/ + cli/0.1.0",
      "stavemoor/0..1 + cli/0.1.0",
      "stavemoor/0.1. + cli/0.1.0",
      "stavemoor/v0.1 + cli/0.1.0",
      "stavemoor/0.1.0 + cli/0.1.0-",
      "/0.1.0 + cli/0.1.0",
      tool + " ",
      tool + " + third/1.0",
  };
  for (const std::string& t : bad) {
    const auto parsed = parse_manifest(with_tool(t));
    ASSERT_FALSE(parsed) << t;
    // The tool line is the fourth of the manifest. The prefix shows that the parser got that far
    // and stopped there.
    EXPECT_THAT(parsed.error().message(), ::testing::StartsWith("line 4: ")) << t;
  }
}

}  // namespace
}  // namespace stavemoor::baker
