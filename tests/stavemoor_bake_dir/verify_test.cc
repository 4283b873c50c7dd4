// The verifier over damaged copies of a real bake: what each damage looks
// like to it without and with a replay.
#include "stavemoor/bake_dir/verify.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "stavemoor/bake_dir/sha256.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::bake_dir {
namespace {

namespace fs = std::filesystem;
using stavemoor::testing::BakeDirFixture;
using stavemoor::testing::read_file;
using stavemoor::testing::ScratchDir;
using stavemoor::testing::write_file;

// An expected problem line, "…" standing for any text.
bool matches(std::string_view line, std::string_view pattern) {
  // Both names are used up from the left: the text between two ellipses is one piece, searched for
  // from where the last one ended. Each piece takes its leftmost place, with no going back to try
  // a later one.
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    const std::size_t wildcard = pattern.find("…");
    const std::string_view piece = pattern.substr(0, wildcard);
    // Only the first piece is tied to the start of the line. The later ones may begin anywhere
    // from `at` on, and `at` then moves to where the piece was found.
    if (first ? !line.starts_with(piece) : (at = line.find(piece, at)) == std::string_view::npos)
      return false;
    at += piece.size();
    // The last piece must end where the line ends, so a pattern without an ellipsis is a plain
    // equality: "ab" does not match "abc", since `at` is 2 and the size 3.
    if (wildcard == std::string_view::npos) return at == line.size();
    // The ellipsis is several bytes long in UTF-8, so its length comes from the literal.
    pattern.remove_prefix(wildcard + std::string_view("…").size());
    first = false;
    // A trailing ellipsis takes the rest of the line. Without this return, another round with an
    // empty piece would demand that nothing is left.
    if (pattern.empty()) return true;
  }
}

// Compares the formatted line, so the wording of the message is under test along with the verdict.
MATCHER_P(ProblemLike, pattern, "") { return matches(format_problem(arg), pattern); }

// Keeps the order of the patterns, since the caller matches problems one by one in order. No
// patterns give no matchers, which then accept only a report without problems.
std::vector<::testing::Matcher<const VerifyProblem&>> problems_like(
    const std::vector<std::string>& patterns) {
  std::vector<::testing::Matcher<const VerifyProblem&>> matchers;
  for (const std::string& p : patterns) matchers.push_back(ProblemLike(p));
  return matchers;
}

class VerifyTest : public BakeDirFixture {
 protected:
  // The archives are passed in either mode, so their digests can be compared even without a
  // replay.
  VerifyReport verify(const std::string& dir, bool replay, unsigned jobs = 2) {
    auto report =
        verify_bake_dir({.out_dir = dir, .dat_dir = dat_dir(), .replay = replay, .jobs = jobs});
    // A non-fatal check, because a fatal one cannot be used in a function that returns a value.
    // After a failure the caller gets an empty report and goes on.
    EXPECT_TRUE(report) << report.error().message();
    return report.value_or(VerifyReport{});
  }
};

void flip_byte(const std::string& path, std::size_t at) {
  std::string bytes = read_file(path);
  // Flips the lowest bit and keeps the size. `at` must lie inside the file.
  bytes[at] ^= 1;
  write_file(path, bytes);
}

void truncate_to(const std::string& path, std::size_t size) {
  write_file(path, read_file(path).substr(0, size));
}

