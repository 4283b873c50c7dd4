// Writes the seed corpus of every fuzz target under the directory given as
// the only argument (replaced): valid records and archives from the writer
// library, and damaged copies of them (cut short, counts patched, chains and
// directories broken), so that the fuzzers start deep inside every format.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "stavemoor/dat/archive_format.h"
#include "stavemoor/dat/physics.h"
#include "stavemoor_dat_writer/archive_damage.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/landblock_encoder.h"
#include "stavemoor_dat_writer/lrs_compressor.h"
#include "stavemoor_dat_writer/region_encoder.h"
#include "stavemoor_dat_writer/scene_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"

namespace stavemoor::fuzz {
namespace {

namespace fs = std::filesystem;
namespace ft = dat::file_type;
namespace lb = dat::landblock;
namespace phys = dat::physics;
using Bytes = std::vector<std::uint8_t>;
using dat::graphics::Frame;

// Every failure below is a bug in this program or in the writer: stop at once.
template <typename T, typename E>
T must(std::expected<T, E> result, std::string_view what) {
  // The name is a string_view, which need not end in a NUL byte, so it is printed with an explicit
  // length through %.*s.
  if (!result) {
    std::fprintf(stderr, "seed corpus: %.*s failed\n", static_cast<int>(what.size()), what.data());
    std::exit(1);
  }
  // Moving the expected first makes * yield an rvalue, so the value is moved out to the caller and
  // not copied.
  return *std::move(result);
}

// For steps that report only true or false. It wraps a failure in an expected so that the message
// and the exit status come from the template above. An expected argument never lands here, because
// its conversion to bool is explicit.
void must(bool ok, std::string_view what) {
  if (!ok) must(std::expected<int, int>(std::unexpected(0)), what);
}

// Lays the corpus out as one directory per fuzz target and one file per seed. The target string is
// used directly as the directory name, so it has to match the name under which that target's
// corpus is looked up.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  // Creates the target's directory on first use; create_directories accepts one that exists. The
  // file is opened with trunc, so a second seed of the same name under one target replaces the
  // first: names must be unique within a target.
  void add(std::string_view target, std::string_view name, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    must(static_cast<bool>(out), "writing a seed");
  }
  void add(std::string_view target, std::string_view name, std::string_view text) {
    // Parentheses, not braces, choose the iterator-pair constructor, which copies the characters
    // one by one into bytes.
    add(target, name, Bytes(text.begin(), text.end()));
  }
  // The record whole and cut short at a few lengths: half, one byte short.
  void add_with_cuts(std::string_view target, std::string_view name, const Bytes& bytes) {
    add(target, name, bytes);
    // A 10-byte record gives cuts of 5 and 9 bytes. A 1-byte record gives length 0 twice, which is
    // the same name and the same empty file.
    for (std::size_t length : {bytes.size() / 2, bytes.size() - 1}) {
      // For empty input the lengths are 0 and, by unsigned wraparound, the largest size_t. Both
      // are at least the size, so no cut is written and the iterator sum below stays in range.
      if (length >= bytes.size()) continue;
      add(target, fmt::format("{}-cut{}", name, length),
          Bytes(bytes.begin(), bytes.begin() + length));
    }
  }

