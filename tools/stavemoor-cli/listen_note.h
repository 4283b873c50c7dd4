// What `stavemoor serve` says about the address it listens on: a URL that
// a browser can open, and a warning when other machines can reach it.
#pragma once

#include <string>
#include <string_view>

namespace stavemoor::tools::serve {

struct ListenNote {
  std::string url;      // "http://127.0.0.1:8080/"
  std::string warning;  // empty on a loopback address; else a line for stderr
};

// For `host` as typed after --listen and the port bound. A wildcard address
// (0.0.0.0, ::) is no address to open: the URL names the loopback address
// instead, and the warning this machine's name for the others.
[[nodiscard]] ListenNote listen_note(std::string_view host, int port);

}  // namespace stavemoor::tools::serve
