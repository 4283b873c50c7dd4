// One reading policy for every reader of a bake directory, and honest exit
// statuses: a damaged or missing bake refused by each reader with its
// trouble status, a bake drawn over other archives refused unless allowed,
// a --mode that contradicts the bake refused, and serve answering every
// endpoint from one reading of a landblock's file.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/placement_file.h"
#include "stavemoor/baker/placement_line.h"
#include "support/bake_dir_fixture.h"
#include "support/serve_process.h"

namespace stavemoor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Starts the command-line tools and the server as child processes over bakes that are sound,
// damaged, missing or made from other archives, and compares exit statuses and messages. The
// readers() table gives the commands one calling form, so that the first two tests can put each of
// them through the same troubles. The suite builds a second world once and shares it between
// tests, while each test has its own scratch directory. The last test keeps one server running
// while the files under it change.
constexpr std::uint16_t kLb = 0xA9B4;

class TrustPolicyTest : public BakeDirFixture {
 protected:
  // A static function here hides the base's, so the base setup has to be called by hand, and
  // first, because the tests need its archives and reference bakes as well. Teardown goes the
  // opposite way.
  static void SetUpTestSuite() {
    BakeDirFixture::SetUpTestSuite();
    // A second world over the same landblocks: other archives, other placements.
    other_ = std::make_unique<ScratchDir>();
    auto options = worldgen::preset("tiny");
    ASSERT_TRUE(options);
    // The seed is what makes the two worlds differ: the archives and placements change while the
    // landblocks stay the same, so the bakes can be compared landblock by landblock.
    options->seed = 99;
    ASSERT_TRUE(worldgen::generate_world(*options, *other_ / "dats"));
    const std::vector<std::string> args{"--dat-dir",      *other_ / "dats", "--landblocks",
                                        "0xA8B3..0xAAB5", "--out",          *other_ / "bake"};
    const auto baked = run_process(SCENERY_BAKE_BIN, args);
    ASSERT_EQ(baked.exit_code, 0) << baked.err;
  }
  static void TearDownTestSuite() {
    other_.reset();
    BakeDirFixture::TearDownTestSuite();
  }
  static std::string other_bake() { return *other_ / "bake"; }
  static std::string manifest_text(const std::string& dir) {
    return read_file(fs::path(dir) / baker::kManifestName);
  }
  // The portal archive's digest a bake's manifest records.
  static std::string portal_digest(const std::string& dir) {
    const std::string text = manifest_text(dir);
    // Relies on the portal archive being the manifest's first entry, with its name, a tab and then
    // the digest, a SHA-256 written as 64 hex digits.
    const auto tab = text.find('\t');
    return text.substr(tab + 1, 64);
  }

  // Made anew for each test, since the framework builds a fixture object per test; other_ is
  // static and lives as long as the suite.
  ScratchDir scratch_;

 private:
  static inline std::unique_ptr<ScratchDir> other_;
};

// What a reader answered: its exit status (serve's, from an HTTP status:
// 1 for a 5xx answer) and what it said.
struct Answer {
  // No reader is expected to give a negative status, so an Answer that was never filled in cannot
  // pass for a refusal.
  int status = -1;
  std::string said;
};

// A reader over the bake directory `bake`, run as a user runs it.
struct Reader {
  std::string name;
  int trouble;  // the status a refused bake must give
  std::function<Answer(const std::string& bake, const fs::path& scratch)> run;
};