 private:
  fs::path root_;
};

// Takes the record by value, so the caller's copy stays whole and can be patched again in another
// way. The offset counts bytes from the start of the encoded record.
Bytes patched(Bytes bytes, std::size_t at, std::uint32_t value) {
  must(dat_writer::patch_u32(bytes, at, value), "patching a seed");
  return bytes;
}

// Seven consecutive values, so that no two fields of a frame are equal: frame(1) holds 1, 2, 3 and
// then 4, 5, 6, 7.
Frame frame(float base) {
  return {{base, base + 1, base + 2}, {base + 3, base + 4, base + 5, base + 6}};
}
// The same values as frame(), in the separate Frame type that landblock records use.
lb::Frame landblock_frame(float base) {
  return {{base, base + 1, base + 2}, {base + 3, base + 4, base + 5, base + 6}};
}

// ---- text targets -----------------------------------------------------------

void add_text_seeds(Corpus& corpus) {
  const std::string_view hex_texts[] = {"0xA9B4",    " 0x0xa9b4 ", "0X00A9B4", "+ffffffff",
                                        "100000000", "0x0X1F",     "0X0x1F",   "\u3000A9B4\u2029",
                                        "-1",        "",           "0x",       "12_3"};
  int i = 0;
  // Seeds are named by position, text0 onward, so a text inserted in the middle renames those
  // after it.
  for (std::string_view text : hex_texts) corpus.add("hex_parse", fmt::format("text{}", i++), text);

  // Besides well-formed texts, the list has a rectangle whose second corner is below its first
  // (0xA3B0..0xA3AE), one with three corners, and values of 17 bits such as 0x10000 and 0x1A9B4.
  const std::string_view specs[] = {
      "0xA9B4", " a9b4 ", "0xA3AE..0xA4AF", "0x0000..0x00FF", "0xA3B0..0xA3AE", "0xA3AF..0xA4AE",
      "0x1..0x2..0x3", "0xFFFF..0x10000", "0x1A9B4",
      // The target turns the text after "@" into the list file's contents.
      "@# header\n\n0xA9B4\n  a9b5\r\n0xA9B4\n", "@0x1A9B4\n", "@0xA9B4 # note\n", "@"};
  i = 0;
  for (std::string_view spec : specs)
    corpus.add("landblock_spec", fmt::format("spec{}", i++), spec);
}

// ---- compressed payloads ----------------------------------------------------

Bytes varied_bytes(std::size_t n) {
  // Makes exactly n bytes that depend on n alone, so each run writes the same corpus. The words
  // repeat and so give a compressor something to refer back to, while the single bytes between
  // them break up the repetition. A shorter result is a prefix of a longer one.
  Bytes out;
  const std::string_view words[] = {"terrain ", "scene ", "object ", "landblock "};
  // The 32-bit product wraps around, which is well defined for unsigned values. The first x is 1,
  // which is no multiple of 3 and picks word 0, so varied_bytes(5) is "terra".
  for (std::uint32_t x = 1; out.size() < n; x = x * 1103515245 + 12345) {
    if (x % 3 == 0) {
      out.push_back(static_cast<std::uint8_t>(x >> 16));
    } else {
      const std::string_view w = words[(x >> 8) % 4];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  // The last word may run past n, so the surplus is cut off here.
  out.resize(n);
  return out;
}

void add_compressed_seeds(Corpus& corpus) {
  // The phrase occurs three times, so most of the text can be expressed as references to earlier
  // output.
  const std::string_view text = "a short record, a short record, a short record";
  const std::map<std::string, Bytes> plain = {
      {"empty", {}},
      {"one", {0x42}},
      {"text", Bytes(text.begin(), text.end())},
      {"zeros", Bytes(1000, 0)},
      {"varied", varied_bytes(3000)},
  };
  for (const auto& [name, bytes] : plain)
    corpus.add_with_cuts("decompress_lrs", name, dat_writer::compress_lrs(bytes));
  // Declared 6, flags 0010 0000: "a", "b", then distance 2 length 4: "ababab".
  corpus.add("decompress_lrs", "overlap", Bytes{6, 0, 0, 0, 0x20, 'a', 'b', 0x02, 0x02});
  // Declares 0xFFFFFFFF bytes of output but carries only a literal and one reference: flags 0100
  // 0000 mean "q" first, then the two-byte reference.
  corpus.add("decompress_lrs", "huge-declared",
             Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'q', 0x01, 0x0F});
  // After the literal "x" comes a reference made of two zero bytes, with a "y" behind it and fewer
  // than the declared 9 bytes produced.
  corpus.add("decompress_lrs", "end-marker", Bytes{9, 0, 0, 0, 0x40, 'x', 0x00, 0x00, 'y'});
  // The top flag bit makes the very first item a reference, at a point where there is no output
  // yet to copy from.
  corpus.add("decompress_lrs", "reference-first", Bytes{9, 0, 0, 0, 0x80, 0x01, 0x00});
}

// ---- records ----------------------------------------------------------------

lb::CellLandblock sample_cell() {
  lb::CellLandblock cell;
  cell.id = 0xA9B4FFFF;
  cell.has_objects = 1;
  for (int i = 0; i < lb::kVertexCount; ++i) {
    // 257 is 0x101, so each step lowers both bytes by one: 0xF87F, 0xF77E, 0xF67D. Neighbouring
    // entries therefore differ in their high and low bytes alike.
    cell.terrain[i] = static_cast<std::uint16_t>(0xF87F - i * 257);
    cell.height[i] = static_cast<std::uint8_t>(i * 3);
  }
  return cell;
}

lb::LandblockInfo sample_info(bool restrictions) {
  lb::LandblockInfo info;
  info.id = 0xA9B4FFFE;
  info.num_cells = 7;
  info.objects = {{0x01000001, landblock_frame(1)}, {0x02000002, landblock_frame(10)}};
  // One building has two portals with lists of different lengths, the other has none, so filled
  // and empty nested lists both occur.
  info.buildings = {
      {0x01000100, landblock_frame(20), 3, {{1, 0x100, 2, {5, 6, 7}}, {3, 0x101, 4, {8, 9}}}},
      {0x02000200, landblock_frame(30), 0, {}},
  };
  if (restrictions) {
    // The mask bit and the optional table are set together so that the record agrees with itself;
    // the plain form leaves both untouched.
    info.pack_mask = lb::kPackMaskRestrictions;
    info.restriction_tables = lb::RestrictionTable{4, {{0xA9B40001, 7}, {0xA9B40002, 9}}};
  }
  return info;
}

ft::Region sample_region(std::uint32_t parts_mask) {
  ft::Region r;
  r.header_words = {0x13000000, 1, 2};
  r.name = "Valley\u00E9";
  r.land_settings = {1, 2, 3, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < r.land_heights.size(); ++i)
    r.land_heights[i] = static_cast<float>(i) * 2.0f;
  r.game_time = {
      0x0102030405060708, {9, 10, 11},    "Cal", {{1, true, "Dawn"}, {2, false, "\u65E5"}},
      {"Mo", "Tu"},       {{3, "Spring"}}};
  r.parts_mask = parts_mask;
  // Each optional section is filled exactly when its bit is set in parts_mask, so mask and
  // contents agree: with mask 0 all four stay empty, with all_parts all four are present.
  if (parts_mask & ft::kRegionHasSky) {
    ft::SkyTimeOfDay time{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{1, 2, 3, 4, 5, 6}}};
    r.sky_desc = ft::SkyDesc{7, 8, {{5, "Day", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {time}}}};
  }
  // Here, as in the scene and terrain lists below, one entry has a filled inner list and the next
  // an empty one.
  if (parts_mask & ft::kRegionHasSound)
    r.sound_desc = ft::SoundDesc{{{1, {{1, 2, 3, 4, 5}}}, {2, {}}}};
  if (parts_mask & ft::kRegionHasScenes)
    r.scene_desc = ft::SceneDesc{{{0, {0x12000001, 0x12000002}}, {1, {}}}};
  r.terrain_desc.terrain_types = {{"Grass", 1, {0, 1}}, {"Dirt", 2, {}}};
  r.terrain_desc.words = {3, 4};
  r.terrain_desc.pairs_a = {{1, 2}};
  r.terrain_desc.pairs_c = {{3, 4}, {5, 6}};
  r.terrain_desc.records = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  if (parts_mask & ft::kRegionHasMisc) r.region_misc = ft::RegionMisc{{1, 2, 3, 4, 5, 6}};
  return r;
}

ft::Scene sample_scene(int objects) {
  ft::Scene scene;
  scene.first_word = 0x12000001;
  for (int i = 0; i < objects; ++i) {
    const float f = static_cast<float>(i);
    // Ids count up from 0x01000010 and the last field alternates between 0 and 1, so with three
    // objects both of its values occur.
    scene.objects.push_back({0x01000010u + i, frame(f), 0.25f + f, 12, 12, 0.8f, 1.2f, 360, 0, 1.5f,
                             0, 0, static_cast<std::uint32_t>(i % 2)});
  }
  return scene;
}

// The second word is derived from the type but never equal to it: type 0x05 is stored with 0x105.
ft::AnimationHook hook(std::uint32_t type, Bytes payload) {
  return {type, 0x100 + type, std::move(payload)};
}

ft::SetupModel sample_model(std::uint32_t flags, std::uint32_t num_parts) {
  ft::SetupModel m;
  m.id = 0x020001A3;
  m.flags = flags;
  ft::PlacementType animated, still;
  // The parts, the lists enabled by flags and the frames of both placements grow together, so each
  // has one entry per part. With num_parts 0 they are all empty, whatever the flags say.
  for (std::uint32_t i = 0; i < num_parts; ++i) {
    m.parts.push_back(0x01000010 + i);
    if (flags & ft::SetupModel::kHasPartWords) m.part_words.push_back(i * 3);
    if (flags & ft::SetupModel::kHasPartVectors) m.part_vectors.push_back({float(i), -1, 2});
    animated.frames.push_back(frame(10.0f * i));
    still.frames.push_back(frame(-1.0f * i));
  }
  m.locations_a = {{1, {0, frame(1)}}, {5, {2, frame(2)}}};
  m.locations_b = {{2, {1, frame(3)}}};
  // Payloads of 0, 4, 8, 28 and 40 bytes. Type 0x05 appears with two lengths, 4 and 8; the two
  // payloads first differ in their third byte, 0x00 against 0x80.
  animated.hooks = {hook(0x00, {}), hook(0x05, {0xAB, 0x01, 0x00, 0x00}),
                    hook(0x05, {0xAB, 0x01, 0x80, 0x22, 0x33, 0x00, 0x00, 0x00}),
                    hook(0x03, Bytes(28, 0x33)), hook(0x1A, Bytes(40, 0x1A))};
  m.placements = {{0, animated}, {0x65, still}};
  m.cyl_spheres = {{{1, 2, 3}, 4, 5}};
  m.spheres = {{{0, 0, 1}, 2}};
  m.raw_words = {1, 2, 3, 4};
  m.sphere_a = {{1, 1, 1}, 1};
  m.sphere_b = {{2, 2, 2}, 2};
  m.lights = {{1, {frame(1), 0xFF8040u, 1, 2, 3}}};
  // Present and absent values are mixed, and 0xFFFFFFFF is stored as a present value, distinct
  // from nullopt.
  m.trailing_ids = {1u, std::nullopt, 0xFFFFFFFFu, std::nullopt, 7u};
  return m;
}

dat::graphics::Polygon polygon(std::uint8_t flags, std::uint32_t side_mode,
                               std::vector<std::uint16_t> ids) {
  dat::graphics::Polygon p{flags, side_mode, 0x0101, 0x0202, std::move(ids), {}, {}};
  // The ids were moved into the polygon above, so the count must come from p.vertex_ids and no
  // longer from the parameter.
  const std::size_t n = p.vertex_ids.size();
  // The polygon itself decides from its flags, side mode and vertex count whether it carries each
  // index list. A list that is carried gets one entry per vertex, 1 on the positive side and 2 on
  // the negative.
  if (p.has_pos_uvs(n)) p.pos_uv_indices.assign(n, 1);
  if (p.has_neg_uvs(n)) p.neg_uv_indices.assign(n, 2);
  return p;
}

// A "PORT" root over an internal node and a leaf, each node carrying what its kind allows.
phys::BspTree sample_tree(phys::BspTreeKind kind) {
  using Leaf = phys::BspNode::Leaf;
  using Internal = phys::BspNode::InternalNode;
  const math::Sphere sphere{{0, 0, 1}, 2};
  const math::Plane plane{{1, 0, 0}, 5};
  const bool kind0 = kind == phys::BspTreeKind::kNodePolygons;
  const bool kind1 = kind == phys::BspTreeKind::kLeafPolygons;
  phys::BspPortal portal{plane, 1, 3, std::nullopt, {}, {}};
  // Only kNodePolygons gives the root a sphere, polygons and portal pairs, and the internal node
  // polygons.
  if (kind0) portal = {plane, 1, 3, sphere, {4, 5}, {{1, 2}, {3, 4}}};
  Internal internal{phys::type_word("BPIn"), plane, 2, std::nullopt, std::nullopt, {}};
  if (kind != phys::BspTreeKind::kBare) internal.sphere = sphere;
  if (kind0) internal.polygons = {7, 8};
  Leaf leaf{3, 0, std::nullopt, {}};
  // Only kLeafPolygons gives the leaves a sphere and polygon ids.
  if (kind1) leaf = {3, 4, sphere, {0, 1}};
  // Nodes refer to each other by position in this list, so the order matters: the root names nodes
  // 1 and 3, and the internal node at 1 names the leaf at 2.
  return {
      kind,
      {phys::BspNode{portal}, phys::BspNode{internal}, phys::BspNode{leaf}, phys::BspNode{leaf}}};
}

ft::GfxObj sample_gfx_obj(std::uint32_t flags) {
  ft::GfxObj obj;
  obj.id = 0x01000ABC;
  obj.flags = flags;
  obj.surfaces = {0x08000001, 0x08000002};
  // The ids 0, 1 and 7 leave a gap, so an id is not a position: vertex 7 is third in the list. The
  // polygons below refer to these ids. The vertices carry zero, one and two coordinate pairs.
  obj.vertex_array.vertices = {{0, {{1, 2, 3}, {0, 0, 1}, {}}},
                               {1, {{4, 5, 6}, {0, 1, 0}, {{0.5f, 0.5f}}}},
                               {7, {{7, 8, 9}, {1, 0, 0}, {{0, 1}, {1, 0}}}}};
  obj.ref_point = {0.5f, -0.5f, 3};
  if (flags & ft::GfxObj::kHasPolygonsA) {
    // Two triangles, then a polygon with only two vertices and one with none, under ids that are
    // not in ascending order.
    obj.polygons_a = {{0, polygon(0, 1, {0, 1, 7})},
                      {1, polygon(0, 2, {7, 1, 0})},
                      {9, polygon(0x04, 2, {0, 1})},
                      {4, polygon(0x0C, 2, {})}};
    obj.bsp_a = sample_tree(ft::GfxObj::kBspAKind);
  }
  if (flags & ft::GfxObj::kHasPolygonsB) {
    obj.polygons_b = {{2, polygon(0x08, 2, {1, 7, 0})}};
    obj.bsp_b = sample_tree(ft::GfxObj::kBspBKind);
  }
  if (flags & ft::GfxObj::kHasExtraId) obj.extra_id = 0x0400FFFF;
  return obj;
}

// The encoded records, also the contents of the seed archives.
struct Records {
  Bytes cell, info, info_plain, region, region_bare, scene, model, model_bare, gfx, gfx_bare;
};

Records encode_records() {
  using dat_writer::encode;
  const std::uint32_t all_parts =
      ft::kRegionHasSky | ft::kRegionHasSound | ft::kRegionHasScenes | ft::kRegionHasMisc;
  // The braces fill Records by position and all its members are Bytes, so two swapped lines would
  // still compile. Keep this order equal to the order of the declaration.
  return {
      encode(sample_cell()),
      must(encode(sample_info(true)), "LandblockInfo"),
      must(encode(sample_info(false)), "LandblockInfo"),
      must(encode(sample_region(all_parts)), "Region"),
      must(encode(sample_region(0)), "Region"),
      encode(sample_scene(3)),
      must(encode(sample_model(0x3, 3)), "SetupModel"),
      must(encode(sample_model(0, 0)), "SetupModel"),
      must(encode(sample_gfx_obj(0xB)), "GfxObj"),
      must(encode(sample_gfx_obj(0)), "GfxObj"),
  };
}

void add_record_seeds(Corpus& corpus, const Records& r) {
  corpus.add_with_cuts("cell_landblock", "cell", r.cell);
  corpus.add("cell_landblock", "cell-no-padding", Bytes(r.cell.begin(), r.cell.end() - 1));

  corpus.add_with_cuts("landblock_info", "restrictions", r.info);
  corpus.add_with_cuts("landblock_info", "plain", r.info_plain);
  // The offsets given to patched() here and below are tied to the layouts the encoders write. If a
  // field is added or moved there, these numbers have to follow.
  corpus.add("landblock_info", "huge-objects", patched(r.info, 8, 0xFFFFFFFF));

  corpus.add_with_cuts("region", "all-parts", r.region);
  corpus.add_with_cuts("region", "no-parts", r.region_bare);

  corpus.add_with_cuts("scene", "three", r.scene);
  corpus.add("scene", "empty", dat_writer::encode(sample_scene(0)));
  // The count is patched at offset 4, just after the record's first word, to the largest signed
  // 32-bit value, while the data still holds three objects.
  corpus.add("scene", "huge-count", patched(r.scene, 4, 0x7FFFFFFF));

  corpus.add_with_cuts("setup_model", "full", r.model);
  corpus.add("setup_model", "empty", r.model_bare);
  corpus.add("setup_model", "negative-placements", patched(r.model_bare, 20, 0xFFFFFFFF));
  corpus.add("setup_model", "huge-parts", patched(r.model_bare, 8, 0xFFFFFFFF));

  corpus.add_with_cuts("gfx_obj", "both-trees", r.gfx);
  corpus.add_with_cuts("gfx_obj", "mesh-only", r.gfx_bare);
  // The mesh target unpacks the same record format, so it gets the same bytes under its own
  // directory.
  corpus.add("gfx_obj_mesh", "both-trees", r.gfx);
  corpus.add("gfx_obj_mesh", "mesh-only", r.gfx_bare);
  // 200 nested internal nodes under a kind-1 root, closed by a leaf.
  dat_writer::ByteWriter deep;
  deep.u32(0x01000DEE), deep.u32(ft::GfxObj::kHasPolygonsA), deep.u8(0), deep.u32(1), deep.u32(0),
      deep.u8(0);
  // Each node's type and plane are written before its child, so 200 headers in a row nest 200
  // levels deep.
  for (int i = 0; i < 200; ++i) deep.u32(phys::type_word("BPIn")), deep.plane({{0, 0, 1}, 1});
  deep.u32(phys::kLeafWord), deep.u32(0), deep.u32(0), deep.sphere({}), deep.u32(0);
  // An internal node's sphere follows its child, so these close the nodes from the innermost
  // outward. The count must equal that of the loop above.
  for (int i = 0; i < 200; ++i) deep.sphere({});
  deep.zeros(12);
  corpus.add("gfx_obj", "deep-tree", std::move(deep).take());
}

// ---- archives ---------------------------------------------------------------

dat_writer::ArchiveImage archive(const std::map<std::uint32_t, Bytes>& records,
                                 std::uint32_t block_size,
                                 const std::set<std::uint32_t>& compressed) {
  return must(dat_writer::build_archive(records, {.block_size = block_size}, compressed),
              "archive");
}

void add_archive_seeds(Corpus& corpus, const Records& r) {
  const std::string_view target = "dat_archive";
  // The keys repeat the ids that the sample functions store inside the records, for example
  // 0x020001A3 in sample_model; change both together.
  const std::map<std::uint32_t, Bytes> typed = {{0xA9B4FFFF, r.cell},   {0xA9B4FFFE, r.info},
                                                {0x13000000, r.region}, {0x12000001, r.scene},
                                                {0x020001A3, r.model},  {0x01000ABC, r.gfx}};
  corpus.add(target, "records", archive(typed, 256, {0x13000000, 0x01000ABC}).bytes);
  // The same records in 64-byte blocks need more blocks each than with 256, and so longer chains.
  corpus.add(target, "records-small-blocks", archive(typed, 64, {0x13000000}).bytes);
  corpus.add(target, "empty", archive({}, 256, {}).bytes);

  // 70 short records: a root with two children.
  std::map<std::uint32_t, Bytes> many;
  std::set<std::uint32_t> packed;
  for (std::uint32_t i = 0; i < 70; ++i) {
    // The largest offset, 69 * 0x9E37, is 0x2AA4D3, so the ids are distinct and stay within
    // 0x01xxxxxx. Lengths run from 5 to 44 bytes.
    many[0x01000000 + i * 0x9E37] = varied_bytes(5 + i % 40);
    if (i % 3 == 0) packed.insert(0x01000000 + i * 0x9E37);
  }
  const dat_writer::ArchiveImage tree = archive(many, 64, packed);
  corpus.add(target, "tree", tree.bytes);
  // The map is ordered, so this is its lowest key, 0x01000000. The damage to an entry's size needs
  // an id that the archive really holds.
  const std::uint32_t first_id = many.begin()->first;

  // apply is a plain function pointer, which only a lambda without captures converts to. Whatever
  // a damage needs must therefore come in through the two parameters.
  struct Damage {
    const char* name;
    bool (*apply)(dat_writer::ArchiveImage&, std::uint32_t);
  };
  const Damage damages[] = {
      {"block-size-4", [](dat_writer::ArchiveImage& a,
                          std::uint32_t) { return dat_writer::set_block_size(a.bytes, 4); }},
      {"directory-cycle",
       [](dat_writer::ArchiveImage& a, std::uint32_t) {
         return dat_writer::link_last_node_to_root(a.bytes, a.layout);
       }},
      {"entry-count-62",
       [](dat_writer::ArchiveImage& a, std::uint32_t) {
         return dat_writer::set_node_entry_count(a.bytes, a.layout, 1, 62);
       }},
      {"entry-size-4g",
       [](dat_writer::ArchiveImage& a, std::uint32_t id) {
         // 0xFFFFFFF0 is 16 bytes short of 4 GiB, far more than the archive holds.
         return dat_writer::set_entry_size(a.bytes, a.layout, id, 0xFFFFFFF0);
       }},
      {"root-past-end",
       [](dat_writer::ArchiveImage& a, std::uint32_t) {
         return dat_writer::patch_u32(a.bytes, dat::format::kRootOffsetFieldOffset, 0xFFFFFF00);
       }},
  };
  for (const Damage& damage : damages) {
    // Each damage starts from a fresh copy of the whole tree, so every seed has exactly one kind
    // of damage.
    dat_writer::ArchiveImage copy = tree;
    // A damage that could not be applied stops the program, so that no intact archive is stored
    // under a damage's name.
    must(damage.apply(copy, first_id), damage.name);
    corpus.add(target, damage.name, copy.bytes);
  }

  // A record chain whose second block links back to its first.
  auto writer = must(dat_writer::ArchiveWriter::in_memory({.block_size = 64}), "archive writer");
  // 200 bytes need at least four 64-byte blocks, so the chain has the second block whose link is
  // changed below.
  const dat::DatFileEntry looped = must(writer.add(1, varied_bytes(200)), "record");
  must(writer.add(2, varied_bytes(30)), "record");
  // The layout from finish() is what lets set_chain_link find the blocks, so it is fetched before
  // the bytes are taken out of the writer.
  const dat_writer::ArchiveLayout layout = must(writer.finish(), "archive");
  Bytes bytes = std::move(writer).take_bytes();
  // Index 1 is the second block; its link now holds the record's own starting offset.
  must(dat_writer::set_chain_link(bytes, layout, looped, 1, looped.offset), "chain link");
  corpus.add(target, "chain-loop", bytes);
  corpus.add(target, "cut", Bytes(tree.bytes.begin(), tree.bytes.begin() + tree.bytes.size() / 2));
}

}  // namespace
}  // namespace stavemoor::fuzz

// Exits with 2 on wrong usage, while a step that fails in must() exits with 1.
int main(int argc, char** argv) {
  using namespace stavemoor::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::error_code error;
  // Deletes the named directory with everything in it, so seeds that are no longer generated do
  // not linger. With an error_code it does not throw on file system errors, and a directory that
  // does not exist is no error.
  fs::remove_all(argv[1], error);
  Corpus corpus(argv[1]);
  add_text_seeds(corpus);
  add_compressed_seeds(corpus);
  // Encoded once and shared, so the record seeds and the archive seeds hold the same bytes.
  const Records records = encode_records();
  add_record_seeds(corpus, records);
  add_archive_seeds(corpus, records);
  return 0;
}
