#include "text_output.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

namespace stavemoor::exports {

Result<TextOutput> TextOutput::open(const std::string& out) {
  if (out == "-") return TextOutput(out, std::nullopt);
  auto file = bake_dir::ReplacingFile::create(out);
  if (!file) return std::unexpected(std::move(file).error().context(fmt::format("create {}", out)));
  return TextOutput(out, std::move(*file));
}

Result<void> TextOutput::flush() {
  const int fd = file_ ? file_->fd().get() : STDOUT_FILENO;
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno).context(
          fmt::format("write {}", file_ ? out_ : std::string("standard output"))));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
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