std::vector<Reader> readers(const std::string& dats, const std::string& reference) {
  // Both streams are joined because the readers differ in where they complain: verify lists
  // problems on standard output, while map, preview and export explain a refusal on standard
  // error. The entries below capture by value, as they are called after this function has
  // returned.
  const auto command = [](std::vector<std::string> args) {
    const auto r = run_process(STAVEMOOR_BIN, args);
    return Answer{r.exit_code, r.out + r.err};
  };
  // The trouble status of diff is 2 because it uses 1 to say that two sound bakes differ. A new
  // reader added here is put through both the damage test and the test of directories that are not
  // bakes.
  return {
      {"verify", 1,
       [=](const std::string& b, const fs::path&) {
         return command({"verify", b});
       }},
      {"verify --dat-dir", 1,
       [=](const std::string& b, const fs::path&) {
         return command({"verify", b, "--dat-dir", dats});
       }},
      {"diff", 2,
       [=](const std::string& b, const fs::path&) {
         return command({"diff", reference, b});
       }},
      {"map --bake", 1,
       [=](const std::string& b, const fs::path& s) {
         return command({"map", dats, "--bake", b, "--out", s / "map.png"});
       }},
      {"preview --bake", 1,
       [=](const std::string& b, const fs::path& s) {
         return command({"preview", dats, "0xA9B4", "--bake", b, "--out", s / "preview.png"});
       }},
      {"export --bake", 1,
       [=](const std::string& b, const fs::path& s) {
         return command({"export", dats, "--bake", b, "--format", "csv", "--out", s / "x.csv"});
       }},
      {"serve --bake", 1,
       [=](const std::string& b, const fs::path&) {
         ServeProcess server(STAVEMOOR_BIN, {dats, "--bake", b});
         // A server that refuses to start reports through its exit status. One that starts is
         // judged by its answer for the damaged landblock, so both ways of refusing come out as
         // status 1.
         if (!server.running()) {
           const int status = server.stop();
           return Answer{status, "(did not start)"};
         }
         auto client = server.client();
         const auto res = client.Get("/api/landblock/0xA9B4");
         // The negative codes keep a broken server apart from a refusal: no reader has them as its
         // trouble status, so the test fails and prints the text.
         if (!res) return Answer{-2, "no answer"};
         // Another landblock is still answered.
         const auto other = client.Get("/api/landblock/0xA8B3");
         // Damage to one landblock must stay with it, so a server that fails this one too does not
         // count as having refused properly.
         if (!other || other->status != 200) return Answer{-3, "the other landblocks fail too"};
         return Answer{res->status >= 500 ? 1 : 0, res->body};
       }},
  };
}

TEST_F(TrustPolicyTest, EveryReaderRefusesADamagedOrMissingBake) {
  struct Damage {
    std::string what;
    std::function<void(const fs::path&)> apply;
    std::string said;  // in what the reader says (serve: when it starts, in its answer)
  };
  // Used twice, as the file to damage and as the text that the reader must mention, so a refusal
  // that does not say which file is at fault fails the test.
  const std::string name = placement(kLb);
  const std::vector<Damage> damages{
      {"a placement file that does not match its sidecar",
       [&](const fs::path& d) {
         std::string text = read_file(d / name);
         // The search finds the key's opening quote, and the key with its colon takes four
         // characters. XOR with 1 swaps neighbouring digits, such as 6 and 7, and keeps the file's
         // length, so a check of size alone would miss it.
         text[text.find("\"x\":") + 4] ^= 1;  // a digit of the first x, still a well-formed line
         write_file(d / name, text);
       },
       name},
      {"a sidecar removed", [&](const fs::path& d) { fs::remove(d / sidecar(kLb)); }, "no sidecar"},
  };
  for (const Reader& reader : readers(dat_dir(), reference("ace-compat"))) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(reader.name + " over " + damage.what);
      ScratchDir scratch;
      // Every pair of reader and damage starts from a fresh copy, so the damages never add up. The
      // damage is done before the reader runs because serve already opens the bake when it starts.
      copy_reference("ace-compat", scratch / "bake");
      damage.apply(scratch / "bake");
      const Answer answer = reader.run(scratch / "bake", scratch.path());
      EXPECT_EQ(answer.status, reader.trouble) << answer.said;
      EXPECT_THAT(answer.said, HasSubstr(damage.said));
    }
  }
}

TEST_F(TrustPolicyTest, ADirectoryThatIsNotABakeIsNeverReadAsAnEmptyOne) {
  fs::create_directories(scratch_ / "empty");
  for (const Reader& reader : readers(dat_dir(), reference("ace-compat"))) {
    if (reader.name.starts_with("verify"))
      continue;  // verify reports what a bake lacks, file by file
    // `empty` exists and holds nothing, while `none` is never created; both must be refused, and
    // the message must name the directory.
    for (const std::string& dir :
         {std::string(scratch_ / "empty"), std::string(scratch_ / "none")}) {
      SCOPED_TRACE(reader.name + " over " + dir);
      const Answer answer = reader.run(dir, scratch_.path());
      // Here serve must not start at all, unlike with a single damaged landblock, where it runs
      // and fails just that answer.
      if (reader.name.starts_with("serve")) {
        EXPECT_EQ(answer.said, "(did not start)");
        EXPECT_EQ(answer.status, 1);
      } else {
        EXPECT_EQ(answer.status, reader.trouble) << answer.said;
        EXPECT_THAT(answer.said, HasSubstr(dir));
      }
    }
  }
}

