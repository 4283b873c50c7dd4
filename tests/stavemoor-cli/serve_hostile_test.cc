// `stavemoor serve` against clients that misbehave, through raw sockets: what
// it answers to each hostile request and that it goes on serving after it;
// slow and idle clients that must not lock others out; SIGINT and SIGTERM
// with such clients connected; archives and bakes that fail under it.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "stavemoor/dat/dat_database.h"
#include "support/bake_dir_fixture.h"
#include "support/serve_process.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    // Callers own the descriptor and close it themselves; -1 tells them there is nothing to close.
    return -1;
  }
  // Bounds each recv, not the whole exchange: a server that keeps the connection open and silent
  // makes recv return -1 after 5 s instead of hanging the test.
  const timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Sends `bytes` (then half-closes when asked) and reads until the server
// closes or goes quiet for 5 s.
std::string talk(int port, std::string_view bytes, bool half_close = false) {
  const int fd = connect_to(port);
  // This text is no HTTP answer, so a check for a status line fails on it.
  if (fd < 0) return "<no connection>";
  for (std::size_t sent = 0; sent < bytes.size();) {
    // The server may refuse and close while bytes are still being sent, as with the flood of
    // headers. MSG_NOSIGNAL turns that into an error return; without it SIGPIPE would end the
    // whole test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A failed send is not the end: the server may have answered before it stopped reading, so the
    // answer is still collected below.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Only the sending side is shut. The server sees the end of the requests and can close after its
  // last answer, while the answers still come back on the same socket.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string out;
  char chunk[65536];
  // recv gives 0 on an orderly close and -1 on a timeout or reset. Either way the bytes that had
  // arrived are returned, so callers tell the endings apart by the text or the time taken.
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServeHostileTest : public BakeDirFixture {
 protected:
  // `more` is pasted between the header lines, so it must be empty or whole lines that each end in
  // \r\n. "Connection: close" has the server close after answering; on a kept-alive connection
  // `talk` would sit out its 5 s timeout.
  static std::string get(int port, std::string_view path, std::string_view more = "") {
    return talk(port,
                fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Connection: close\r\n\r\n",
                            path, port, more));
  }
  // Opens a fresh connection each time, so it shows that new clients are still accepted, not just
  // that an old connection is alive.
  static bool serves(int port) { return get(port, "/api/info").starts_with("HTTP/1.1 200"); }
};

// Each case goes through its own connection, and after each one a plain request must still be
// answered. All share one server process, so damage left by one case shows in the next.
TEST_F(ServeHostileTest, HostileRequestsAreAnsweredAndTheServerGoesOn) {
  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  const int port = server.port();
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
  // Ends with the blank line and has no Connection header, so it can be repeated to pipeline
  // requests, and its connection stays open until one side closes.
  const std::string info = fmt::format("GET /api/info HTTP/1.1\r\n{}\r\n", host);
  // Starts at 15 characters and grows by 3 until it reaches 8001, which makes 2663 ranges that
  // each ask for the entire file. A server that honoured them would send that many copies.
  std::string many_ranges = "Range: bytes=0-";
  while (many_ranges.size() < 8000) many_ranges += ",0-";
  std::string headers;
  for (int i = 0; i < 200; ++i) headers += fmt::format("X-{}: 1\r\n", i);
  // Comes to 1,188,890 bytes, since each line is 7 characters plus the digits of its number. The
  // refusal has to come before all of this is read and stored.
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += fmt::format("X-{}: 1\r\n", i);
  // Fetched before the hostile requests, as the reference for the body comparison at the end.
  const std::string plain_js = get(port, "/static/serve.js");
  ASSERT_TRUE(plain_js.starts_with("HTTP/1.1 200"));
  struct Case {
    std::string name, request;
    // True where the request leaves the connection open, so that the server closes after
    // answering. False where the request asks for the close or the server must close of its own
    // accord; there a connection left open breaks the time limit below.
    bool half_close;
    // An empty string matches anything, so the "not HTTP" case rests on its count of 0 answers.
    std::string status;  // the first answer's status line starts so
    // Shows whether bytes behind a refused request were run as another one: the GET with a body
    // carries a second request inside it and must still give exactly 1.
    std::size_t answers;
    // Empty where only the status matters, as every text contains the empty string.
    std::string says;  // in the answer
  };
  const std::vector<Case> cases{
      {"a list of ranges is ignored, not expanded",
       fmt::format("GET /static/serve.js HTTP/1.1\r\n{}{}\r\nConnection: close\r\n\r\n", host,
                   many_ranges),
       false, "HTTP/1.1 200", 1, "Accept-Ranges: none"},
      {"one range is ignored too",
       fmt::format("GET /static/serve.js HTTP/1.1\r\n{}Range: bytes=0-9\r\n\r\n", host), true,
       "HTTP/1.1 200", 1, "Accept-Ranges: none"},
      {"four pipelined requests get four answers", info + info + info + info, true, "HTTP/1.1 200",
       4, "\"mode\""},
      {"a request and a half-close is answered", info, true, "HTTP/1.1 200", 1, "\"mode\""},
      {"a body on GET is refused, never run as a request",
       fmt::format(
           "GET /api/info HTTP/1.1\r\n{}Content-Length: 44\r\n\r\nGET /api/info HTTP/1.1\r\n{}\r\n",
           host, host),
       false, "HTTP/1.1 400", 1, "carries no body"},
      {"another site's name (DNS rebinding)",
       "GET /api/info HTTP/1.1\r\nHost: attacker.example:80\r\n\r\n", true, "HTTP/1.1 403", 1,
       "own address"},
      {"the right name on another port",
       fmt::format("GET /api/info HTTP/1.1\r\nHost: localhost:{}\r\n\r\n", port + 1), true,
       "HTTP/1.1 403", 1, "own address"},
      {"no Host", "GET /api/info HTTP/1.1\r\n\r\n", true, "HTTP/1.1 403", 1, "own address"},
      {"a page of another site",
       fmt::format("GET /api/info HTTP/1.1\r\n{}Origin: http://attacker.example\r\n\r\n", host),
       true, "HTTP/1.1 403", 1, "other sites"},
      {"localhost is a name of it",
       fmt::format("GET /api/info HTTP/1.1\r\nHost: localhost:{}\r\n\r\n", port), true,
       "HTTP/1.1 200", 1, "\"mode\""},
      {"200 header lines", fmt::format("GET /api/info HTTP/1.1\r\n{}{}\r\n", host, headers), true,
       "HTTP/1.1 431", 1, ""},
      {"a million bytes of small headers",
       fmt::format("GET /api/info HTTP/1.1\r\n{}{}\r\n", host, flood), false, "HTTP/1.1 431", 1,
       ""},
      {"a byte that is not UTF-8", fmt::format("GET /api/landblock/\xff HTTP/1.1\r\n{}\r\n", host),
       true, "HTTP/1.1 400", 1, "not UTF-8"},
      {"the same percent-encoded",
       fmt::format("GET /api/landblock/%FF%FE HTTP/1.1\r\n{}\r\n", host), true, "HTTP/1.1 400", 1,
       "not UTF-8"},
      {"a path longer than the request memory",
       fmt::format("GET /{} HTTP/1.1\r\n{}\r\n", std::string(40000, 'a'), host), true,
       "HTTP/1.1 414", 1, ""},
      {"not HTTP: closed", "GARBAGE\r\n\r\n" + info, true, "", 0, ""},
      {"POST", fmt::format("POST /api/info HTTP/1.1\r\n{}Content-Length: 3\r\n\r\nabc", host),
       false, "HTTP/1.1 405", 1, "only GET and HEAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    const std::string got = talk(port, c.request, c.half_close);
    // Kept below the 5 s receive timeout of `connect_to`, so an exchange that ended only because
    // the server went quiet fails here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4))
        << "answered at once, not after a timeout";
    EXPECT_TRUE(got.starts_with(c.status)) << got.substr(0, 200);
    // The trailing space picks out status lines: in a request line the version is followed by
    // \r\n, so an echoed request would not be counted.
    EXPECT_EQ(count(got, "HTTP/1.1 "), c.answers) << got.substr(0, 200);
    EXPECT_THAT(got, HasSubstr(c.says));
    // nlohmann::json puts this in the text of its exceptions, for instance when it is made to dump
    // a string that is not UTF-8. Finding it would mean that such an exception reached the client.
    EXPECT_THAT(got, Not(HasSubstr("json.exception"))) << "no library text";
    EXPECT_TRUE(serves(port)) << "it goes on serving";
  }
  // Ignored ranges: the whole file, the bytes a plain request gets.
  const std::string ranged = talk(
      port, fmt::format(
                "GET /static/serve.js HTTP/1.1\r\n{}Range: bytes=0-9\r\nConnection: close\r\n\r\n",
                host));
  // Compared from the blank line on, because the heads may differ. A server that honoured the
  // range would send 10 bytes here.
  EXPECT_EQ(ranged.substr(ranged.find("\r\n\r\n")), plain_js.substr(plain_js.find("\r\n\r\n")));
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(ServeHostileTest, AnswersCarryTheSecurityHeaders) {
  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  // Covers the page, a JSON answer, a landblock without terrain and an image, since the headers
  // must not depend on which handler answered or whether it succeeded.
  for (const std::string path : {"/", "/api/info", "/api/landblock/0x0101", "/tiles/0/0/0.png"}) {
    SCOPED_TRACE(path);
    const std::string got = get(server.port(), path);
    // Cut off at the blank line so that text in a body can neither satisfy nor break the header
    // checks.
    const std::string head = got.substr(0, got.find("\r\n\r\n"));
    EXPECT_THAT(head, HasSubstr("Content-Security-Policy: default-src 'self';"));
    EXPECT_THAT(head, HasSubstr("frame-ancestors 'none'"));
    EXPECT_THAT(head, Not(HasSubstr("unsafe-eval")));
    EXPECT_THAT(head, HasSubstr("X-Content-Type-Options: nosniff"));
    EXPECT_THAT(head, HasSubstr("Referrer-Policy: no-referrer"));
    EXPECT_THAT(head, HasSubstr("Vary: "));
    EXPECT_THAT(head, HasSubstr("Cache-Control: "));
  }
  EXPECT_EQ(server.stop(), 0);
}

// Off loopback the printed URL holds a token: without it or its cookie every request is refused.
TEST_F(ServeHostileTest, OffLoopbackATokenIsAsked) {
  // Port 0 lets the system choose a free one; the test then learns it from the server.
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--listen", "0.0.0.0:0"});
  ASSERT_TRUE(server.running());
  const auto at = server.url().find("?token=");
  ASSERT_NE(at, std::string::npos) << server.url();
  // "?token=" is 7 characters long. The token is taken to run to the end of the URL, so anything
  // appended after it would break the requests below.
  const std::string token = server.url().substr(at + 7);
  EXPECT_GE(token.size(), 32u);
  const int port = server.port();
  EXPECT_THAT(get(port, "/api/info"), ::testing::StartsWith("HTTP/1.1 403"));
  EXPECT_THAT(get(port, "/api/info?token=wrong"), ::testing::StartsWith("HTTP/1.1 403"));
  // The token in the query is needed once: this answer sets the cookie that later requests can
  // carry instead.
  const std::string first = get(port, "/?token=" + token);
  EXPECT_THAT(first, ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(first,
              HasSubstr(fmt::format(
                  "Set-Cookie: stavemoor_token={}; Path=/; HttpOnly; SameSite=Strict", token)));
  // The cookie stands second in its header, so the server has to look through the pairs and not
  // just at the start of the value.
  EXPECT_THAT(get(port, "/api/info", fmt::format("Cookie: a=b; stavemoor_token={}\r\n", token)),
              ::testing::StartsWith("HTTP/1.1 200"));
  // Any address of the machine is a name for it; another name is not.
  EXPECT_THAT(
      talk(port,
           fmt::format("GET /api/info?token={} HTTP/1.1\r\nHost: 10.1.2.3:{}\r\n\r\n", token, port),
           true),
      ::testing::StartsWith("HTTP/1.1 200"));
  // The token is right here, so the refusal comes from the Host name alone: both checks have to
  // pass.
  EXPECT_THAT(
      talk(port,
           fmt::format("GET /api/info?token={} HTTP/1.1\r\nHost: rebound.example:{}\r\n\r\n", token,
                       port),
           true),
      ::testing::StartsWith("HTTP/1.1 403"));
  EXPECT_EQ(server.stop(), 0);
}

// Clients trickling a request a byte at a time, and idle ones, lock nobody
// out, are closed at the header deadline, and do not hold the server up
// when it is told to stop.
class ServeSlowClientsTest : public ServeHostileTest, public ::testing::WithParamInterface<int> {};

// Runs once per signal. The SIGINT run stops the server straight after the probes; the SIGTERM run
// first waits for the header deadline.
TEST_P(ServeSlowClientsTest, SlowAndIdleClientsStarveNobodyAndTheSignalEndsItAtOnce) {
  ServeProcess server(STAVEMOOR_BIN, {dat_dir()});
  ASSERT_TRUE(server.running());
  const int port = server.port();
  std::vector<int> idle, trickling;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(port));
  for (int i = 0; i < 16; ++i) trickling.push_back(connect_to(port));
  // Lacks the closing blank line, so the request stays unfinished even if every byte is sent. With
  // a five-digit port it is 47 bytes, which at about one a second outlasts the 10 s deadline by
  // far.
  const std::string request = fmt::format("GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port);
  // Shared between the two threads, hence atomic; the test sets it and the trickling thread polls
  // it.
  std::atomic<bool> done = false;
  // Holds references to locals of the test and must be joined before they go. Until then only
  // EXPECT is used: an ASSERT would return early, and destroying a thread that was not joined
  // terminates the program.
  std::thread trickle([&] {
    for (std::size_t i = 0; i < request.size() && !done; ++i) {
      // The result is ignored because sends start to fail once the server has closed these
      // connections.
      for (const int fd : trickling) (void)::send(fd, request.data() + i, 1, MSG_NOSIGNAL);
      // Ten naps of 100 ms make about one second per byte, yet `done` is noticed within one nap,
      // so the join at the end is quick.
      for (int tick = 0; tick < 10 && !done; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Gives the first byte of each trickling client time to arrive, so the probes meet a server with
  // 216 connections already open.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Each probe is a new connection with its own limit of 1 s, so being answered late, after the
  // slow clients have been dropped, does not pass.
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    EXPECT_TRUE(serves(port));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  }
  if (GetParam() == SIGTERM) {
    // The deadline (10 s for a request's headers) closes the trickling ones.
    char byte;
    // Replaces the 5 s timeout from `connect_to`, which would make recv give up with -1 before the
    // deadline is reached.
    const timeval wait{12, 0};
    ::setsockopt(trickling[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto start = Clock::now();
    // 0 means an orderly close without a word. An answer would give 1 and a timeout -1, so both
    // fail.
    EXPECT_EQ(::recv(trickling[0], &byte, 1, 0), 0) << "closed by the server";
    // Bytes keep arriving about once a second, so a timer restarted by each byte would not run out
    // in this time; the deadline must cover the headers as a whole.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(11));
  }
  const auto start = Clock::now();
  // The idle connections were never closed from this side, so the server has to end without
  // waiting for its clients to leave.
  EXPECT_EQ(server.stop(GetParam()), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  done = true;
  trickle.join();
  // Closed only after the join; earlier, the thread could write to a descriptor number that had
  // been given to something else.
  for (const int fd : idle) ::close(fd);
  for (const int fd : trickling) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeSlowClientsTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           // Names the two runs in the test output instead of numbering them 0 and
                           // 1.
                           return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// A terrain record the system fails to read is a 500 with the report, never
// "no terrain"; the other landblocks are served meanwhile.
TEST_F(ServeHostileTest, AnArchiveReadErrorIsAServerErrorAndTheServerGoesOn) {
  auto cell = dat::DatDatabase::open(dat_dir() + "/client_cell_1.dat");
  ASSERT_TRUE(cell);
  // The test opens the archive itself to learn where the terrain record of landblock 0xA9B4 lies,
  // so the position follows the data.
  const std::uint64_t offset = cell->directory().find(0xA9B4FFFF)->offset;
  // The preloaded library is pointed at a place 4 bytes into that record. AddressSanitizer
  // normally refuses to start when another library is loaded ahead of its runtime, so that check
  // is turned off for the server.
  ServeProcess server(STAVEMOOR_BIN, {dat_dir()},
                      {{"LD_PRELOAD", READ_FAULT_SHIM},
                       {"READ_FAULT", fmt::format("client_cell_1.dat:{}:0", offset + 4)},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  ASSERT_TRUE(server.running());
  // Asked twice so that a first failure remembered as missing terrain would show in the second
  // answer.
  for (int again = 0; again < 2; ++again) {
    const std::string got = get(server.port(), "/api/landblock/0xA9B4");
    EXPECT_THAT(got, ::testing::StartsWith("HTTP/1.1 500")) << got.substr(0, 300);
    // The system's own text for EIO, so the cause reaches the client and not just the status.
    EXPECT_THAT(got, HasSubstr("Input/output error"));
    EXPECT_THAT(got, Not(HasSubstr("no terrain")));
    EXPECT_THAT(get(server.port(), "/api/landblock/0xA8B4"), ::testing::StartsWith("HTTP/1.1 200"));
  }
  EXPECT_EQ(server.stop(), 0);
}

// The cell archive cut short while serving: 500s naming the failure, and the
// answers again once the file is whole.
TEST_F(ServeHostileTest, ATruncatedArchiveIsReadAgainOnceRestored) {
  // This test cuts a file short, so it works on its own copy and leaves the archives behind
  // `dat_dir()` as they are.
  ScratchDir dats;
  std::filesystem::copy(dat_dir(), dats.path(), std::filesystem::copy_options::recursive);
  const auto cell = dats / "client_cell_1.dat";
  ServeProcess server(STAVEMOOR_BIN, {dats.str(), "--renderers", "1"});
  ASSERT_TRUE(server.running());
  // Must be read before the cut, as these bytes are what restores the file.
  const std::string whole = read_file(cell);
  auto opened = dat::DatDatabase::open(cell);
  ASSERT_TRUE(opened);
  // Cuts at the first byte of the terrain record, so the record is gone entirely, along with
  // whatever lies behind it in the file. The server was started on the whole file and meets the
  // cut while running.
  std::filesystem::resize_file(cell, opened->directory().find(0xA9B4FFFF)->offset);
  const std::string cut = get(server.port(), "/api/landblock/0xA9B4");
  EXPECT_THAT(cut, ::testing::StartsWith("HTTP/1.1 500")) << cut.substr(0, 400);
  EXPECT_THAT(cut, Not(HasSubstr("no terrain")));
  EXPECT_TRUE(serves(server.port()));
  // The server is not restarted, so the 200 below shows that it recovers by itself.
  write_file(cell, whole);
  const std::string again = get(server.port(), "/api/landblock/0xA9B4");
  EXPECT_THAT(again, ::testing::StartsWith("HTTP/1.1 200")) << again.substr(0, 400);
  EXPECT_EQ(server.stop(), 0);
}

// A bake directory removed or replaced while serving is a 503 naming it,
// not an empty bake; put back, it is served again.
TEST_F(ServeHostileTest, AVanishedBakeDirectoryIsNamed) {
  ScratchDir scratch;
  const auto bake = scratch / "bake", aside = scratch / "aside";
  std::filesystem::copy(reference("ace-compat"), bake, std::filesystem::copy_options::recursive);
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", bake});
  ASSERT_TRUE(server.running());
  const int port = server.port();
  // Shows that the bake is served to begin with, so the 503s below come from the rename.
  EXPECT_THAT(get(port, "/api/landblock/0xA9B4"), ::testing::StartsWith("HTTP/1.1 200"));
  // A rename keeps the directory itself and changes only its name, which is what allows the same
  // one to be put back later.
  std::filesystem::rename(bake, aside);
  // Single landblocks, a search and the raw placement file must all refuse; a search in particular
  // could otherwise pass off the missing directory as no matches.
  for (const std::string path :
       {"/api/landblock/0xA9B4", "/api/landblock/0xA8B4", "/api/find/0x01000001/0xA8B3/0xAAB5",
        "/landblock/0xA9B4/placements.jsonl"}) {
    const std::string got = get(port, path);
    EXPECT_THAT(got, ::testing::StartsWith("HTTP/1.1 503")) << path;
    EXPECT_THAT(got, HasSubstr("was removed while serving")) << path;
  }
  // The contents are equal to the first bake but the directory is a new one, and it is still
  // refused: what counts is identity, not content.
  std::filesystem::copy(aside, bake, std::filesystem::copy_options::recursive);
  EXPECT_THAT(get(port, "/api/landblock/0xA9B4"), HasSubstr("replaced by another"));
  // Has to go first, as a directory cannot be renamed onto one that is not empty.
  std::filesystem::remove_all(bake);
  std::filesystem::rename(aside, bake);
  EXPECT_THAT(get(port, "/api/landblock/0xA9B4"), ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_EQ(server.stop(), 0);
}

// One damaged placement file fails its landblock only: a search answers the
// others and names it.
TEST_F(ServeHostileTest, ASearchNamesTheLandblockWhoseFileFailed) {
  ScratchDir copy;
  std::filesystem::copy(reference("ace-compat"), copy.path(),
                        std::filesystem::copy_options::recursive);
  const auto damaged = copy / placement(0xA9B4);
  std::string text = read_file(damaged);
  ASSERT_FALSE(text.empty());
  // Flips the lowest bit of the second character after the colon. A digit stays a digit, '4'
  // becoming '5', and the length does not change, so damage like this can leave valid JSON that
  // only the checksum tells apart.
  text[text.find("\"x\":") + 5] ^= 1;
  write_file(damaged, text);
  const std::string other = read_file(copy / placement(0xA8B4));
  // Takes an object id from the first line of the undamaged landblock, so the search is certain to
  // have something to find there.
  const Json first = Json::parse(other.substr(0, other.find('\n')));
  ServeProcess server(STAVEMOOR_BIN, {dat_dir(), "--bake", copy.str()});
  ASSERT_TRUE(server.running());
  auto client = server.client();
  // The range 0xA8B3 to 0xAAB5 takes in both the damaged landblock 0xA9B4 and the intact 0xA8B4.
  const auto res =
      client.Get(fmt::format("/api/find/{}/0xA8B3/0xAAB5", first["obj_id"].get<std::string>()));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json found = Json::parse(res->body);
  // Exactly one entry: the damage must not spread to the neighbours in the range.
  ASSERT_EQ(found["failed"].size(), 1u) << found["failed"].dump();
  EXPECT_EQ(found["failed"][0]["landblock"], "0xA9B4");
  EXPECT_THAT(found["failed"][0]["error"].get<std::string>(), HasSubstr("SHA-256"));
  // Without this, a search that gave up at the damaged file and returned nothing would pass.
  EXPECT_FALSE(found["placements"].empty());
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace stavemoor::testing
