// An error chain as the commands print it when it ends a run:
//   Error: <outer>
//
//   Caused by:
//       <the one cause>
// or, with several causes, each numbered from 0. Lines of a multi-line
// message stay indented under its first. The commands and the library's
// other-language interfaces share this text.
#pragma once

#include <string>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor {

// The report, final line feed included.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_error_report(const Error& error);

}  // namespace stavemoor
