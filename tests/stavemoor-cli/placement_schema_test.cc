// The published JSON Schema of a placement line accepts every line the
// writer produces (real bakes in both modes and edge values) and refuses
// lines that break the format, so it says something.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "stavemoor/baker/placement_line.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::tools {
namespace {

using stavemoor::testing::BakeDirFixture;
using stavemoor::testing::read_file;

// Holds the schema that violations() checks lines against. It is parsed anew for each test from
// the file the build names in PLACEMENT_LINE_SCHEMA.
class PlacementSchemaTest : public BakeDirFixture {
 protected:
  void SetUp() override {
    std::ifstream in(PLACEMENT_LINE_SCHEMA);
    const nlohmann::json document = nlohmann::json::parse(in);
    valijson::SchemaParser parser;
    parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(document), schema_);
  }

  // The validator's complaints about `line`, empty when it conforms.
  std::string violations(std::string_view line) {
    // With exceptions off, malformed text gives a discarded value, which is reported as a
    // complaint like any other instead of ending the test with a throw.
    const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return "not JSON";
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(schema_, valijson::adapters::NlohmannJsonAdapter(parsed), &results))
      return "";
    std::string text;
    valijson::ValidationResults::Error error;
    while (results.popError(error)) text += error.description + "; ";
    return text;
  }

  valijson::Schema schema_;
};

// The parser takes a line without its newline, so the last character is cut off. `line` must
// therefore end in a newline, or the closing brace would be lost.
scenery_bake::Placement placement_of(std::string_view line) {
  return baker::parse_placement_line(line.substr(0, line.size() - 1)).value();
}

TEST_F(PlacementSchemaTest, AcceptsEveryLineOfRealBakesAndEdgeValues) {
  std::size_t lines = 0;
  for (const char* mode : {"ace-compat", "strict"}) {
    for (const std::uint16_t lb : kLandblocks) {
      const std::string text = read_file(reference(mode) + "/" + placement(lb));
      // Each step takes the text up to the next newline and goes on one past it, so `line` never
      // contains the newline itself.
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
           at = end + 1) {
        const std::string_view line = std::string_view(text).substr(at, end - at);
        EXPECT_EQ(violations(line), "") << line;
        ++lines;
      }
    }
  }
  // Guards against an empty pass: if the reference files held no lines, the loop above would check
  // nothing and still succeed.
  EXPECT_GT(lines, 100u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Values at the ends of their ranges. A landblock is 192 m wide with vertices 24 m apart, so the
  // last vertex has index 8, as 8 * 24 = 192, and both 192 and 8 must be accepted.
  scenery_bake::Placement edges{.obj_id = 0xFFFFFFFF,
                                .x = 192.0f,
                                .y = 0.0f,
                                .z = -1e30f,
                                .qw = -1.0f,
                                .qx = -0.0f,
                                .qy = 0.0f,
                                .qz = 1.0f,
                                .scale = 3.4e38f,
                                .source_cell_x = 8,
                                .source_cell_y = 0,
                                .source_obj_idx = 0xFFFFFFFF};
  // The formatted line still ends in its newline here; JSON allows white space after a value, so
  // it parses all the same.
  EXPECT_EQ(violations(baker::format_placement_line(edges)), "");
  // JSON has no NaN or infinity, so x and z are expected as null. The tiny negative y rounds to
  // -0.000000 at six decimals, which equals zero and so is not below the lower bound.
  edges = {.x = nan, .y = -1e-7f, .z = infinity, .qw = nan, .qz = -infinity, .scale = nan};
  const std::string degenerate = baker::format_placement_line(edges);
  EXPECT_NE(degenerate.find("\"x\":null,\"y\":-0.000000,\"z\":null"), std::string::npos)
      << degenerate;
  EXPECT_EQ(violations(degenerate), "") << degenerate;
}

TEST_F(PlacementSchemaTest, RefusesLinesOutsideTheFormat) {
  const std::string good =
      "{\"obj_id\":\"0x02000F5A\",\"x\":31.406250,\"y\":101.250000,\"z\":54.000000,"
      "\"qw\":0.923880,\"qx\":0.000000,\"qy\":0.000000,\"qz\":0.382683,\"scale\":1.000000,"
      "\"source_cell_x\":1,\"source_cell_y\":4,\"source_obj_idx\":0}";
  // The unbroken line must conform first; only then can a refusal below be put down to the one
  // edit made to it.
  ASSERT_EQ(violations(good), "");
  // Parsing and formatting must give back the same bytes, which shows that the sample is written
  // just as the writer would write it.
  ASSERT_EQ(baker::format_placement_line(placement_of(good + "\n")), good + "\n");
  // Each pair replaces one piece of the good line. The second writes the same id as a number,
  // 0x02000F5A being 33558362, so it is refused for its type and not its value.
  const std::pair<std::string, std::string> breaks[] = {
      {"\"0x02000F5A\"", "\"0x02000f5a\""},
      {"\"0x02000F5A\"", "33558362"},
      {"\"x\":31.406250", "\"x\":192.5"},
      {"\"y\":101.250000", "\"y\":-0.5"},
      {"\"qw\":0.923880", "\"qw\":1.5"},
      {"\"qx\":0.000000", "\"qx\":0.1"},
      {"\"source_cell_x\":1", "\"source_cell_x\":9"},
      {"\"source_obj_idx\":0", "\"source_obj_idx\":-1"},
      {"\"source_cell_y\":4", "\"source_cell_y\":4.5"},
      {"\"scale\":1.000000", "\"scale\":\"1\""},
      {",\"source_obj_idx\":0", ""},
      {"}", ",\"extra\":1}"},
  };
  for (const auto& [from, to] : breaks) {
    std::string line = good;
    // The first occurrence is replaced, and `from` must occur in the good line: otherwise find()
    // gives npos and replace() throws.
    line.replace(line.find(from), from.size(), to);
    EXPECT_NE(violations(line), "") << line;
  }
}

}  // namespace
}  // namespace stavemoor::tools
