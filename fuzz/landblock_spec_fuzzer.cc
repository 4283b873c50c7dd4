// The --landblocks expansion on any text. The "@<path>" form never opens a
// path from the input: the bytes after the "@" become the contents of one
// in-memory list file, so the list parser is fuzzed too.
#include <algorithm>
#include <string>
#include <string_view>

#include "common/landblock_spec.h"
#include "fuzz_support.h"
#include "stavemoor/common/text.h"

namespace {

using stavemoor::fuzz::Input;
using stavemoor::fuzz::MemoryFile;

// A rectangle lists every landblock once, x outer and y inner, both ascending.
bool strictly_ascending(const stavemoor::tools::LandblockList& list) {
  return std::adjacent_find(list.begin(), list.end(), [](auto a, auto b) { return a >= b; }) ==
         list.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile list_file("landblock_list");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = stavemoor::trim_white_space(text);
  const bool is_file = trimmed.starts_with('@');
  std::string spec(text);
  std::string_view contents;
  if (is_file) {
    contents = trimmed.substr(1);
    list_file.replace(
        Input(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    spec = "@" + list_file.path();
  }

  const auto list = stavemoor::tools::expand_landblock_spec(spec);
  if (!list) {
    FUZZ_CHECK(!list.error().message().empty());
    return 0;
  }
  if (is_file) {
    FUZZ_CHECK(list->size() <=
               static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\n')) + 1);
  } else if (trimmed.find("..") != std::string_view::npos) {
    FUZZ_CHECK(!list->empty() && list->size() <= 0x10000 && strictly_ascending(*list));
  } else {
    FUZZ_CHECK(list->size() == 1);
  }
  return 0;
}
