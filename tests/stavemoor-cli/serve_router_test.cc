// The HTTP answers of `stavemoor serve` in-process, without a socket: a
// table of requests (method, path, headers) and what respond() makes of
// them (status, type, a key of the body, the headers that say who may ask
// and how long to keep it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "serve_http.h"
#include "stavemoor/baker/archive_files.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::testing {
namespace {

using ::testing::HasSubstr;
using namespace stavemoor::tools::serve;

std::string header_of(const HttpReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers)
    if (key == name) return value;
  return "<none>";
}

// Opens one World for the whole suite and passes it to respond() in each test, along with an
// access policy and a hand-made request. The tests share that World, so none may rely on it being
// untouched by the others.
class ServeRouterTest : public BakeDirFixture {
 protected:
  static void SetUpTestSuite() {
    // Runs first because the options below read `dat_dir()` from the base fixture.
    BakeDirFixture::SetUpTestSuite();
    WorldOptions options;
    options.dat_dir = dat_dir();
    options.region_id = baker::kDefaultRegionId;
    auto opened = World::open(options);
    ASSERT_TRUE(opened) << opened.error().message();
    // From here the suite owns the World through a raw pointer, and TearDownTestSuite deletes it.
    world_ = std::move(*opened).release();
  }
  static void TearDownTestSuite() {
    // Deleted before the base fixture is torn down, the reverse of the set-up order. If opening
    // failed the pointer is still null, and deleting that does nothing.
    delete world_;
    BakeDirFixture::TearDownTestSuite();
  }
  static inline World* world_ = nullptr;
  // Nothing listens on this port; it is only what the policy compares with the Host and Origin
  // headers. The literal 8123 in the requests must be changed along with it.
  static constexpr int kPort = 8123;

  // Builds a request that passes the Host check, with header names in lower case. Cases about the
  // Host itself fill in HttpRequest directly, as this would add a second, valid one.
  static HttpRequest request(std::string path,
                             std::vector<std::pair<std::string, std::string>> headers = {},
                             std::string method = "GET") {
    headers.emplace_back("host", "127.0.0.1:8123");
    return HttpRequest{.method = std::move(method),
                       .path = std::move(path),
                       .token = {},
                       .headers = std::move(headers)};
  }
};

