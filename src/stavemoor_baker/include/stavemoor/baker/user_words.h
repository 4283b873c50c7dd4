// An error chain in the words a user of the consumer side knows: the
// archives by their file names, a missing record said plainly, each cause
// said once. The decoders and the bake keep their fixed texts; the
// companion command and the other-language interfaces show this form.
#pragma once

#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor::baker {

[[nodiscard]] STAVEMOOR_EXPORT Error in_user_words(const Error& error);

// What the other-language interfaces hand over for a failure: the report
// `stavemoor` prints for it, less its final line feed, and the chain it is
// made of, both in user words.
struct UserReport {
  std::string text;
  std::vector<std::string> chain;
};
[[nodiscard]] STAVEMOOR_EXPORT UserReport user_report(const Error& error);

}  // namespace stavemoor::baker
