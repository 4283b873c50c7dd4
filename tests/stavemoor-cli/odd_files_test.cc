// What every subcommand that reads archives or bake directories does with
// the shapes a file can take besides the one it should: a FIFO, a link to a
// device, a dangling link, a link out of the directory, a directory, a
// missing directory, a huge sparse file and junk lines. Each run is under
// `timeout`, so a hang fails as exit 124 instead of stopping the suite. An
// archive that still reads (junk at its end, a link out of the directory)
// is judged by its digest where the manifest's are compared.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/bake_dir_fixture.h"

namespace stavemoor::tools {
namespace {

namespace fs = std::filesystem;
using stavemoor::testing::BakeDirFixture;
using stavemoor::testing::ProcessResult;
using stavemoor::testing::read_file;
using stavemoor::testing::run_process;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_file;

constexpr std::uint16_t kLandblock = 0xA9B4;
constexpr const char* kArchive = "client_portal.dat";

// Replaces `path` with a shape; `outside` is a directory beside the tree.
struct Shape {
  const char* name;
  std::function<void(const fs::path& path, const fs::path& outside)> make;
  const char* archive_why;  // what a reader of archives says, nullptr: it reads the file
  const char* bake_why;     // what a reader of bake directories says
};

void replace_with_fifo(const fs::path& p, const fs::path&) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
}

void replace_with_link(const fs::path& p, const fs::path& target) {
  fs::remove(p);
  fs::create_symlink(target, p);
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all{
      {"FIFO", replace_with_fifo, "is a FIFO, not a regular file", "is a FIFO, not a regular file"},
      {"link to a device",
       [](const fs::path& p, const fs::path&) { replace_with_link(p, "/dev/zero"); },
       "is a device, not a regular file", "is a symbolic link, not a regular file"},
      {"dangling link",
       [](const fs::path& p, const fs::path& o) { replace_with_link(p, o / "nothing-here"); },
       "No such file or directory", "is a symbolic link, not a regular file"},
      {"link out of the directory",
       [](const fs::path& p, const fs::path& o) {
         fs::copy_file(p, o / p.filename());
         replace_with_link(p, o / p.filename());
       },
       nullptr, "is a symbolic link, not a regular file"},
      {"link out of the directory to other bytes",
       [](const fs::path& p, const fs::path& o) {
         write_file(o / p.filename(), read_file(p) + "hello world\n");
         replace_with_link(p, o / p.filename());
       },
       nullptr, "is a symbolic link, not a regular file"},
      {"directory",
       [](const fs::path& p, const fs::path&) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "is a directory, not a regular file", "is a directory, not a regular file"},
      {"sparse 1 TiB file",
       [](const fs::path& p, const fs::path&) { fs::resize_file(p, std::uint64_t{1} << 40); },
       "is 1099511627776 bytes, more than the 4 GiB", "is 1099511627776 bytes, more than the"},
      {"junk lines",
       [](const fs::path& p, const fs::path&) {
         write_file(p, read_file(p) + "hello world\n");
         // The sidecar agrees, so only the strict reader can tell.
         const std::string sidecar = p.string() + ".sha256";
         if (fs::exists(sidecar)) {
           const ProcessResult sum = run_process("/usr/bin/sha256sum", {p.string()});
           write_file(sidecar, sum.out.substr(0, 64) + "\n");
         }
       },
       nullptr, "expected `{\"obj_id\":\"0x` at column 1"},
  };
  return all;
}

class OddFilesTest : public BakeDirFixture {
 protected:
  static ProcessResult stavemoor(const std::vector<std::string>& args) {
    std::vector<std::string> all{"20", STAVEMOOR_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_process("/usr/bin/timeout", all);
  }
};

// The archive's path as a subcommand names it.
struct ArchiveReader {
  const char* name;
  bool checks_digests;  // compares the archives with the manifest's digests
  std::function<std::vector<std::string>(const std::string& dats, const std::string& bake,
                                         const std::string& out)>
      args;
};

TEST_F(OddFilesTest, ArchiveShapesEveryReader) {
  const std::string lb = fmt::format("0x{:04X}", kLandblock);
  const std::vector<ArchiveReader> readers{
      {"inspect", false,
       [](auto& d, auto&, auto&) {
         return std::vector<std::string>{"inspect", d, "0x13000000"};
       }},
      {"inspect --list", false,
       [](auto& d, auto&, auto&) {
         return std::vector<std::string>{"inspect", d, "--list"};
       }},
      {"explain", false,
       [&](auto& d, auto&, auto&) {
         return std::vector<std::string>{"explain", d, lb};
       }},
      {"preview", false,
       [&](auto& d, auto&, auto& o) {
         return std::vector<std::string>{"preview", d, lb, "--out", o + "/p.png"};
       }},
      {"map", false,
       [&](auto& d, auto&, auto& o) {
         return std::vector<std::string>{"map", d, "--landblocks", lb, "--out", o + "/m.png"};
       }},
      {"verify --dat-dir", true,
       [](auto& d, auto& b, auto&) {
         return std::vector<std::string>{"verify", b, "--dat-dir", d};
       }},
      {"verify --replay", true,
       [](auto& d, auto& b, auto&) {
         return std::vector<std::string>{"verify", b, "--dat-dir", d, "--replay"};
       }},
      {"diff --dat-dir", false,
       [](auto& d, auto& b, auto& o) {
         return std::vector<std::string>{"diff", b, b, "--out", o + "/d.png", "--dat-dir", d};
       }},
  };
  // The digest the reference bake's manifest records for the archive (its first line).
  const std::string manifest =
      read_file(reference("ace-compat") + "/" + std::string(baker::kManifestName));
  const std::string recorded = manifest.substr(manifest.find('\t') + 1, 64);
  for (const Shape& shape : shapes()) {
    ScratchDir scratch;
    const fs::path dats = scratch.path() / "dats", outside = scratch.path() / "outside";
    fs::create_directory(outside);
    fs::copy(dat_dir(), dats);
    shape.make(dats / kArchive, outside);
    for (const ArchiveReader& reader : readers) {
      SCOPED_TRACE(fmt::format("{} with {} as {}", reader.name, kArchive, shape.name));
      const ProcessResult r =
          stavemoor(reader.args(dats.string(), reference("ace-compat"), scratch.str()));
      if (!shape.archive_why) {
        // A link is followed to the archive it names, as the bake does; junk
        // at the end of an archive is not the reader's to judge, but its
        // digest is no longer the one the bake recorded.
        EXPECT_NE(r.exit_code, 124);
        if (!reader.checks_digests) continue;
        const std::string reached =
            run_process("/usr/bin/sha256sum", {(dats / kArchive).string()}).out.substr(0, 64);
        if (reached == recorded) {
          EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
          EXPECT_EQ(r.out, "");
        } else {
          EXPECT_EQ(r.exit_code, 1) << r.err;
          EXPECT_THAT(r.out,
                      ::testing::HasSubstr(fmt::format(
                          "{}: records {} for {}, the archive in {} is {}\n", baker::kManifestName,
                          recorded, kArchive, dats.string(), reached)));
        }
        continue;
      }
      // diff tells trouble (2) from different (1).
      EXPECT_EQ(r.exit_code, std::string_view(reader.name).starts_with("diff") ? 2 : 1) << r.err;
      EXPECT_THAT(r.err, ::testing::HasSubstr((dats / kArchive).string()));
      EXPECT_THAT(r.err, ::testing::HasSubstr(shape.archive_why));
    }
  }
}

struct BakeReader {
  const char* name;
  bool problem_on_stdout;  // verify reports problems; the others fail
  std::function<std::vector<std::string>(const std::string& bake, const std::string& out)> args;
};

const std::vector<BakeReader>& bake_readers(const std::string& dats) {
  static std::vector<BakeReader> readers;
  const std::string lb = fmt::format("0x{:04X}", kLandblock);
  readers = {
      {"verify", true,
       [](auto& b, auto&) {
         return std::vector<std::string>{"verify", b};
       }},
      {"verify --replay", true,
       [dats](auto& b, auto&) {
         return std::vector<std::string>{"verify", b, "--dat-dir", dats, "--replay"};
       }},
      {"diff", false,
       [](auto& b, auto& o) {
         return std::vector<std::string>{"diff", o + "/reference", b};
       }},
      {"map --bake", false,
       [dats](auto& b, auto& o) {
         return std::vector<std::string>{
             "map", dats, "--bake", b, "--landblocks", "0xA8B3..0xAAB5", "--out", o + "/m.png"};
       }},
      {"preview --bake", false,
       [dats, lb](auto& b, auto& o) {
         return std::vector<std::string>{"preview", dats, lb, "--bake", b, "--out", o + "/p.html"};
       }},
  };
  return readers;
}

TEST_F(OddFilesTest, PlacementFileShapesEveryReader) {
  const std::string file = placement(kLandblock);
  for (const Shape& shape : shapes()) {
    ScratchDir scratch;
    const fs::path bake = scratch.path() / "bake", outside = scratch.path() / "outside";
    fs::create_directory(outside);
    copy_reference("ace-compat", bake);
    copy_reference("ace-compat", scratch.path() / "reference");
    shape.make(bake / file, outside);
    for (const BakeReader& reader : bake_readers(dat_dir())) {
      SCOPED_TRACE(fmt::format("{} with {} as {}", reader.name, file, shape.name));
      const ProcessResult r = stavemoor(reader.args(bake.string(), scratch.str()));
      EXPECT_EQ(r.exit_code, std::string_view(reader.name).starts_with("diff") ? 2 : 1) << r.err;
      if (reader.problem_on_stdout) {
        EXPECT_THAT(r.out, ::testing::HasSubstr(file + ": "));
        EXPECT_THAT(r.out, ::testing::HasSubstr(shape.bake_why));
      } else {
        EXPECT_THAT(r.err, ::testing::HasSubstr("read " + (bake / file).string()));
        EXPECT_THAT(r.err, ::testing::HasSubstr(shape.bake_why));
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

TEST_F(OddFilesTest, MissingBakeDirectoryIsAnErrorNamingIt) {
  ScratchDir scratch;
  const std::string missing = scratch / "nonexistent";
  copy_reference("ace-compat", scratch.path() / "reference");
  for (const BakeReader& reader : bake_readers(dat_dir())) {
    SCOPED_TRACE(reader.name);
    const ProcessResult r = stavemoor(reader.args(missing, scratch.str()));
    // diff takes its directories as operands: a missing one is a usage error.
    EXPECT_EQ(r.exit_code, std::string_view(reader.name) == "diff" ? 2 : 1) << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(missing));
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace stavemoor::tools
