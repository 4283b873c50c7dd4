// Reading a bake directory back, the one way every reader of one does it
// (verify, diff, map, preview, serve, export, C and Python): names listed through the open
// directory, no link followed and no FIFO or device opened (each an error
// naming the file), a file's size checked against what one landblock's
// placements can fill before any byte is read, and its lines read by the
// library's strict line reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::bake_dir {

// 81 vertices, each drawing one Scene. The engine bounds a Scene's objects
// only by its record's size; real Scenes hold a few dozen and crafted test
// worlds a few thousand, so 4096 a Scene is the most a landblock is taken to
// place. A file of that many of the longest lines is the cap of a placement
// file (about 177 MiB); real ones are a few tens of KiB.
inline constexpr std::uint64_t kMostPlacementsPerLandblock = 81 * 4096;
inline constexpr std::uint64_t kMaxPlacementFileBytes =
    kMostPlacementsPerLandblock * baker::kMaxPlacementLine;
// A manifest is seven short lines: far above any, far below harm.
inline constexpr std::uint64_t kMaxManifestBytes = 65536;

// Why a file of the directory cannot be read: ENOENT-like absence is told
// apart so that callers can take a missing file as "no file".
struct BakeFileError {
  bool missing = false;
  std::string what;  // "is a FIFO, not a regular file", "line 3: expected ..."
};

class STAVEMOOR_EXPORT BakeDir {
 public:
  // The directory at `path` (a link naming the directory itself is
  // followed: it is what the user named). A missing path or one that is
  // not a directory is an error naming it.
  [[nodiscard]] static Result<BakeDir> open(const std::string& path);

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }

  // Every name in the directory, "." and ".." left out, in no order.
  [[nodiscard]] Result<std::vector<std::string>> names() const;
  // The landblocks of its placement file names, ascending.
  [[nodiscard]] Result<std::vector<std::uint16_t>> landblocks() const;

  // The bytes of a file of the directory, at most `max_bytes` (checked on
  // the open descriptor before reading). A file is "missing" only while the
  // directory itself still exists: in a directory removed since it was
  // opened, every read is an error, so a vanished bake never reads as empty.
  [[nodiscard]] std::expected<std::string, BakeFileError> read_file(const std::string& name,
                                                                    std::uint64_t max_bytes) const;
  // The same into `bytes`, whose room is kept: readers of many files reuse
  // one buffer a thread instead of allocating one a file.
  [[nodiscard]] std::expected<void, BakeFileError> read_file_into(const std::string& name,
                                                                  std::uint64_t max_bytes,
                                                                  std::string& bytes) const;

  // A stamp of the landblock's placement file and sidecar (inode, size and
  // change time of each, or their absence): equal stamps mean neither was
  // replaced or written in between, so an answer made from one reading can
  // be kept as long as the stamp holds.
  [[nodiscard]] std::string placement_stamp(std::uint16_t landblock) const;

  // The placements of the landblock's file, read only when its bytes match
  // its .sha256 sidecar (see verified_file.h); nothing when the directory has
  // no file of that name. Errors: "read {path}" and why.
  [[nodiscard]] Result<std::optional<std::vector<scenery_bake::Placement>>> read_placements(
      std::uint16_t landblock) const;

 private:
  BakeDir(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  [[nodiscard]] bool removed() const;
  std::string path_;
  UniqueFd fd_;
};

// The landblocks through a directory opened for the one call, for callers
// that only list it.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::vector<std::uint16_t>> bake_dir_landblocks(
    const std::string& dir);

// The placements of a placement file's text, strictly read, at most
// kMostPlacementsPerLandblock of them; an error names the line.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::vector<scenery_bake::Placement>> parse_placement_file(
    std::string_view text);

}  // namespace stavemoor::bake_dir
