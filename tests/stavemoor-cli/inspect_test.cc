// inspect's JSON read back with the JSON library: every record of a
// generated world decodes to the record it came from and re-encodes to the
// archive's bytes; f32 values keep their bits in their shortest form.
#include "inspect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "stavemoor/dat/dat_database.h"
#include "stavemoor/record_json/record_json_adl.h"
#include "stavemoor/worldgen/generate_world.h"
#include "stavemoor_dat_writer/bsp_encoder.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/landblock_encoder.h"
#include "stavemoor_dat_writer/region_encoder.h"
#include "stavemoor_dat_writer/scene_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"
#include "support/dat_dir_fixture.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

using Bytes = std::vector<std::uint8_t>;
using stavemoor::testing::ProcessResult;
using stavemoor::testing::run_process;
using stavemoor::testing::ScratchDir;
using ::testing::HasSubstr;

// The encoders return either plain bytes or a Result. This pair of overloads lets the round-trip
// template take both without knowing which one a record type has.
Bytes bytes_of(Bytes bytes) { return bytes; }
Bytes bytes_of(Result<Bytes> bytes) {
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  // After a failed encoding the test goes on with empty bytes; the failure is already recorded
  // above.
  return bytes ? std::move(*bytes) : Bytes{};
}

// The record read back from inspect's text equals the decoded one, and its
// encoding is the archive's bytes.
template <typename Record, typename Unpack>
void expect_round_trip(const std::string& text, const Bytes& stored, Unpack unpack) {
  // `unpack` is the record type's own decoder, run on the stored bytes directly. It gives the
  // reference value, so inspect's JSON is judged against a decoding that never went through text.
  const auto decoded = unpack(stored);
  ASSERT_TRUE(decoded.has_value());
  // The record sits under "record" in inspect's output, next to the type; `at` throws if that key
  // is absent.
  const Record read_back = Json::parse(text).at("record").get<Record>();
  EXPECT_TRUE(read_back == *decoded);
  // Equality of the decoded values alone would not notice bytes that the decoder reads but does
  // not keep, so the encoding is compared with the archive too.
  EXPECT_EQ(bytes_of(dat_writer::encode(read_back)), stored);
}

void expect_round_trip(RecordType type, const std::string& text, const Bytes& stored) {
  using namespace dat;
  // Maps the run-time type to the template above; the explicit template argument is what selects
  // the template over this overload. There is no default case, so a compiler can warn when a new
  // record type is left out.
  switch (type) {
    case RecordType::kCellLandblock:
      return expect_round_trip<landblock::CellLandblock>(text, stored,
                                                         landblock::CellLandblock::unpack);
    case RecordType::kLandblockInfo:
      return expect_round_trip<landblock::LandblockInfo>(text, stored,
                                                         landblock::LandblockInfo::unpack);
    case RecordType::kRegion:
      return expect_round_trip<file_type::Region>(text, stored, file_type::Region::unpack);
    case RecordType::kScene:
      return expect_round_trip<file_type::Scene>(text, stored, file_type::Scene::unpack);
    case RecordType::kSetupModel:
      return expect_round_trip<file_type::SetupModel>(text, stored, file_type::SetupModel::unpack);
    case RecordType::kGfxObj:
      return expect_round_trip<file_type::GfxObj>(text, stored, file_type::GfxObj::unpack);
  }
}

TEST(InspectTest, EveryRecordOfAWorldReadsBackToItselfAndItsBytes) {
  ScratchDir dir;
  worldgen::WorldOptions o = *worldgen::preset("tiny");
  // Both ends are included: 4 by 4 landblocks.
  o.x_lo = 0x40, o.x_hi = 0x43, o.y_lo = 0x60, o.y_hi = 0x63;  // room for a town
  ASSERT_TRUE(worldgen::generate_world(o, dir.path()));

  std::map<RecordType, int> seen;
  for (const ArchiveKind archive : {ArchiveKind::kPortal, ArchiveKind::kCell}) {
    auto db = dat::DatDatabase::open(dir / archive_file(archive).file_name);
    ASSERT_TRUE(db.has_value());
    for (const auto [id, entry] : db->directory()) {
      const auto type = record_type_of(archive, id);
      // Ids for which inspect has no decoder are passed over, not failed.
      if (!type) continue;
      SCOPED_TRACE(::testing::Message() << to_string(*type) << " " << std::hex << id);
      const auto json = inspect_record(dir.str(), id, archive);
      ASSERT_TRUE(json.has_value()) << json.error().message();
      EXPECT_EQ((*json)["type"], to_string(*type));
      // The stored bytes are fetched from the database opened here, while inspect_record is given
      // only the directory and finds the record by itself.
      expect_round_trip(*type, dump_json(*json, true), *db->get_file(id));
      ++seen[*type];
    }
  }
  // Without this a record type that the world never contains would go untested unnoticed.
  // operator[] gives 0 for a type that was not seen.
  for (const RecordType type : kRecordTypes) EXPECT_GT(seen[type], 0) << to_string(type);
}

