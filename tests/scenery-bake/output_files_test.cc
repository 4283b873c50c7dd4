#include "scenery-bake/output_files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace stavemoor::tools {
namespace {

using scenery_bake::Placement;
using stavemoor::testing::read_file;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_file;
using ::testing::ElementsAre;

constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

Placement sample_placement() {
  Placement p;
  p.obj_id = 0x02000F5A;
  p.x = 31.40625f;
  p.y = 101.25f;
  p.z = 54.0f;
  p.qw = std::cos(0.39269908f);
  p.qx = -0.0f;
  p.qy = 0.0f;
  p.qz = std::sin(0.39269908f);
  p.scale = 1.0f;
  p.source_cell_x = 1;
  p.source_cell_y = 4;
  p.source_obj_idx = 0;
  return p;
}

TEST(FormatFixed6, RoundsTheExactBinaryValueTiesToEven) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    std::string_view text;
  } cases[] = {
      {96.0f, "96.000000"},
      {0.1f, "0.100000"},
      {123.456f, "123.456001"},
      {0.0078125f, "0.007812"},   // exact tie, rounds down to even
      {0.0234375f, "0.023438"},   // exact tie, rounds up to even
      {-0.0f, "0.000000"},
      {0.0f, "0.000000"},
      {-1e-7f, "-0.000000"},      // only an exact zero loses its sign
      {-2.5f, "-2.500000"},
      {std::bit_cast<float>(0x00000001u), "0.000000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.value));
    EXPECT_EQ(format_fixed6(c.value), c.text);
  }
}

// The integer fast path against fmt's exact decimal expansion, over every
// exponent (subnormals and the fmt fallback included), both signs, the
// mantissas at the edges and a spread of pseudo-random ones.
TEST(FormatFixed6, AgreesWithExactDecimalExpansionAcrossTheFloatRange) {
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    std::vector<std::uint32_t> mantissas{0, 1, 2, 3, 0x400000, 0x7FFFFE, 0x7FFFFF};
    for (int i = 0; i < 400; ++i) mantissas.push_back(next() & 0x7FFFFF);
    for (std::uint32_t sign : {0u, 1u})
      for (std::uint32_t mantissa : mantissas) {
        const float value = std::bit_cast<float>(sign << 31 | exponent << 23 | mantissa);
        const std::string expected =
            value == 0.0f ? "0.000000" : fmt::format("{:.6f}", static_cast<double>(value));
        ASSERT_EQ(format_fixed6(value), expected) << std::hex << std::bit_cast<std::uint32_t>(value);
      }
  }
}

TEST(FormatFixed6, WholePartOfEveryLengthAroundEachPowerOfTen) {
  for (double power = 1; power <= 1e13; power *= 10) {
    const float at = static_cast<float>(power);
    for (const float value : {std::nextafter(at, 0.0f), at, std::nextafter(at, 2 * at)}) {
      SCOPED_TRACE(value);
      EXPECT_EQ(format_fixed6(value), fmt::format("{:.6f}", static_cast<double>(value)));
    }
  }
}

TEST(FormatPlacementLine, ExactLayout) {
  EXPECT_EQ(format_placement_line(sample_placement()),
            R"({"obj_id":"0x02000F5A","x":31.406250,"y":101.250000,"z":54.000000,)"
            R"("qw":0.923880,"qx":0.000000,"qy":0.000000,"qz":0.382683,"scale":1.000000,)"
            R"("source_cell_x":1,"source_cell_y":4,"source_obj_idx":0})"
            "\n");

  Placement p;
  p.obj_id = 0x1;
  p.x = std::numeric_limits<float>::quiet_NaN();
  p.source_cell_x = 4294967295u;
  EXPECT_EQ(format_placement_line(p),
            R"({"obj_id":"0x00000001","x":null,"y":0.000000,"z":0.000000,"qw":0.000000,)"
            R"("qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":0.000000,)"
            R"("source_cell_x":4294967295,"source_cell_y":0,"source_obj_idx":0})"
            "\n");
}

TEST(PlacementFileName, FourUpperCaseHexDigits) {
  EXPECT_EQ(placement_file_name(0x0001), "0x0001.scenery.jsonl");
  EXPECT_EQ(placement_file_name(0xFFFF), "0xFFFF.scenery.jsonl");
  EXPECT_EQ(placement_file_name(0xA9B4), "0xA9B4.scenery.jsonl");
}

