// parse_hex_u32 on any text: an error is the two-line chain with one of its
// three causes; a value reads back the same from its canonical spelling.
#include <fmt/format.h>

#include <string_view>

#include "common/hex_parse.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = stavemoor::tools::parse_hex_u32(text);
  if (!value) {
    const auto& chain = value.error().chain();
    FUZZ_CHECK(chain.size() == 2);
    FUZZ_CHECK(chain[0].starts_with("parse hex u32 `"));
    FUZZ_CHECK(chain[1] == "cannot parse integer from empty string" ||
               chain[1] == "invalid digit found in string" ||
               chain[1] == "number too large to fit in target type");
    return 0;
  }
  const auto again = stavemoor::tools::parse_hex_u32(fmt::format("0x{:X}", *value));
  FUZZ_CHECK(again.has_value() && *again == *value);
  return 0;
}
