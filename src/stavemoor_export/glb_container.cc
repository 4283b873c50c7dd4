/*
 * Builds the JSON document and the binary buffer side by side: each array is appended to the
 * buffer and described by a view and an accessor, whose index the caller uses to refer to it.
 * Finishing pads both, adds up the file size and writes the header and chunks in order. Offsets
 * are recorded as data is appended, so bytes already in the buffer must not move.
 */
#include "glb_container.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace stavemoor::exports::gltf {
namespace {

// Writes the low byte first, as the container requires on any host. The magic 0x46546C67 comes out
// as 67 6C 54 46, which reads "glTF".
void append_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A view of the values' own memory, not a copy, so it is valid only as long as they are.
template <typename T>
std::span<const std::uint8_t> bytes_of(std::span<const T> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

void pad_to_4(std::string& out, char fill) {
  while (out.size() % 4 != 0) out.push_back(fill);
}

}  // namespace

GlbBuilder::GlbBuilder() {
  doc_["asset"] = {{"version", "2.0"}, {"generator", "stavemoor export"}};
}

// Indexing a missing key creates a null value, which becomes an array on first use. Elements are
// only appended, so indices handed out earlier stay valid.
std::size_t GlbBuilder::push(const char* array, nlohmann::json value) {
  nlohmann::json& list = doc_[array];
  if (!list.is_array()) list = nlohmann::json::array();
  list.push_back(std::move(value));
  return list.size() - 1;
}

// Repeated calls add a name once. A required extension goes into both lists, and one first
// recorded as optional can become required later.
void GlbBuilder::use_extension(const std::string& name, bool required) {
  auto add = [&](const char* key) {
    nlohmann::json& list = doc_[key];
    if (!list.is_array()) list = nlohmann::json::array();
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  };
  add("extensionsUsed");
  if (required) add("extensionsRequired");
}

std::size_t GlbBuilder::add_view(std::span<const std::uint8_t> bytes, int target) {
  // Padding must come before the offset is read: after 10 bytes the next view starts at 12. The
  // padding belongs to no view's length.
  pad_to_4(bin_, '\0');
  nlohmann::json view = {{"buffer", 0}, {"byteOffset", bin_.size()}, {"byteLength", bytes.size()}};
  // A target of zero means the view has none, and the property is left out.
  if (target != 0) view["target"] = target;
  bin_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return push("bufferViews", std::move(view));
}

// The values lie interleaved, so their number should be a multiple of the component count. Twelve
// floats of three components make four elements.
std::size_t GlbBuilder::add_floats(std::span<const float> values, int components, const char* type,
                                   bool bounds, int target) {
  const std::size_t view = add_view(bytes_of(values), target);
  nlohmann::json accessor = {{"bufferView", view},
                             {"componentType", kFloat},
                             {"count", values.size() / static_cast<std::size_t>(components)},
                             {"type", type}};
  if (bounds) {
    // Bounds as the floats themselves, widened exactly: the validator compares
    // them with the stored values bit for bit.
    nlohmann::json lo = nlohmann::json::array(), hi = nlohmann::json::array();
    for (int c = 0; c < components; ++c) {
      // Starting from opposite infinities lets the first value set both bounds. A NaN fails both
      // comparisons and leaves them as they were.
      float min = std::numeric_limits<float>::infinity(), max = -min;
      for (std::size_t i = static_cast<std::size_t>(c); i < values.size();
           i += static_cast<std::size_t>(components)) {
        min = std::min(min, values[i]);
        max = std::max(max, values[i]);
      }
      lo.push_back(static_cast<double>(min));
      hi.push_back(static_cast<double>(max));
    }
    accessor["min"] = std::move(lo);
    accessor["max"] = std::move(hi);
  }
  return push("accessors", std::move(accessor));
}

std::size_t GlbBuilder::add_indices(std::span<const std::uint32_t> indices) {
  const std::size_t view = add_view(bytes_of(indices), kElementArrayBuffer);
  return push("accessors", {{"bufferView", view},
                            {"componentType", kUnsignedInt},
                            {"count", indices.size()},
                            {"type", "SCALAR"}});
}

Result<std::string> GlbBuilder::finish() {
  static_assert(std::endian::native == std::endian::little, "the BIN chunk is the buffers' memory");
  pad_to_4(bin_, '\0');
  // A document without binary data declares no buffer, matching the BIN chunk being left out
  // below.
  if (!bin_.empty()) doc_["buffers"] = nlohmann::json::array({{{"byteLength", bin_.size()}}});
  // The replace handler turns invalid UTF-8 in a string into the replacement character, where the
  // default would throw.
  std::string json = doc_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Spaces keep the padded chunk valid JSON; the binary chunk is padded with zeros instead.
  pad_to_4(json, ' ');
  std::string out;
  // Twelve bytes of header plus eight before each chunk: 100 bytes of JSON and 36 of binary make
  // 164. The sum is checked before it is narrowed to the 32-bit length fields.
  const std::size_t total = 12 + 8 + json.size() + (bin_.empty() ? 0 : 8 + bin_.size());
  if (total > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        Error(fmt::format("the scene takes {} bytes, more than a .glb holds (4 GiB)", total)));
  out.reserve(total);
  append_u32(out, kGlbMagic);
  append_u32(out, kGlbVersion);
  append_u32(out, static_cast<std::uint32_t>(total));
  append_u32(out, static_cast<std::uint32_t>(json.size()));
  append_u32(out, kJsonChunk);
  out += json;
  if (!bin_.empty()) {
    append_u32(out, static_cast<std::uint32_t>(bin_.size()));
    append_u32(out, kBinChunk);
    out += bin_;
  }
  bin_.clear();
  return out;
}

}  // namespace stavemoor::exports::gltf
