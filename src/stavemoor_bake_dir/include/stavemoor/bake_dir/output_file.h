// Creating the files of --out and writing them whole.
//
// A file of --out is never opened at its own name: it is written under
// "<name>.partial", created exclusively and without following links, and
// renamed over its name when complete. Whatever was at the name before (a
// file of an earlier run, a symbolic link, a FIFO, a device) is replaced, not
// written through or opened, and readers see the old file or the new one,
// never half of one. An interrupted run can leave a "<name>.partial" behind;
// the next run that writes the name removes it.
#pragma once

#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor::bake_dir {

// `directory` joined with `name`, as text (a separator is added only when needed).
[[nodiscard]] STAVEMOOR_EXPORT std::string join_path(const std::string& directory,
                                                     std::string_view name);

// A new file on its way to `path`, open for reading and writing under its
// temporary name. Dropped uncommitted, it removes the temporary name.
class STAVEMOOR_EXPORT ReplacingFile {
 public:
  // Creates "<path>.partial" (removing a leftover of that name first). The
  // bare system error on failure, under "remove {}" when the leftover cannot
  // be removed.
  [[nodiscard]] static Result<ReplacingFile> create(std::string path);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  [[nodiscard]] const UniqueFd& fd() const { return fd_; }

  // Closes the file, then renames it over `path`; the bare system error on
  // failure (a directory at `path` is "Is a directory").
  [[nodiscard]] Result<void> commit();

 private:
  ReplacingFile(std::string path, UniqueFd fd);
  std::string path_;
  UniqueFd fd_;
  bool pending_ = true;  // the temporary name still exists
};

// Writes all of `data`, retrying short writes; the bare system error on failure.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> write_all(const UniqueFd& file, std::string_view data);
// The same to a descriptor not of ours (standard output).
[[nodiscard]] STAVEMOOR_EXPORT Result<void> write_all(int fd, std::string_view data);

// Replaces `path` with `bytes` whole (never half a file): "write {path}" and the cause.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> write_whole_file(const std::string& path,
                                                             std::string_view bytes);

}  // namespace stavemoor::bake_dir
