/*
 * Runs run_preflight against scratch DAT directories and pins what it accepts, what it refuses and
 * in which order it looks. Most tests start from the same clean set of records, change one thing
 * on disk or in the records, and compare the resulting error chain in full. A passing run is
 * checked through what it returns: three digests and archives that can be read. Together the cases
 * fix the order of the checks: the directory itself, the archive files, the directory listing,
 * then the record ids.
 */
#include "preflight.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stavemoor/bake_dir/sha256.h"
#include "support/dat_dir_fixture.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {

using namespace bake_dir;
namespace {

namespace fs = std::filesystem;
using stavemoor::testing::DatDirRecords;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_dat_dir;
using stavemoor::testing::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Ending shared by the messages about custom content. Errors about a missing, irregular or
// unreadable archive do not carry it, so their cases leave it out.
constexpr std::string_view kRefusal = " — bake refuses to run against custom DATs";

// None of these ids has 0xFF as its second byte, which is what marks a modder id. The FFFF of
// 0xA9B4FFFF sits in the low half and does not count. The clean-directory test reads the portal
// and cell payloads back, so a change here must be made there too.
DatDirRecords clean_records() {
  DatDirRecords records;
  records.portal = {{0x13000000, {1, 2, 3}}, {0x01000001, {4}}};
  records.cell = {{0xA9B4FFFF, {5, 6}}};
  records.local = {{0x31000001, {7}}};
  return records;
}

// The cases bracket the range from both sides: the top byte runs from 0x01 to 0x78 and the second
// byte must be 0xFF. 0x01FE0000 fails on its second byte, 0x79FF0000 and 0x00FF1234 on their top
// byte.
TEST(ModderAllocatedIds, RangeOfTheTopTwoBytes) {
  EXPECT_TRUE(is_modder_allocated(0x01FF0000));
  EXPECT_TRUE(is_modder_allocated(0x78FFFFFF));
  EXPECT_FALSE(is_modder_allocated(0x01FE0000));
  EXPECT_FALSE(is_modder_allocated(0x79FF0000));
  EXPECT_FALSE(is_modder_allocated(0x00FF1234));
}

TEST(Preflight, CleanDirectoryPassesWithDigestsAndOpenArchives) {
  ScratchDir dir;
  write_dat_dir(dir.path(), clean_records());
  fs::create_directory(dir.path() / "custom_textures");  // empty: accepted
  // The first three names miss a refused name by letter case alone, so this holds the scan to
  // case-sensitive matching. Custom_Textures next to custom_textures also needs a case-sensitive
  // file system.
  for (const char* harmless : {"Custom_Textures", "ITER-1", "x.WBPROJ", "notes.txt"})
    write_file(dir.path() / harmless, "x");

  const auto check = run_preflight(dir.str());
  ASSERT_TRUE(check) << check.error().message();
  // The expected digests are computed from the files on disk, so no hash is written into the test.
  // That portal and cell differ shows that two distinct files were hashed.
  EXPECT_EQ(check->portal_hash, sha256_file(dir / "client_portal.dat").value());
  EXPECT_EQ(check->cell_hash, sha256_file(dir / "client_cell_1.dat").value());
  EXPECT_EQ(check->local_hash, sha256_file(dir / "client_local_English.dat").value());
  EXPECT_NE(check->portal_hash, check->cell_hash);
  // Reading records through the result shows that the archives are still open after run_preflight
  // has returned.
  EXPECT_THAT(check->portal.get_file(0x13000000).value(), ElementsAre(1, 2, 3));
  EXPECT_THAT(check->cell.get_file(0xA9B4FFFF).value(), ElementsAre(5, 6));
}

TEST(Preflight, ArchiveThroughSymlinkToRegularFilePasses) {
  ScratchDir dir;
  write_dat_dir(dir.path(), clean_records());
  // The bytes stay the same and only the name becomes a link, so a pass means that the file type
  // is taken from the link's target.
  fs::rename(dir.path() / "client_portal.dat", dir.path() / "real_portal");
  fs::create_symlink(dir.path() / "real_portal", dir.path() / "client_portal.dat");
  EXPECT_TRUE(run_preflight(dir.str()));
}

// Each case damages a clean directory and names the whole error chain it expects.
struct FailureCase {
  std::string name;
  // Runs on a directory that already holds the three clean archives.
  std::function<void(const ScratchDir&)> damage;
  // A function rather than a fixed list, because several messages contain the scratch path, which
  // differs for each case.
  std::function<std::vector<std::string>(const ScratchDir&)> chain;
};

TEST(Preflight, EachFindingEndsTheRunWithItsMessage) {
  // The type shown is that of the link's target, so is_symlink stays false even in the symlink
  // case. Only is_dir varies: true for a directory or a link to one, false for the fifo.
  const auto not_regular = [](const ScratchDir& d, bool is_dir) {
    return std::vector<std::string>{
        "--dat-dir: `" + (d / "client_portal.dat") +
        "` is not a regular file (got file_type=FileType { is_file: false, is_dir: " +
        (is_dir ? "true" : "false") + ", is_symlink: false, .. })"};
  };
  const std::vector<FailureCase> cases = {
      {"local archive missing; the scan has not run yet",
       [](const ScratchDir& d) {
         fs::remove(d.path() / "client_local_English.dat");
         // A second finding, which the scan would refuse. Since the expected chain speaks only of
         // the missing archive, the archives must be looked up before the listing is scanned.
         fs::create_directory(d.path() / "iter-1");
       },
       [](const ScratchDir& d) {
         return std::vector<std::string>{
             "stat client_local_English.dat at `" + (d / "client_local_English.dat") + "`",
             "No such file or directory (os error 2)"};
       }},
      {"portal archive is a directory",
       [](const ScratchDir& d) {
         fs::remove(d.path() / "client_portal.dat");
         fs::create_directory(d.path() / "client_portal.dat");
       },
       [&](const ScratchDir& d) { return not_regular(d, true); }},
      {"portal archive is a symlink to a directory",
       [](const ScratchDir& d) {
         fs::remove(d.path() / "client_portal.dat");
         fs::create_directory(d.path() / "elsewhere");
         fs::create_directory_symlink(d.path() / "elsewhere", d.path() / "client_portal.dat");
       },
       [&](const ScratchDir& d) { return not_regular(d, true); }},
      {"portal archive is a fifo",
       [](const ScratchDir& d) {
         fs::remove(d.path() / "client_portal.dat");
         // Opening a fifo for reading normally waits for a writer, so the type has to be checked
         // before the archive is opened or this case would hang.
         ASSERT_EQ(mkfifo((d / "client_portal.dat").c_str(), 0600), 0);
       },
       [&](const ScratchDir& d) { return not_regular(d, false); }},
      {"regular file named custom_textures",
       [](const ScratchDir& d) { write_file(d.path() / "custom_textures", ""); },
       [](const ScratchDir&) { return std::vector<std::string>{"Not a directory (os error 20)"}; }},
      {"custom_textures holding an empty directory",
       [](const ScratchDir& d) { fs::create_directories(d.path() / "custom_textures/sub"); },
       [](const ScratchDir&) {
         // An empty subdirectory already counts as content; no file is needed.
         return std::vector<std::string>{"--dat-dir contains non-empty `custom_textures/`" +
                                         std::string(kRefusal)};
       }},
      {"custom_textures holding a hidden file",
       [](const ScratchDir& d) {
         fs::create_directory(d.path() / "custom_textures");
         write_file(d.path() / "custom_textures/.keep", "");
       },
       [](const ScratchDir&) {
         return std::vector<std::string>{"--dat-dir contains non-empty `custom_textures/`" +
                                         std::string(kRefusal)};
       }},
      {"bare iter- file", [](const ScratchDir& d) { write_file(d.path() / "iter-", ""); },
       [](const ScratchDir&) {
         // The prefix alone is enough, with nothing after the hyphen.
         return std::vector<std::string>{"--dat-dir contains modder-iteration marker `iter-`" +
                                         std::string(kRefusal)};
       }},
      {"iter-3 directory", [](const ScratchDir& d) { fs::create_directory(d.path() / "iter-3"); },
       [](const ScratchDir&) {
         return std::vector<std::string>{"--dat-dir contains modder-iteration marker `iter-3`" +
                                         std::string(kRefusal)};
       }},
      {"iter- name that is not UTF-8 is shown lossily",
       [](const ScratchDir& d) { write_file(d.path() / "iter-\xFF", ""); },
       [](const ScratchDir&) {
         // The byte 0xFF cannot occur in UTF-8. The message shows U+FFFD in its place, which is EF
         // BF BD in bytes.
         return std::vector<std::string>{
             "--dat-dir contains modder-iteration marker `iter-\xEF\xBF\xBD`" +
             std::string(kRefusal)};
       }},
      {"notes.wbproj", [](const ScratchDir& d) { write_file(d.path() / "notes.wbproj", ""); },
       [](const ScratchDir&) {
         return std::vector<std::string>{
             "--dat-dir contains WorldBuilder project file `notes.wbproj`" + std::string(kRefusal)};
       }},
      {"file named .wbproj", [](const ScratchDir& d) { write_file(d.path() / ".wbproj", ""); },
       [](const ScratchDir&) {
         return std::vector<std::string>{"--dat-dir contains WorldBuilder project file `.wbproj`" +
                                         std::string(kRefusal)};
       }},
      {"cell archive that is not an archive",
       [](const ScratchDir& d) { write_file(d.path() / "client_cell_1.dat", "short"); },
       [](const ScratchDir& d) {
         // Opens the same broken file directly and takes the causes from there, so the test fixes
         // the "open" line and the order of the chain but not the archive reader's own wording.
         auto opened = dat::DatDatabase::open(d / "client_cell_1.dat");
         std::vector<std::string> chain{"open " + (d / "client_cell_1.dat")};
         if (!opened) {
           const auto causes = opened.error().chain();
           chain.insert(chain.end(), causes.begin(), causes.end());
         }
         return chain;
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_dat_dir(dir.path(), clean_records());
    c.damage(dir);
    const auto check = run_preflight(dir.str());
    ASSERT_FALSE(check);
    // The chain is built after the run and compared entry by entry, so an extra or missing cause
    // fails as well.
    EXPECT_THAT(check.error().chain(), ElementsAreArray(c.chain(dir)));
  }
}

TEST(Preflight, DatDirThatIsNotADirectory) {
  ScratchDir dir;
  write_file(dir.path() / "file", "");
  // A missing path and a regular file get the same single message, with no operating system cause
  // below it.
  for (const std::string& path : {dir / "missing", dir / "file"}) {
    SCOPED_TRACE(path);
    const auto check = run_preflight(path);
    ASSERT_FALSE(check);
    EXPECT_THAT(check.error().chain(), ElementsAre("--dat-dir `" + path + "` is not a directory"));
  }
}

TEST(Preflight, FirstOffendingEntryInListingOrderWins) {
  ScratchDir dir;
  write_dat_dir(dir.path(), clean_records());
  fs::create_directory(dir.path() / "iter-2");
  fs::create_directories(dir.path() / "custom_textures/x");

  // The order of readdir is up to the file system, so the test lists the directory itself and
  // expects the message for whichever offender comes first. Nothing may be added or removed
  // between this listing and the run.
  std::string first;
  DIR* listing = opendir(dir.str().c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = readdir(listing)) {
    // Copied because a later readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name == "iter-2" || name == "custom_textures") {
      first = name;
      break;
    }
  }
  closedir(listing);

  const auto check = run_preflight(dir.str());
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().message(),
            first == "iter-2"
                ? "--dat-dir contains modder-iteration marker `iter-2`" + std::string(kRefusal)
                : "--dat-dir contains non-empty `custom_textures/`" + std::string(kRefusal));
}

// Archives are searched in the order portal, cell, local, and the smallest offending id of the
// first one that has any is reported. So 0x78FFFFFF in portal wins over the smaller 0x01FF0001 in
// cell, while within cell 0x01FF0001 is named although 0x01FF0002 is listed before it.
TEST(Preflight, SmallestModderIdOfTheFirstOffendingArchive) {
  const struct {
    std::string name;
    // Added to the clean records, so an empty list still leaves its archive with a harmless
    // record.
    std::vector<std::uint32_t> portal_ids, cell_ids, local_ids;
    std::string message;  // empty: passes
  } cases[] = {
      {"ids around the range pass", {0x01FE0000, 0x79FF0000}, {0x00FF1234}, {0x7900FFFF}, ""},
      {"smallest in cell",
       {},
       {0x01FF0002, 0x01FF0001, 0x78FFFFFF},
       {},
       "--dat-dir contains modder-allocated record 0x01FF0001 in cell.dat"},
      {"portal reported before cell",
       {0x78FFFFFF},
       {0x01FF0001},
       {0x01FF0000},
       "--dat-dir contains modder-allocated record 0x78FFFFFF in portal.dat"},
      {"local archive is scanned too",
       {},
       {},
       {0x40FF0000, 0x40FF0001},
       "--dat-dir contains modder-allocated record 0x40FF0000 in local.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatDirRecords records = clean_records();
    for (std::uint32_t id : c.portal_ids) records.portal[id] = {0};
    for (std::uint32_t id : c.cell_ids) records.cell[id] = {0};
    for (std::uint32_t id : c.local_ids) records.local[id] = {0};
    ScratchDir dir;
    write_dat_dir(dir.path(), records);
    const auto check = run_preflight(dir.str());
    if (c.message.empty()) {
      EXPECT_TRUE(check) << check.error().message();
    } else {
      ASSERT_FALSE(check);
      EXPECT_THAT(check.error().chain(), ElementsAre(c.message + std::string(kRefusal)));
    }
  }
}

}  // namespace
}  // namespace stavemoor::tools