// The number of significant digits of a decimal's text.
std::size_t digit_count(std::string_view text) {
  std::string digits;
  // The exponent is cut off first, as its digits say nothing about precision. Without one,
  // find_first_of returns npos and the whole text is kept.
  for (const char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // All zeros, as in "0.0", count as one digit, the same as the "0" that std::to_chars writes.
  if (first == std::string::npos) return 1;
  digits = digits.substr(first);
  // Zeros at either end only place the decimal point, so they are not counted: "0.0150" has the
  // digits 00150 and gives 2, and "100.0" gives 1, the same as "1e+02".
  return digits.find_last_not_of('0') + 1;
}

// Written and read back through the JSON text: the same bits, in as few
// significant digits as std::to_chars's shortest form.
void expect_shortest_round_trip(float value) {
  SCOPED_TRACE(::testing::Message() << std::hexfloat << value);
  const std::string text = dump_json(f32_json(value));
  // The bits are compared because == would call 0.0 and -0.0 equal, and a NaN unequal even to
  // itself.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(f32_from_json(Json::parse(text))),
            std::bit_cast<std::uint32_t>(value))
      << text;
  // Infinities and NaNs are not written as JSON numbers, so they have no decimal digits to count.
  if (std::isfinite(value)) {
    char shortest[32];
    // std::to_chars writes no terminating null, so the end pointer it returns marks where the text
    // stops.
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    EXPECT_EQ(digit_count(text), digit_count({shortest, end})) << text;
  }
}

