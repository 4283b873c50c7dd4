// A glTF 2.0 asset under construction: its JSON document and one binary
// buffer, written out as a .glb (12-byte header, a JSON chunk, a BIN chunk).
// Knows glTF's container rules (4-byte alignment, accessor bounds) and
// nothing of landblocks.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "stavemoor/common/error.h"

namespace stavemoor::exports::gltf {

// glTF's component types and buffer view targets.
inline constexpr int kFloat = 5126;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kArrayBuffer = 34962;
inline constexpr int kElementArrayBuffer = 34963;
inline constexpr int kTriangles = 4;

// "glTF", version 2, then chunks of JSON ("JSON") and binary ("BIN\0").
inline constexpr std::uint32_t kGlbMagic = 0x46546C67;
inline constexpr std::uint32_t kGlbVersion = 2;
inline constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
inline constexpr std::uint32_t kBinChunk = 0x004E4942;

class GlbBuilder {
 public:
  GlbBuilder();

  nlohmann::json& doc() { return doc_; }

  // Appends an array of `count` elements of `components` floats each as an
  // accessor of its own buffer view; with `bounds` the accessor carries the
  // per-component min and max (POSITION requires them). The index of the accessor.
  [[nodiscard]] std::size_t add_floats(std::span<const float> values, int components,
                                       const char* type, bool bounds, int target = kArrayBuffer);
  [[nodiscard]] std::size_t add_indices(std::span<const std::uint32_t> indices);

  // Appends an element of a top-level array ("nodes", "meshes", ...) and returns its index.
  std::size_t push(const char* array, nlohmann::json value);

  // Records the use of an extension; `required` when the file cannot be drawn without it.
  void use_extension(const std::string& name, bool required);

  // The whole file, or an error when it would pass the format's 4 GiB. The
  // builder is spent afterwards.
  [[nodiscard]] Result<std::string> finish();

 private:
  std::size_t add_view(std::span<const std::uint8_t> bytes, int target);
  nlohmann::json doc_;
  std::string bin_;
};

}  // namespace stavemoor::exports::gltf
