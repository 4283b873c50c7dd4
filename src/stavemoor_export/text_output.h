// The byte stream of a text export: a file written under its temporary name
// and renamed into place by commit(), or standard output. Buffered; a
// failed write is kept and reported by the next call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/error.h"

namespace stavemoor::exports {

class TextOutput {
 public:
  [[nodiscard]] static Result<TextOutput> open(const std::string& out);

  std::string& buffer() { return buffer_; }
  // Writes the buffer out once it holds this much.
  static constexpr std::size_t kFlushBytes = 1 << 16;
  [[nodiscard]] Result<void> maybe_flush() {
    if (buffer_.size() < kFlushBytes) return {};
    return flush();
  }
  [[nodiscard]] Result<void> flush();
  [[nodiscard]] Result<void> commit();

 private:
  TextOutput(std::string out, std::optional<bake_dir::ReplacingFile> file)
      : out_(std::move(out)), file_(std::move(file)) {}
  std::string out_;
  std::optional<bake_dir::ReplacingFile> file_;  // none: standard output
  std::string buffer_;
};

}  // namespace stavemoor::exports