TEST_F(ServeRouterTest, RequestsAndTheirAnswers) {
  // A loopback address with an empty token: requests are judged by Host, Origin, method and body,
  // and no token is asked.
  const AccessPolicy policy = access_policy("127.0.0.1", kPort, "");
  struct Case {
    std::string name;
    HttpRequest request;
    int status;
    std::string type, says;  // the content type's start, a key of the body
  };
  const std::vector<Case> cases{
      {"the page", request("/"), 200, "text/html", "<"},
      {"info", request("/api/info"), 200, "application/json", "\"max_zoom\""},
      {"a landblock", request("/api/landblock/0xA9B4"), 200, "application/json", "\"placements\""},
      {"no terrain there", request("/api/landblock/0x0101"), 404, "application/json",
       "no terrain record"},
      {"a tile", request("/tiles/0/0/0.png"), 200, "image/png", "PNG"},
      {"a tile beyond the zoom", request("/tiles/12/0/0.png"), 400, "application/json", "zoom"},
      {"an explanation", request("/api/explain/0xA9B4"), 200, "application/json", "\"summary\""},
      {"a search", request("/api/find/0x01000001/0xA8B3/0xAAB5"), 200, "application/json",
       "\"failed\":[]"},
      {"not UTF-8", request("/api/landblock/\xff"), 400, "application/json", "not UTF-8"},
      {"unknown", request("/nothing"), 404, "application/json", "not found"},
      {"localhost names it",
       {"GET", "/api/info", {}, {{"host", "localhost:8123"}}},
       200,
       "application/json",
       "mode"},
      {"[::1] names it",
       {"GET", "/api/info", {}, {{"host", "[::1]:8123"}}},
       200,
       "application/json",
       "mode"},
      {"another name",
       {"GET", "/api/info", {}, {{"host", "rebound.example:8123"}}},
       403,
       "application/json",
       "own address"},
      {"another port",
       {"GET", "/api/info", {}, {{"host", "127.0.0.1:8124"}}},
       403,
       "application/json",
       "own address"},
      {"no port",
       {"GET", "/api/info", {}, {{"host", "127.0.0.1"}}},
       403,
       "application/json",
       "own address"},
      {"no Host", {"GET", "/api/info", {}, {}}, 403, "application/json", "own address"},
      {"its own page as Origin", request("/api/info", {{"origin", "http://127.0.0.1:8123"}}), 200,
       "application/json", "mode"},
      {"another site as Origin", request("/api/info", {{"origin", "http://evil.example"}}), 403,
       "application/json", "other sites"},
      {"an opaque Origin", request("/api/info", {{"origin", "null"}}), 403, "application/json",
       "other sites"},
      {"POST", request("/api/info", {}, "POST"), 405, "application/json", "only GET and HEAD"},
      {"a body", request("/api/info", {{"content-length", "12"}}), 400, "application/json",
       "no body"},
      {"a chunked body", request("/api/info", {{"transfer-encoding", "chunked"}}), 400,
       "application/json", "no body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = respond(*world_, policy, c.request);
    // Dereferences the body whatever the status, so every reply has to carry one, even if it is
    // empty.
    EXPECT_EQ(reply.status, c.status) << *reply.body;
    EXPECT_THAT(header_of(reply, "Content-Type"), ::testing::StartsWith(c.type));
    EXPECT_THAT(*reply.body, HasSubstr(c.says));
    // Checked for refusals and errors as well as successes, so no early return in respond() may
    // skip these headers.
    EXPECT_THAT(header_of(reply, "Content-Security-Policy"), HasSubstr("default-src 'self'"));
    EXPECT_EQ(header_of(reply, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header_of(reply, "Referrer-Policy"), "no-referrer");
    // HTTP requires a 405 to list the methods that are allowed.
    if (c.status == 405) {
      EXPECT_EQ(header_of(reply, "Allow"), "GET, HEAD");
    }
    // Picks out the two cases with a body by their expected text, so rewording that text in the
    // table would silently drop this check.
    if (c.says == "no body") {
      // The reply must ask for the connection to be closed: the unread body would otherwise be
      // taken for the start of the next request.
      EXPECT_TRUE(reply.close) << "what follows is no request";
    }
  }
}

// A tile's ETag (when it has one) is kept an hour and a matching
// If-None-Match is a 304 without a body; an answer without one is never kept.
TEST_F(ServeRouterTest, ETagsAndCaching) {
  const AccessPolicy policy = access_policy("127.0.0.1", kPort, "");
  EXPECT_EQ(header_of(respond(*world_, policy, request("/api/info")), "Cache-Control"), "no-cache");
  const HttpReply tile = respond(*world_, policy, request("/tiles/0/0/0.png"));
  ASSERT_EQ(tile.status, 200);
  const std::string etag = header_of(tile, "ETag");
  // A tile may come without an ETag. Then it must not be kept without asking again, and the rest
  // of the test has nothing to compare, so it ends here.
  if (etag == "<none>") {
    EXPECT_EQ(header_of(tile, "Cache-Control"), "no-cache");
    return;
  }
  // The quotes are part of an ETag's value, so it can go back in If-None-Match exactly as it came.
  EXPECT_TRUE(etag.starts_with('"') && etag.ends_with('"')) << etag;
  EXPECT_EQ(header_of(tile, "Cache-Control"), "public, max-age=3600");
  // The tag itself, its weak form, a list where it stands second, and the wildcard must all match.
  // If-None-Match compares weakly, so the W/ prefix makes no difference.
  for (const std::string& asked : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
    const HttpReply again =
        respond(*world_, policy, request("/tiles/0/0/0.png", {{"if-none-match", asked}}));
    EXPECT_EQ(again.status, 304) << asked;
    EXPECT_TRUE(again.body->empty());
    // The 304 repeats the tag, so the client knows which stored copy it may go on using.
    EXPECT_EQ(header_of(again, "ETag"), etag);
  }
  // A tag that does not match gets the full answer, which shows that the header's mere presence is
  // not enough for a 304.
  EXPECT_EQ(respond(*world_, policy, request("/tiles/0/0/0.png", {{"if-none-match", "\"other\""}}))
                .status,
            200);
}

TEST_F(ServeRouterTest, OffLoopbackTheTokenOrItsCookieIsAsked) {
  // With an address that is not loopback and a token set, each request must bring the token or the
  // cookie.
  const AccessPolicy policy = access_policy("0.0.0.0", kPort, "secret");
  HttpRequest with_token = request("/");
  // The token travels in its own field, apart from the path, so the path here is a plain "/".
  with_token.token = "secret";
  const HttpReply first = respond(*world_, policy, with_token);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(header_of(first, "Set-Cookie"),
            "stavemoor_token=secret; Path=/; HttpOnly; SameSite=Strict");
  HttpRequest wrong = request("/");
  wrong.token = "guess";
  // A wrong token, no token and a wrong cookie are tried in turn, and each gets the same 403.
  EXPECT_EQ(respond(*world_, policy, wrong).status, 403);
  EXPECT_EQ(respond(*world_, policy, request("/api/info")).status, 403);
  EXPECT_EQ(
      respond(*world_, policy, request("/api/info", {{"cookie", "stavemoor_token=guess"}})).status,
      403);
  const HttpReply by_cookie = respond(
      *world_, policy, request("/api/info", {{"cookie", "theme=dark; stavemoor_token=secret"}}));
  EXPECT_EQ(by_cookie.status, 200);
  // The cookie is handed out in exchange for a token in the request; a client that already sends
  // it is not given it again.
  EXPECT_EQ(header_of(by_cookie, "Set-Cookie"), "<none>");
  // On every address an IP literal names it (no DNS name can be rebound to one); a name does not.
  HttpRequest by_address{"GET",
                         "/api/info",
                         {},
                         {{"host", "192.168.1.20:8123"}, {"cookie", "stavemoor_token=secret"}}};
  EXPECT_EQ(respond(*world_, policy, by_address).status, 200);
  // Header 0 is the host. The valid cookie stays in place, so only the change from an address to a
  // name can cause the 403.
  by_address.headers[0].second = "lan-box.example:8123";
  EXPECT_EQ(respond(*world_, policy, by_address).status, 403);
}

}  // namespace
}  // namespace stavemoor::testing
