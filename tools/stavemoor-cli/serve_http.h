// The HTTP side of `stavemoor serve`: which URL asks for what, checked
// before anything is drawn, and the server loop that answers GET and HEAD
// until SIGINT or SIGTERM.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "stavemoor/serve/world.h"
#include "stavemoor/common/error.h"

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

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "ADDR:PORT" with ADDR an IPv4 address, a host name or a bracketed IPv6
// address, PORT 0 to 65535; nothing when malformed.
[[nodiscard]] std::optional<ListenAddress> parse_listen_address(std::string_view text);

struct ServerLimits {
  unsigned connections = 8;  // requests read and answered at once
};

// Binds, writes a URL to open ("http://HOST:PORT/", listen_note) and a line
// feed to `out` once listening, a warning to stderr when the address is not
// a loopback one, and serves until SIGINT or SIGTERM (then returns
// normally); a server that stops for any other reason is an error.
[[nodiscard]] Result<void> run_server(World& world, const ListenAddress& address,
                                      const ServerLimits& limits, std::ostream& out);

}  // namespace stavemoor::tools::serve
