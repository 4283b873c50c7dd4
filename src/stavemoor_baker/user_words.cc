#include "stavemoor/baker/user_words.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error_report.h"

namespace stavemoor::baker {

namespace {

// Each archive's short name as a word: "portal.dat" alone, not the tail of
// "client_portal.dat".
struct ShortName {
  std::regex pattern;
  std::string replacement;
};

std::vector<ShortName> short_names() {
  std::vector<ShortName> names;
  for (const ArchiveFile& file : kArchiveFiles) {
    const std::string escaped = std::regex_replace(std::string(file.short_name), std::regex("\\."), "\\.");
    names.push_back({std::regex("(^|[^_A-Za-z])" + escaped + "\\b"), "$1" + std::string(file.file_name)});
  }
  return names;
}

}  // namespace

Error in_user_words(const Error& error) {
  static const std::vector<ShortName> archive_names = short_names();
  static const std::regex record_not_found("File ID ([0-9A-F]{8}) not found in provider");
  static const std::regex hex_number("parse hex u32 `");
  std::vector<std::string> chain;
  for (std::string line : error.chain()) {
    for (const ShortName& name : archive_names) line = std::regex_replace(line, name.pattern, name.replacement);
    line = std::regex_replace(line, record_not_found, "record 0x$1 is not in the archive");
    line = std::regex_replace(line, hex_number, "read the hexadecimal number `");
    // "open P" then "Failed to open file at P: why": the why is what is new.
    const std::string opened = "Failed to open file at ";
    if (!chain.empty() && line.starts_with(opened) && chain.back().starts_with("open ")) {
      const std::string path = chain.back().substr(5);
      if (line.compare(opened.size(), path.size() + 2, path + ": ") == 0)
        line.erase(0, opened.size() + path.size() + 2);
    }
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
