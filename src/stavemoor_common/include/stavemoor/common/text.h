// UTF-8 helpers for text that comes from the command line, list files and
// paths: validation, lossy display and Unicode white-space trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stavemoor/common/export.h"

namespace stavemoor {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
STAVEMOOR_EXPORT bool is_valid_utf8(std::string_view bytes);

// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one
// U+FFFD. Used wherever a path or user text is shown in a message.
STAVEMOOR_EXPORT std::string lossy_utf8(std::string_view bytes);

// `text` without leading and trailing Unicode White_Space characters (the
// full property set, not only ASCII). Ill-formed bytes are never white space.
STAVEMOOR_EXPORT std::string_view trim_white_space(std::string_view text);

// Appends `text` to `out` with `indent` after every line break, so that the
// lines of a multi-line message stay under its first line.
STAVEMOOR_EXPORT void append_indented(std::string& out, std::string_view text,
                                      std::string_view indent);

// `text` broken at spaces into lines of at most `columns` characters (code
// points, so "—" counts as one). Line breaks in `text` are kept; a line that
// starts with "- " is a list item whose continuation lines are indented by
// two spaces. A word longer than a line stands alone on its line.
[[nodiscard]] STAVEMOOR_EXPORT std::string wrap_text(std::string_view text, std::size_t columns);

// A count and its noun in the right number: "1 vertex", "0 vertices",
// "2 vertices". Every count a message shows goes through here.
[[nodiscard]] STAVEMOOR_EXPORT std::string counted(std::uint64_t n, std::string_view one,
                                                   std::string_view many);

}  // namespace stavemoor