TEST(Sha256File, KnownDigestsAcrossChunkBoundaries) {
  ScratchDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  write_file(dir / "million", std::string(1'000'000, 'a'));
  EXPECT_EQ(sha256_file(dir / "empty").value(), kEmptySha256);
  EXPECT_EQ(sha256_file(dir / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file(dir / "million").value(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256File, MissingFileNamesTheOpen) {
  ScratchDir dir;
  const auto digest = sha256_file(dir / "nope");
  ASSERT_FALSE(digest);
  EXPECT_THAT(digest.error().chain(),
              ElementsAre("open for hash " + (dir / "nope"),
                          "No such file or directory (os error 2)"));
}

TEST(Sha256File, ReadFailureIsTheBareSystemError) {
  ScratchDir dir;
  const auto digest = sha256_file(dir.str());  // opening a directory works, reading it does not
  ASSERT_FALSE(digest);
  EXPECT_THAT(digest.error().chain(), ElementsAre("Is a directory (os error 21)"));
}

TEST(WritePlacementFile, EmptyLandblockGivesEmptyFileAndEmptyDigest) {
  ScratchDir dir;
  const auto path = write_placement_file(0x0001, {}, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir / "0x0001.scenery.jsonl");
  EXPECT_EQ(read_file(*path), "");
  EXPECT_EQ(read_file(*path + ".sha256"), std::string(kEmptySha256) + "\n");
}

TEST(WritePlacementFile, ManyLinesPassTheBufferAndReplaceOlderFiles) {
  ScratchDir dir;
  write_file(dir / "0xA9B4.scenery.jsonl", std::string(100'000, 'x'));
  write_file(dir / "0xA9B4.scenery.jsonl.sha256", std::string(200, 'y'));

  std::vector<Placement> placements(500, sample_placement());
  std::string expected;
  for (std::uint32_t i = 0; i < placements.size(); ++i) {
    placements[i].source_obj_idx = i;
    expected += format_placement_line(placements[i]);
  }
  ASSERT_GT(expected.size(), 4 * kPlacementWriteBuffer);

  const auto path = write_placement_file(0xA9B4, placements, dir.str());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(read_file(*path), expected);
  const std::string sidecar = read_file(*path + ".sha256");
  EXPECT_EQ(sidecar.size(), 65u);
  EXPECT_EQ(sidecar, sha256_file(*path).value() + "\n");
}

TEST(WritePlacementFile, Failures) {
  ScratchDir dir;
  {
    SCOPED_TRACE("output directory missing");
    const auto path = write_placement_file(0x0001, {}, dir / "missing");
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(),
                ElementsAre("create " + (dir / "missing/0x0001.scenery.jsonl"),
                            "No such file or directory (os error 2)"));
  }
  {
    SCOPED_TRACE("sidecar name taken by a directory");
    std::filesystem::create_directory(dir / "0x0002.scenery.jsonl.sha256");
    const auto path = write_placement_file(0x0002, {}, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(),
                ElementsAre("create " + (dir / "0x0002.scenery.jsonl.sha256"),
                            "Is a directory (os error 21)"));
  }
  {
    SCOPED_TRACE("write fails: the system error alone");
    std::filesystem::create_symlink("/dev/full", dir / "0x0003.scenery.jsonl");
    const std::vector<Placement> placements(1, sample_placement());
    const auto path = write_placement_file(0x0003, placements, dir.str());
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error().chain(), ElementsAre("No space left on device (os error 28)"));
  }
}

TEST(Manifest, SevenTabSeparatedLines) {
  const std::string portal(64, 'a'), cell(64, 'b'), local(64, 'c');
  EXPECT_EQ(format_manifest({portal, cell, local, 0x13000000, 2, 1,
                             scenery_bake::BakeMode::kStrict}),
            "client_portal.dat\t" + portal + "\n" +
            "client_cell_1.dat\t" + cell + "\n" +
            "client_local_English.dat\t" + local + "\n" +
            "bake-tool-version\tstavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0\n"
            "region-did\t0x13000000\n"
            "bake-mode\tstrict\n"
            "landblocks\t2 baked, 1 skipped\n");
  EXPECT_THAT(format_manifest({portal, cell, local, 0xAB, 0, 3, {}}),
              ::testing::EndsWith("region-did\t0x000000AB\nbake-mode\tace-compat\n"
                                  "landblocks\t0 baked, 3 skipped\n"));
}

TEST(Manifest, WriteReplacesAndReportsFailures) {
  ScratchDir dir;
  write_file(dir / "bake-source.sha256", std::string(1000, 'z'));
  ASSERT_TRUE(write_manifest(dir.str(), "text\n"));
  EXPECT_EQ(read_file(dir / "bake-source.sha256"), "text\n");

  const auto missing = write_manifest(dir / "missing", "text\n");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().chain(),
              ElementsAre("write " + (dir / "missing/bake-source.sha256"),
                          "No such file or directory (os error 2)"));

  ScratchDir full;
  std::filesystem::create_symlink("/dev/full", full / "bake-source.sha256");
  const auto no_space = write_manifest(full.str(), "text\n");
  ASSERT_FALSE(no_space);
  EXPECT_THAT(no_space.error().chain(),
              ElementsAre("write " + (full / "bake-source.sha256"),
                          "No space left on device (os error 28)"));
}

TEST(DistributionSummary, MinMedianMaxTotalNonzero) {
  const std::vector<std::uint64_t> counts{5, 1, 9, 3};
  EXPECT_EQ(distribution_summary(counts), (Distribution{1, 5, 9, 18, 4}));
  EXPECT_THAT(counts, ElementsAre(5, 1, 9, 3));  // sorted on a copy
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0, 7, 0}),
            (Distribution{0, 0, 7, 7, 1}));
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0}), (Distribution{0, 0, 0, 0, 0}));
  EXPECT_EQ(distribution_summary({}), std::nullopt);
}

TEST(Summary, LongAndShortForms) {
  const std::vector<std::uint64_t> counts{10, 20};
  EXPECT_EQ(format_summary(2, 1, distribution_summary(counts)),
            "scenery-bake done: 2 LBs baked, 1 skipped, placements min/p50/max=10/20/20 "
            "total=30 nonzero_lbs=2\n");
  EXPECT_EQ(format_summary(0, 3, std::nullopt), "scenery-bake done: 0 LBs baked, 3 skipped\n");
}

}  // namespace
}  // namespace stavemoor::tools