// The table of damaged directories: each a copy of the ace-compat bake of the
// tiny world, damaged one way, and the verifier's problem lines without a
// replay (sidecars, manifest, archive digests) and with one.
TEST_F(VerifyTest, VerdictsOnDamagedDirectories) {
  constexpr std::uint16_t lb = 0xA8B4;  // 11573 bytes; the modes differ
  // The strict files copied in below must differ from the ace-compat ones. If they were equal, a
  // replay would have nothing to report in the mixed-modes row.
  ASSERT_TRUE(modes_differ(lb) && modes_differ(0xA8B3) && modes_differ(0xA9B4));
  const std::string P = placement(lb), S = sidecar(lb);
  struct Case {
    const char* damage;
    std::function<void(const fs::path&)> apply;
    // Patterns in the order the verifier must report them; an empty list means no problem at all.
    std::vector<std::string> plain, replayed;
  };
  const std::vector<Case> cases{
      {"intact", [](const fs::path&) {}, {}, {}},
      {"flipped byte",
       [&](const fs::path& d) { flip_byte(d / P, 27); },
       {P + ": SHA-256 … differs from the sidecar's …"},
       {P + ": SHA-256 … differs from the sidecar's …",
        P + ": differs from its ace-compat bake from line 1 on"}},
      {"truncated file",
       [&](const fs::path& d) { truncate_to(d / P, 8192); },
       {P + ": line …: the last line has no line feed",
        P + ": SHA-256 … differs from the sidecar's …"},
       {P + ": line …: the last line has no line feed",
        P + ": SHA-256 … differs from the sidecar's …",
        P + ": holds only the first 8192 of the 11573 bytes of its ace-compat bake: a partial "
            "file"}},
      {"missing sidecar",
       [&](const fs::path& d) { fs::remove(d / S); },
       {P + ": no sidecar"},
       {P + ": no sidecar"}},
      {"orphan sidecar",
       [&](const fs::path& d) { fs::remove(d / P); },
       {S + ": sidecar without its placement file"},
       {S + ": sidecar without its placement file"}},
      {"malformed sidecar",
       [&](const fs::path& d) { write_file(d / S, std::string(64, 'E') + "\n"); },
       {S + ": expected 64 lower-case hexadecimal digits and a line feed, nothing else"},
       {S + ": expected 64 lower-case hexadecimal digits and a line feed, nothing else"}},
      {"manifest of other archives",
       [](const fs::path& d) {
         std::string manifest = read_file(d / "bake-source.sha256");
         // Swaps the 64 digits after the first tab for as many zeros. The manifest keeps its form,
         // so the complaint is about the archive and not about the syntax.
         manifest.replace(manifest.find('\t') + 1, 64, std::string(64, '0'));
         write_file(d / "bake-source.sha256", manifest);
       },
       {"bake-source.sha256: records " + std::string(64, '0') +
        " for client_portal.dat, the "
        "archive in … is …"},
       {"bake-source.sha256: records " + std::string(64, '0') +
        " for client_portal.dat, the "
        "archive in … is …"}},
      {"manifest missing",
       [](const fs::path& d) { fs::remove(d / "bake-source.sha256"); },
       {"bake-source.sha256: missing"},
       {"bake-source.sha256: missing"}},
      {"manifest with a line too many",
       [](const fs::path& d) {
         write_file(d / "bake-source.sha256", read_file(d / "bake-source.sha256") + "x\n");
       },
       {"bake-source.sha256: text after the 7th line"},
       {"bake-source.sha256: text after the 7th line"}},
      {"mixed modes after an interrupted re-run",
       [&](const fs::path& d) {
         // Each file comes with its own sidecar, so the digests agree and only a replay can tell.
         // The ids are out of order here, while the expected lines are sorted.
         for (const std::uint16_t rebaked : {0xA8B4, 0xA8B3, 0xA9B4})
           for (const std::string& name : {placement(rebaked), sidecar(rebaked)})
             fs::copy_file(reference("strict") + "/" + name, d / name,
                           fs::copy_options::overwrite_existing);
       },
       {},
       {"0xA8B3.scenery.jsonl: differs from its ace-compat bake from line … on; it matches a "
        "strict bake",
        "0xA8B4.scenery.jsonl: differs from its ace-compat bake from line … on; it matches a "
        "strict bake",
        "0xA9B4.scenery.jsonl: differs from its ace-compat bake from line … on; it matches a "
        "strict bake"}},
      {"partial file with a matching sidecar",
       [&](const fs::path& d) {
         truncate_to(d / P, 8192);
         // Must follow the cut: the digest is that of the shortened file, which leaves the missing
         // line feed as the only sign without a replay.
         write_file(d / S, sha256_file(d / P).value() + "\n");
       },
       {P + ": line …: the last line has no line feed"},
       {P + ": line …: the last line has no line feed",
        P + ": holds only the first 8192 of the 11573 bytes of its ace-compat bake: a partial "
            "file"}},
      {"file of a landblock the archives lack",
       [&](const fs::path& d) {
         // A sidecar holds a digest and no name, so the copied pair still agrees under the new id.
         fs::copy_file(d / P, d / placement(0x0101));
         fs::copy_file(d / S, d / sidecar(0x0101));
       },
       {},
       {"0x0101.scenery.jsonl: the archives hold no landblock 0x0101: a bake skips it"}},
      {"leftover of an interrupted bake",
       [&](const fs::path& d) { write_file(d / (P + ".partial"), "{\"obj_id\""); },
       {P + ".partial: left by an interrupted bake"},
       {P + ".partial: left by an interrupted bake"}},
      {"planted symbolic link",
       [&](const fs::path& d) {
         // The link cannot be made while the file is there. Its target has the bytes just removed,
         // so the verdict rests on the kind of file alone.
         fs::remove(d / P);
         fs::create_symlink(reference("ace-compat") + "/" + P, d / P);
       },
       {P + ": is a symbolic link, not a regular file"},
       {P + ": is a symbolic link, not a regular file"}},
      {"planted FIFO",
       [&](const fs::path& d) {
         fs::remove(d / P);
         // Opening a FIFO for reading normally waits for a writer, so a verifier that simply
         // opened it would hang here. A failed assertion leaves only this lambda, not the test.
         ASSERT_EQ(::mkfifo((d / P).c_str(), 0666), 0);
       },
       {P + ": is a FIFO, not a regular file"},
       {P + ": is a FIFO, not a regular file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    // A fresh directory for each row, so that damages do not add up.
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "out";
    copy_reference("ace-compat", dir);
    c.apply(dir);
    const VerifyReport plain = verify(dir, false);
    EXPECT_THAT(plain.problems, ::testing::ElementsAreArray(problems_like(c.plain)));
    // A report that carries a manifest must also have compared the archives with it.
    EXPECT_TRUE(plain.archives_checked || !plain.manifest);
    // One job or several, the same lines in the same order.
    const VerifyReport replayed = verify(dir, true, 3);
    EXPECT_THAT(replayed.problems, ::testing::ElementsAreArray(problems_like(c.replayed)));
    EXPECT_EQ(verify(dir, true, 1).problems, replayed.problems);
  }
}

TEST_F(VerifyTest, SummaryCountsFilesBesideTheManifest) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "out";
  copy_reference("ace-compat", dir);
  // The sidecar stays behind and is the one problem. Of nine files eight are left to count and
  // bake again, while the manifest still says 9.
  fs::remove(dir / placement(0xAAB5));
  const VerifyReport report = verify(dir, true);
  EXPECT_EQ(format_verify_summary(report),
            "stavemoor verify: 8 placement files (the manifest counts 9 baked, 0 skipped), "
            "9 sidecars, archives checked, 8 baked again; 1 problem\n");
}

}  // namespace
}  // namespace stavemoor::bake_dir
