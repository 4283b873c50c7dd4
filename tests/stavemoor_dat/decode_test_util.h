// Helpers for decoder tests: context lines as plain text, byte patching.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stavemoor/dat/decode_error.h"

namespace stavemoor::dat::testing {

// The context lines of an error, innermost first, without their source locations.
inline std::vector<std::string> context_lines(const DecodeError& error) {
  std::vector<std::string> out;
  for (const ContextLine& line : error.context()) out.push_back(line.text());
  return out;
}

// "While parsing field '<field>' in <record>".
inline std::string in(const std::string& field, const std::string& record) {
  return "While parsing field '" + field + "' in " + record;
}

inline void patch_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace stavemoor::dat::testing
