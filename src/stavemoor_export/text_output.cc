/*
 * Sends buffered text to a file or to standard output. open picks the target, callers append to
 * the buffer, and flush writes it out. commit flushes what is left before it puts the file in
 * place.
 */
#include "text_output.h"

#include <fmt/format.h>
#include <unistd.h>

namespace stavemoor::exports {

Result<TextOutput> TextOutput::open(const std::string& out) {
  if (out == "-") return TextOutput(out, std::nullopt);
  auto file = bake_dir::ReplacingFile::create(out);
  if (!file) return std::unexpected(std::move(file).error().context(fmt::format("create {}", out)));
  return TextOutput(out, std::move(*file));
}

Result<void> TextOutput::flush() {
  const int fd = file_ ? file_->fd().get() : STDOUT_FILENO;
  if (auto written = bake_dir::write_all(fd, buffer_); !written)
    return std::unexpected(std::move(written).error().context(
        fmt::format("write {}", file_ ? out_ : std::string("standard output"))));
  // Reached only after a successful write, so a failed one leaves the text in the buffer.
  buffer_.clear();
  return {};
}

Result<void> TextOutput::commit() {
  STAVEMOOR_RETURN_IF_ERROR(flush());
  if (!file_) return {};
  if (auto done = file_->commit(); !done)
    return std::unexpected(std::move(done).error().context(fmt::format("write {}", out_)));
  return {};
}

}  // namespace stavemoor::exports
