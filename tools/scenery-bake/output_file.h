// Creating the files of --out and writing them whole.
#pragma once

#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor::tools {

// `directory` joined with `name`, as text (a separator is added only when needed).
[[nodiscard]] std::string join_path(const std::string& directory, std::string_view name);

// Creates or truncates `path` for writing; the bare system error on failure.
[[nodiscard]] Result<UniqueFd> create_file(const std::string& path);

// Writes all of `data`, retrying short writes; the bare system error on failure.
[[nodiscard]] Result<void> write_all(const UniqueFd& file, std::string_view data);

}  // namespace stavemoor::tools
