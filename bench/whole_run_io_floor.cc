// The file I/O of a whole bake and nothing else: hash the three archives in
// 65536-byte reads, then for every placement file of a finished bake write the
// same bytes to a new file through an 8192-byte buffer, read it back through
// its descriptor and hash it, and write its sidecar; last the manifest. Each
// file is created under its ".partial" name and renamed into place, as the
// bake does. scripts/bench-whole-run.sh compares a bake with this floor on the
// same disk in the same run.
//
//   whole-run-io-floor DAT_DIR REFERENCE_OUT FLOOR_OUT
//
// Prints the seconds the I/O took (the reference files are read into memory
// first, untimed).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/sha256.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBuffer = 8192;

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// The bake's own hashing routine, so the floor reads and hashes exactly as it does.
std::string sha256_file(const std::string& path) {
  auto digest = stavemoor::bake_dir::sha256_file(path);
  if (!digest) {
    std::fprintf(stderr, "sha256 %s: %s\n", path.c_str(), digest.error().message().c_str());
    std::exit(1);
  }
  return std::move(*digest);
}

// Creates "<path>.partial" as the bake does (exclusively, never through a link).
int create_partial(const std::string& path) {
  const int fd =
      ::open((path + ".partial").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) die("create " + path);
  return fd;
}

void put_in_place(int fd, const std::string& path) {
  ::close(fd);
  if (std::rename((path + ".partial").c_str(), path.c_str()) != 0) die("rename " + path);
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) die("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string read_whole(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    die("read " + path.string());
  ::close(fd);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: whole-run-io-floor DAT_DIR REFERENCE_OUT FLOOR_OUT\n");
    return 2;
  }
  const fs::path dat_dir = argv[1], reference = argv[2], out = argv[3];
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const auto& entry : fs::directory_iterator(reference)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".scenery.jsonl")) files.emplace_back(name, read_whole(entry.path()));
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(out);

  const auto start = std::chrono::steady_clock::now();
  std::string manifest;
  for (const char* archive : {"client_portal.dat", "client_cell_1.dat", "client_local_English.dat"})
    manifest += std::string(archive) + "\t" + sha256_file((dat_dir / archive).string()) + "\n";
  for (const auto& [name, bytes] : files) {
    const std::string path = (out / name).string();
    const int fd = create_partial(path);
    // As the bake: 8192-byte writes, the last one shorter.
    for (std::size_t at = 0; at < bytes.size(); at += kWriteBuffer)
      write_all(fd, bytes.data() + at, std::min(kWriteBuffer, bytes.size() - at));
    auto hashed = stavemoor::bake_dir::sha256_from_start(fd);
    if (!hashed) {
      std::fprintf(stderr, "sha256 %s: %s\n", path.c_str(), hashed.error().message().c_str());
      return 1;
    }
    const std::string digest = *hashed + "\n";
    put_in_place(fd, path);
    const int sidecar = create_partial(path + ".sha256");
    write_all(sidecar, digest.data(), digest.size());
    put_in_place(sidecar, path + ".sha256");
  }
  const std::string manifest_path = (out / "bake-source.sha256").string();
  const int fd = create_partial(manifest_path);
  write_all(fd, manifest.data(), manifest.size());
  put_in_place(fd, manifest_path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return 0;
}
