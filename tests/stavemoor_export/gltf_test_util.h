// Reading a .glb back in the tests: its JSON and the floats of an accessor,
// by the container's own rules rather than the writer's code.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace stavemoor::exports {

struct Glb {
  nlohmann::json doc;
  std::string bin;

  static Glb parse(const std::string& bytes) {
    const auto u32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    Glb glb;
    EXPECT_GE(bytes.size(), 20u);
    EXPECT_EQ(u32(0), 0x46546C67u);  // "glTF"
    EXPECT_EQ(u32(8), bytes.size());
    const std::uint32_t json_length = u32(12);
    EXPECT_EQ(json_length % 4, 0u);
    glb.doc = nlohmann::json::parse(bytes.substr(20, json_length));
    if (20 + json_length < bytes.size()) {
      const std::uint32_t bin_length = u32(20 + json_length);
      EXPECT_EQ(u32(24 + json_length), 0x004E4942u);  // "BIN\0"
      glb.bin = bytes.substr(28 + json_length, bin_length);
    }
    return glb;
  }

  std::vector<float> floats(std::size_t accessor) const {
    const auto& a = doc["accessors"][accessor];
    EXPECT_EQ(a["componentType"], 5126);
    const auto& view = doc["bufferViews"][a["bufferView"].get<std::size_t>()];
    const std::size_t width = a["type"] == "VEC4" ? 4 : a["type"] == "VEC3" ? 3 : 1;
    std::vector<float> out(a["count"].get<std::size_t>() * width);
    std::memcpy(out.data(), bin.data() + view.value("byteOffset", 0) + a.value("byteOffset", 0),
                out.size() * 4);
    return out;
  }
  std::vector<std::uint32_t> indices(std::size_t accessor) const {
    const auto& a = doc["accessors"][accessor];
    EXPECT_EQ(a["componentType"], 5125);
    const auto& view = doc["bufferViews"][a["bufferView"].get<std::size_t>()];
    std::vector<std::uint32_t> out(a["count"].get<std::size_t>());
    std::memcpy(out.data(), bin.data() + view.value("byteOffset", 0), out.size() * 4);
    return out;
  }

  const nlohmann::json& node(std::size_t i) const { return doc["nodes"][i]; }
  // The children of node `parent`, in order.
  std::vector<std::size_t> children(std::size_t parent) const {
    return node(parent).value("children", std::vector<std::size_t>{});
  }
  // The first child of `parent` whose name starts with `prefix`.
  std::optional<std::size_t> child_named(std::size_t parent, const std::string& prefix) const {
    for (const std::size_t c : children(parent))
      if (node(c)["name"].get<std::string>().starts_with(prefix)) return c;
    return std::nullopt;
  }
  std::optional<std::size_t> mesh_named(const std::string& name) const {
    for (std::size_t i = 0; i < doc["meshes"].size(); ++i)
      if (doc["meshes"][i]["name"] == name) return i;
    return std::nullopt;
  }
};

// A JSON number read back as the float it was written from; its bit pattern.
inline std::uint32_t bits_of(const nlohmann::json& number) {
  const double d = number.get<double>();
  EXPECT_EQ(static_cast<double>(static_cast<float>(d)), d) << "not a float: " << d;
  return std::bit_cast<std::uint32_t>(static_cast<float>(d));
}
inline std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace stavemoor::exports