// Named values cover the edges of the format, and a sweep over the bit patterns covers what lies
// between. The sweep's counter is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop,
// where a 32-bit one would wrap round; it visits 65,552 patterns, some of them NaNs.
TEST(InspectTest, FloatsKeepTheirBitsInTheirShortestForm) {
  using limits = std::numeric_limits<float>;
  // Zeros of both signs, the smallest and largest magnitudes, both infinities, and NaNs with
  // different signs and payloads, whose exact bits have to survive.
  for (const float f :
       {0.0f, -0.0f, 0.1f, 1.0f / 3, 85.37999f, 16777216.0f, 1e30f, -2.5e-38f, limits::denorm_min(),
        limits::min(), limits::max(), -limits::max(), limits::infinity(), -limits::infinity(),
        limits::quiet_NaN(), std::bit_cast<float>(0xFFC00001u), std::bit_cast<float>(0x7F800001u),
        // The one finite magnitude whose shortest digits round to a
        // double midway between two floats (found by an exhaustive run).
        std::bit_cast<float>(0x15AE43FDu), std::bit_cast<float>(0x95AE43FDu)})
    expect_shortest_round_trip(f);
  // A sweep through every binade, in steps coprime with the mantissa width.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521)
    expect_shortest_round_trip(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  // The exact texts are fixed here: the shortest digits, a minus sign and a fraction kept on
  // negative zero, and for a NaN, which JSON has no number for, its bits as a hex string.
  EXPECT_EQ(dump_json(f32_json(0.1f)), "0.1");
  EXPECT_EQ(dump_json(f32_json(-0.0f)), "-0.0");
  EXPECT_EQ(dump_json(f32_json(limits::quiet_NaN())), "\"0x7FC00000\"");
}

TEST(InspectTest, BspTreeWithPortalNodesReadsBackAndEncodesTheSame) {
  using namespace dat::physics;
  BspTree tree{.kind = BspTreeKind::kNodePolygons, .nodes = {}};
  BspPortal portal;
  portal.plane = {{0, 1, 0}, -2.5f};
  // In pre-order, as the decoder lists nodes: portal, its positive subtree
  // (an internal node and its leaf), its negative leaf.
  portal.pos_child = 1;
  // The children are indices into tree.nodes, so they must agree with the order of the push_back
  // calls below: the portal is 0, the internal node 1, its leaf 2, and the negative leaf therefore
  // 3.
  portal.neg_child = 3;
  portal.sphere = math::Sphere{{1, 2, 3}, 4};
  portal.polygons = {3, 1};
  // The second pair holds 0 and 65535, the two ends of the unsigned 16-bit range.
  portal.portal_polys = {{7, 9}, {0, 65535}};
  tree.nodes.push_back({portal});
  BspNode::InternalNode inner;
  inner.node_type = 0x4250496E;  // "BPIn": a positive child only
  inner.plane = {{1, 0, 0}, 0.125f};
  // Index 2 is the leaf pushed straight after this node. The negative child is left unset, as this
  // node type has none.
  inner.pos_child = 2;
  inner.sphere = math::Sphere{{0, 0, 0}, 1};
  inner.polygons = {5};
  tree.nodes.push_back({inner});
  tree.nodes.push_back(
      {BspNode::Leaf{.leaf_index = 1, .leaf_word = 0, .sphere = {}, .polygons = {}}});
  tree.nodes.push_back(
      {BspNode::Leaf{.leaf_index = 2, .leaf_word = 0, .sphere = {}, .polygons = {}}});

  const std::string text = dump_json(Json(tree));
  EXPECT_THAT(text, HasSubstr(R"("type":"PORT")"));
  EXPECT_THAT(text, HasSubstr(R"("type":"BPIn")"));
  const BspTree back = Json::parse(text).get<BspTree>();
  EXPECT_TRUE(back == tree);
  // There are no archive bytes to compare with for a tree built by hand, so the two encodings are
  // compared with each other. Should both fail they would be equal as empty bytes, but bytes_of
  // fails the test in that case.
  EXPECT_EQ(bytes_of(dat_writer::encode(back)), bytes_of(dat_writer::encode(tree)));
}

TEST(InspectTest, CommandPrintsOneRecordOrFailsWithoutPartialOutput) {
  ScratchDir dir;
  namespace fixture = stavemoor::testing;
  const Bytes scene = fixture::scene_bytes(std::vector{fixture::make_object(0x01000001, 1, 2)});
  // The second scene lacks its last 3 bytes, so it can be listed but not decoded, and 0x05000001
  // has an id with no decoder. The terrain entry only has to exist: its scene bytes are not
  // decoded by any case below.
  fixture::write_dat_dir(dir.path(),
                         {.portal = {{0x12000001, scene},
                                     {0x12000002, Bytes(scene.begin(), scene.end() - 3)},
                                     {0x05000001, scene}},
                          // A landblock's terrain without its buildings.
                          .cell = {{0xA9B4FFFF, scene}},
                          .local = {},
                          .compressed = {}});
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> out_has, err_has;
    // The exact number of lines expected on stdout, or -1 to leave it unchecked, as for the
    // indented form. Failing cases ask for 0.
    int out_lines;
  };
  // --list prints a line per record without decoding it, so the truncated scene and the id without
  // a decoder count towards its 4 lines. Type names match in any case, as `scene` shows. A missing
  // record gives status 1 and a hint only where there is something to point to: 0xA9B4FFFE is told
  // of its landblock's terrain, while 0xA8B4FFFE, with no terrain in the archive, is not. Unusable
  // arguments give 2.
  const Case cases[] = {
      {{"0x12000001"}, 0, {R"("type": "Scene")", R"("obj_id": "0x01000001")"}, {}, -1},
      {{"0x12000001", "--compact"}, 0, {R"("anchor":{"origin":[1.0,2.0,0.0])"}, {}, 1},
      {{"--list"}, 0, {R"({"archive":"portal","id":"0x05000001","type":null,"size":)"}, {}, 4},
      {{"--list", "--type", "Scene", "--archive", "portal"}, 0, {R"("id":"0x12000002")"}, {}, 2},
      {{"--list", "--type", "scene"}, 0, {R"("id":"0x12000002")"}, {}, 2},
      {{"0x12000002"}, 1, {}, {"Error: parse Scene 0x12000002", "failed to fill whole buffer"}, 0},
      // The archives by their file names, a missing record in plain words.
      {{"0x05000001"}, 1, {}, {"no decoder for record 0x05000001 in client_portal.dat"}, 0},
      {{"0x12000009"}, 1, {}, {"record 0x12000009 is not in client_portal.dat\n"}, 0},
      // A record not in the archive named, and a landblock id for a record id:
      // the ids that may have been meant.
      {{"0x12000001", "--archive", "cell"},
       1,
       {},
       {"record 0x12000001 is not in client_cell_1.dat; records like it are read from "
        "client_portal.dat"},
       0},
      {{"0xA9B4"},
       1,
       {},
       {"0x0000A9B4 in client_portal.dat; did you mean landblock 0xA9B4's terrain 0xA9B4FFFF or "
        "its buildings 0xA9B4FFFE, in client_cell_1.dat?"},
       0},
      {{"0xA9B4", "--archive", "cell"},
       1,
       {},
       {"record 0x0000A9B4 is not in client_cell_1.dat; did you mean landblock 0xA9B4's terrain"},
       0},
      {{"0xA9B4FFFE"},
       1,
       {},
       {"record 0xA9B4FFFE is not in client_cell_1.dat; landblock 0xA9B4 has its terrain in "
        "0xA9B4FFFF\n"},
       0},
      {{"0xA8B4FFFE"}, 1, {}, {"record 0xA8B4FFFE is not in client_cell_1.dat\n"}, 0},
      {{"0x12000001", "--list"}, 2, {}, {"either ID or --list"}, 0},
      {{"--list", "--type", "secne"},
       2,
       {},
       {"--type: unknown record type `secne`; did you mean `Scene`?"},
       0},
      {{"--list", "--type", "Tree"},
       2,
       {},
       {"--type: expected one of CellLandblock|LandblockInfo|Region|Scene|SetupModel|GfxObj, got "
        "`Tree`"},
       0},
      {{"--archive", "x", "0x12000001"},
       2,
       {},
       {"--archive: expected one of portal|cell|local"},
       0},
      {{"zz"}, 2, {}, {"hex record id"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"inspect", dir.str()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The real program is run here, unlike the world test above, so argument parsing, exit status
    // and the split between the two streams are tested too.
    const ProcessResult r = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& s : c.out_has) EXPECT_THAT(r.out, HasSubstr(s));
    for (const std::string& s : c.err_has) EXPECT_THAT(r.err, HasSubstr(s));
    if (c.out_lines >= 0) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.out_lines);
    }
  }
}

}  // namespace
}  // namespace stavemoor::tools
