#include "stavemoor-cli/picture_args.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <regex>
#include <vector>

#include "common/error_report.h"
#include "stavemoor/baker/archive_files.h"

namespace stavemoor::tools {

std::optional<PictureFormat> picture_format(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "png") return PictureFormat::kPng;
  if (ext == "html" || ext == "htm") return PictureFormat::kHtml;
  return std::nullopt;
}

int usage_error(std::string_view subcommand, std::string_view text) {
  std::cerr << "stavemoor " << subcommand << ": " << text << "\n";
  return kUsageExit;
}

Error for_users(const Error& error) {
  static const std::regex record_not_found("File ID ([0-9A-F]{8}) not found in provider");
  static const std::regex hex_number("parse hex u32 `");
  std::vector<std::string> chain;
  for (std::string line : error.chain()) {
    for (const baker::ArchiveFile& file : baker::kArchiveFiles) {
      // "portal.dat" alone, not the tail of "client_portal.dat".
      const std::regex short_name("(^|[^_A-Za-z])" + std::regex_replace(std::string(file.short_name), std::regex("\\."), "\\.") + "\\b");
      line = std::regex_replace(line, short_name, "$1" + std::string(file.file_name));
    }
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
  return Error::from_chain(std::move(chain));
}

int report_failure(const Error& error) {
  print_error_report(for_users(error));
  return 1;
}

}  // namespace stavemoor::tools
