// Reading a small file whole, to its end rather than to the size stat gives,
// so pipes and growing files work too.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "stavemoor/common/export.h"

namespace stavemoor {

// The file's bytes, or the errno of the failure: EFBIG once it passes
// `max_bytes` (the bound stops an endless source from filling memory).
[[nodiscard]] STAVEMOOR_EXPORT std::expected<std::string, int> read_bounded_file(
    const std::string& path, std::size_t max_bytes);

}  // namespace stavemoor