TEST_F(TrustPolicyTest, ABakeOfOtherArchivesIsRefusedUnlessAllowed) {
  const std::string ours = portal_digest(reference("ace-compat")),
                    theirs = portal_digest(other_bake());
  // If the two digests were equal there would be nothing to refuse, and the checks below would say
  // nothing about the policy.
  ASSERT_NE(ours, theirs);
  struct Command {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Command> commands{
      {"map", {"map", dat_dir(), "--bake", other_bake(), "--out", scratch_ / "map.png"}},
      {"preview",
       {"preview", dat_dir(), "0xA9B4", "--bake", other_bake(), "--out", scratch_ / "p.png"}},
      {"export", {"export", dat_dir(), "--bake", other_bake(), "--format", "csv", "--out", "-"}},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    const auto refused = run_process(STAVEMOOR_BIN, c.args);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("was made from other archives"));
    // The order matters in this message: the bake's digest comes first, then that of the archives
    // given on the command line.
    EXPECT_THAT(refused.err,
                HasSubstr(fmt::format("client_portal.dat: bake {}, archives {}", theirs, ours)));
    EXPECT_THAT(refused.err, HasSubstr("--allow-other-archives"));
    // The same arguments run again with one flag more, so the flag alone accounts for the change
    // from status 1 to 0. The mismatch is still reported, now as a warning.
    auto args = c.args;
    args.push_back("--allow-other-archives");
    const auto allowed = run_process(STAVEMOOR_BIN, args);
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
    EXPECT_THAT(allowed.err, HasSubstr("warning: the bake in"));
  }

  ServeProcess refused(STAVEMOOR_BIN, {dat_dir(), "--bake", other_bake()});
  EXPECT_FALSE(refused.running());
  EXPECT_EQ(refused.stop(), 1);
  ServeProcess allowed(STAVEMOOR_BIN,
                       {dat_dir(), "--bake", other_bake(), "--allow-other-archives"});
  ASSERT_TRUE(allowed.running());
  auto client = allowed.client();
  const auto info = client.Get("/api/info");
  ASSERT_TRUE(info);
  const Json warnings = Json::parse(info->body)["warnings"];
  ASSERT_FALSE(warnings.empty()) << info->body;  // one for each archive that differs
  EXPECT_THAT(warnings[0].get<std::string>(), HasSubstr(theirs));

  // A diff of bakes of two worlds says so once, before its differences.
  const auto diff = run_process(STAVEMOOR_BIN, {"diff", reference("ace-compat"), other_bake()});
  // Status 1 is the ordinary answer for bakes that differ. Different archives are just a note to
  // diff, which reports trouble with 2.
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_THAT(diff.err,
              ::testing::StartsWith("diff: note: A and B were baked from different archives: "
                                    "client_portal.dat: A " +
                                    ours + ", B " + theirs));
}

