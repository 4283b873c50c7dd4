// The HTTP side of `stavemoor serve`: which URL asks for what, checked
// before anything is drawn, who may ask (Host, Origin, the token), the
// headers every answer carries, and the server loop that answers GET and
// HEAD until SIGINT or SIGTERM.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/serve/world.h"

namespace stavemoor::tools::serve {

using stavemoor::serve::Answer;
using stavemoor::serve::json_error;
using stavemoor::serve::kMaxZoom;
using stavemoor::serve::LandblockFile;
using stavemoor::serve::World;
using stavemoor::serve::WorldOptions;

// The answer to a GET of `path` (already percent-decoded, no query): the
// page and its files, tiles, the JSON endpoints and the landblock links.
// A malformed or out-of-range path is a 400, an unknown one a 404.
[[nodiscard]] Answer route(World& world, std::string_view path);

// Who may ask: the names a browser may call the server by (a page of another
// site reached through a rebound DNS name is refused), and off loopback the
// run's token, from the printed URL's query or from the cookie it sets.
struct AccessPolicy {
  std::vector<std::string> hosts;  // lower case, without port: "127.0.0.1", "localhost", "[::1]"
  int port = 0;
  bool any_address = false;  // listening on every address: any IP literal is a name for it
  std::string token;         // empty on loopback
};

[[nodiscard]] AccessPolicy access_policy(std::string_view listen_host, int port, std::string token);

inline constexpr std::string_view kTokenCookie = "stavemoor_token";

struct HttpRequest {
  std::string method;                // "GET"
  std::string path;                  // percent-decoded, without the query
  std::optional<std::string> token;  // the query's token=...
  // Names in lower case; a name may come more than once.
  std::vector<std::pair<std::string, std::string>> headers;
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;
  bool close = false;  // the connection is closed after it
};

// The whole answer to a request, headers included: refusals (403, 405, 400
// for a body, a path that is not UTF-8), a 304 for a matching If-None-Match,
// else route(). Pure, so the tests call it without a socket.
[[nodiscard]] HttpReply respond(World& world, const AccessPolicy& policy,
                                const HttpRequest& request);

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "ADDR:PORT" with ADDR an IPv4 address, a host name or a bracketed IPv6
// address, PORT 0 to 65535; nothing when malformed.
[[nodiscard]] std::optional<ListenAddress> parse_listen_address(std::string_view text);

struct ServerLimits {
  unsigned threads = 8;          // requests answered at once; each serves many connections
  unsigned connections = 1000;   // open at once, all clients together
  unsigned per_client = 256;     // open at once from one address
  unsigned header_seconds = 10;  // to send a request's headers, idle time before it included
  unsigned max_headers = 100;    // header lines in one request
  std::size_t request_bytes = 32 << 10;  // a connection's memory for a request's line and headers
};

// Binds (with the system's largest listen backlog), writes a URL to open
// ("http://HOST:PORT/", listen_note, with the token off loopback) and a
// line feed to `out` once listening, a warning to stderr when the address
// is not a loopback one, and serves until SIGINT or SIGTERM, then closes
// every connection and returns; failing to serve is an error.
[[nodiscard]] Result<void> run_server(World& world, const ListenAddress& address,
                                      const ServerLimits& limits, std::ostream& out);

}  // namespace stavemoor::tools::serve
