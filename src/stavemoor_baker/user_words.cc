#include "stavemoor/baker/user_words.h"

#include <string>
#include <utility>
#include <vector>

#include "stavemoor/common/error_report.h"

namespace stavemoor::baker {

Error in_user_words(const Error& error) {
  std::vector<std::string> chain;
  // Each line as its maker worded it for a user (Error::with_user_words).
  for (std::string line : error.user_chain()) {
    // "open P" then "Failed to open file at P: why": the why is what is new.
    const std::string opened = "Failed to open file at ";
    if (!chain.empty() && line.starts_with(opened) && chain.back().starts_with("open ")) {
      const std::string path = chain.back().substr(5);
      if (line.compare(opened.size(), path.size() + 2, path + ": ") == 0)
        line.erase(0, opened.size() + path.size() + 2);
    }
    // Each cause said once.
    if (!chain.empty() && (chain.back() == line || chain.back().ends_with(": " + line))) continue;
    chain.push_back(std::move(line));
  }
  return Error::from_chain(std::move(chain)).with_kind(error.kind());
}

UserReport user_report(const Error& error) {
  Error shown = in_user_words(error);
  std::string text = format_error_report(shown);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return {std::move(text), shown.chain()};
}

}  // namespace stavemoor::baker