TEST_F(TrustPolicyTest, TheModeIsTheBakesAndAContradictingModeIsAUsageError) {
  const std::string strict = reference("strict");
  const auto map = run_process(STAVEMOOR_BIN, {"map", dat_dir(), "--bake", strict, "--mode",
                                               "ace-compat", "--out", scratch_ / "m.png"});
  // A mode that contradicts the bake is a mistake in the command line, hence 2 and not the 1 of a
  // refused bake.
  EXPECT_EQ(map.exit_code, 2) << map.err;
  EXPECT_THAT(map.err, HasSubstr("is strict, not ace-compat"));
  const auto agreeing =
      run_process(STAVEMOOR_BIN, {"preview", dat_dir(), "0xA9B4", "--bake", strict, "--mode",
                                  "strict", "--out", scratch_ / "p.png"});
  EXPECT_EQ(agreeing.exit_code, 0) << agreeing.err;
  // Each command also gets the arguments it needs besides `--bake`, so that a missing one is not
  // the cause of the 2: preview a landblock, export a format, and all but serve an output path.
  for (const std::string sub : {"map", "preview", "serve", "export"}) {
    SCOPED_TRACE(sub);
    std::vector<std::string> args{sub, dat_dir()};
    if (sub == "preview") args.push_back("0xA9B4");
    args.insert(args.end(), {"--bake", ""});
    if (sub != "serve") args.insert(args.end(), {"--out", scratch_ / "x.png"});
    if (sub == "export") args.insert(args.end(), {"--format", "csv"});
    EXPECT_EQ(run_process(STAVEMOOR_BIN, args).exit_code, 2);
  }
  EXPECT_EQ(run_process(STAVEMOOR_BIN, {"diff", strict, strict, "--dat-dir", ""}).exit_code, 2);

  // serve without --mode draws and explains the bake in its own mode.
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", strict});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  const auto info = client.Get("/api/info");
  ASSERT_TRUE(info);
  EXPECT_EQ(Json::parse(info->body)["mode"], "strict");
  const auto landblock = client.Get("/api/landblock/0xA9B4");
  ASSERT_TRUE(landblock);
  EXPECT_EQ(Json::parse(landblock->body)["mode"], "strict");
  // The why-panel counts what the strict engine counts.
  const auto why = client.Get("/api/explain/0xA9B4");
  ASSERT_TRUE(why);
  const auto explain =
      run_process(STAVEMOOR_BIN, {"explain", dat_dir(), "0xA9B4", "--mode", "strict"});
  ASSERT_EQ(explain.exit_code, 0) << explain.err;
  // Takes the last line of the output, which holds the summary. The final newline is cut off
  // first, or rfind would find that one and leave an empty string: "a\nb\n" becomes "a\nb" and
  // then "b". Parsing both sides makes spacing and key order irrelevant.
  std::string last = explain.out.substr(0, explain.out.size() - 1);
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_EQ(Json::parse(why->body)["summary"], Json::parse(last));
}

TEST_F(TrustPolicyTest, ServeAnswersEveryEndpointFromOneReadingOfAFile) {
  copy_reference("ace-compat", scratch_ / "bake");
  const fs::path bake = scratch_ / "bake";
  // One server runs to the end of the test, so each change to the files below has to be noticed
  // without a restart.
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  // Any failure counts as 0 placements. That is why the test first requires more than one: after
  // one is removed the count is still above 0, and a later 0 can only mean a refusal.
  const auto placements_of = [&] {
    const auto res = client.Get("/api/landblock/0xA9B4");
    return res && res->status == 200 ? Json::parse(res->body)["placements"].size() : std::size_t{0};
  };
  // Each placement is one line ending in a newline, so the newlines count the placements. A
  // refusal gives nullopt and stays distinct from an empty file.
  const auto file_lines = [&]() -> std::optional<std::size_t> {
    const auto res = client.Get("/landblock/0xA9B4/placements.jsonl");
    if (!res || res->status != 200) return std::nullopt;
    return std::count(res->body.begin(), res->body.end(), '\n');
  };
  const std::size_t before = placements_of();
  ASSERT_GT(before, 1u);
  EXPECT_EQ(file_lines(), before);

  // Baked again with one placement fewer: every endpoint sees the new file.
  auto opened = bake_dir::BakeDir::open(bake);
  ASSERT_TRUE(opened);
  auto read = opened->read_placements(kLb);
  ASSERT_TRUE(read && *read);
  (*read)->pop_back();
  // The server accepts the result, so this write leaves the file and its sidecar in agreement,
  // unlike the plain write_file() further down.
  ASSERT_TRUE(bake_dir::write_placement_file(kLb, **read, bake));
  EXPECT_EQ(placements_of(), before - 1);
  EXPECT_EQ(file_lines(), before - 1);

  // Damaged behind the sidecar's back: refused by both, not one from a cache.
  write_file(bake / placement(kLb),
             read_file(bake / placement(kLb)) + baker::format_placement_line((**read)[0]));
  // The appended line is a well-formed copy of the first placement, so parsing alone would accept
  // the file and count one more; the refusal has to come from the sidecar.
  EXPECT_EQ(placements_of(), 0u);
  EXPECT_EQ(file_lines(), std::nullopt);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace stavemoor::testing
