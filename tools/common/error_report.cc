/*
 * Builds the text for an error that ends a command and writes it to stderr. The environment is
 * asked first, and the stack is captured only when a backtrace is wanted. Rendering appends the
 * numbered frames to the formatted error, and the finished text goes out in a single write_stderr
 * call.
 */
#include "common/error_report.h"

#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/write_stderr.h"
#include "stavemoor/common/error_report.h"

namespace stavemoor::tools {

bool backtrace_requested() {
  const char* value = std::getenv(kBacktraceEnv);
  return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "full") == 0);
}

std::vector<std::string> capture_backtrace() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::vector<std::string> lines;
  if (count <= 0) return lines;
  // The pointer array and its strings share one allocation, so a single free releases both, after
  // the lines were copied. When it is null, each frame is shown as its raw address.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  for (int i = 0; i < count; ++i) {
    lines.emplace_back(symbols ? symbols.get()[i] : fmt::format("{}", frames[i]));
  }
  return lines;
}

std::string render_error_report(const Error& error, const std::vector<std::string>* backtrace) {
  std::string out = format_error_report(error);
  if (backtrace != nullptr) {
    out += "\nStack backtrace:\n";
    for (std::size_t i = 0; i < backtrace->size(); ++i) {
      out += fmt::format("{:>5}: {}\n", i, (*backtrace)[i]);
    }
  }
  return out;
}

void print_error_report(const Error& error) {
  if (backtrace_requested()) {
    const std::vector<std::string> frames = capture_backtrace();
    write_stderr(render_error_report(error, &frames));
  } else {
    write_stderr(render_error_report(error));
  }
}

}  // namespace stavemoor::tools
